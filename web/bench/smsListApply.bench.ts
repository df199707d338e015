// How long the SMS list takes to go to the next page and apply its 100-row answer, rows replaced by
// new ids, until the table is re-rendered. happy-dom's DOM is plain script and far slower than a
// web view, so the figure is for comparing changes, not for the frame budget. Run: npm run bench
import { bench, describe, vi } from 'vitest'
import { createApp, nextTick } from 'vue'
import * as desktop from '../tests/fakes/desktop'
import SmsListView from '../src/views/SmsListView.vue'

vi.mock('../src/desktop', () => import('../tests/fakes/desktop'))
vi.mock('../src/services/feedback', () => import('../tests/fakes/feedback'))

const ROWS = 100

function page(offset: number) {
  const list = Array.from({ length: ROWS }, (_, i) => ({
    id: offset + i,
    tel: `1380000${String(offset + i).padStart(4, '0')}`,
    sendTel: i % 7 === 0 ? null : '10690000',
    type: '通知',
    content: `【某店】您的验证码为 ${String(100000 + offset + i)}，5分钟内有效，请勿泄露给他人。`,
    createTime: 1_700_000_000_000 + (offset + i) * 60_000,
    ownerId: null,
  }))
  return { code: 0, data: { list, total: 10_000 }, msg: 'ok' }
}

desktop.resetDesktop()
let flip = 0
desktop.answerCommands({
  sms_list: () => page((flip++ % 2) * ROWS),
  sms_get_notice: () => ({ code: 0, data: false, msg: 'ok' }),
  lookup_dict_data: () => ({ code: 0, data: [], msg: 'ok' }),
  lookup_dept_list: () => ({ code: 0, data: [], msg: 'ok' }),
  'plugin:event|listen': () => 1,
})

// A plain application, without the test utilities' per-component bookkeeping.
const host = document.createElement('div')
document.body.append(host)
createApp(SmsListView).mount(host)

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve()
  await nextTick()
}
await settle()

// Every answer holds 100 rows whatever size was asked for: the table's row count is what matters.
const rowsShown = () => host.querySelectorAll('tbody tr').length

describe('SmsListView', () => {
  bench(
    `apply a ${ROWS}-row answer`,
    async () => {
      const asked = flip
      const buttons = host.querySelectorAll<HTMLElement>('.n-pagination-item--button')
      buttons[buttons.length - 1].click()
      await settle()
      if (flip !== asked + 1 || rowsShown() !== ROWS) throw new Error('the answer was not applied')
    },
    { iterations: 30, warmupIterations: 5 },
  )
})
