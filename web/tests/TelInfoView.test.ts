// The card view against a scripted core: its query and triggers, the cells, the status tags and
// the late dictionary, the row actions (the bill query by SMS and its busy row, the delete, the
// dialogs and the reload after each of them), failures and rejected calls.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { NPagination, NPopover } from 'naive-ui'
import * as desktop from './fakes/desktop'
import { message, resetFeedback } from './fakes/feedback'
import { failed, holdCommands, ok, type Pending } from './fakes/pending'
import TelInfoView from '../src/views/TelInfoView.vue'
import { ActionButtonOverflow } from '../src/components/ActionButton.vue'
import { useLookups } from '../src/stores/useLookups'
import type { DictDataItem, TelInfoItem } from '../src/api/records'

vi.mock('../src/desktop', () => import('./fakes/desktop'))
vi.mock('../src/services/feedback', () => import('./fakes/feedback'))

let wrapper: VueWrapper | null = null
let calls: Record<string, Pending[]>

const card = (id: number, fields: Partial<TelInfoItem> = {}): TelInfoItem => ({
  id,
  tel: `1380000${String(id).padStart(4, '0')}`,
  iccid: `8986${id}`,
  deviceStatus: 'online',
  provider: '中国移动',
  balance: 10,
  balanceTime: new Date(2024, 0, 5, 12).getTime(),
  remark: `机房-${id}`,
  status: 0,
  ownerId: 103,
  createTime: 1_600_000_000_000,
  ...fields,
})
const cards = (ids: number[], total = ids.length, fields: Partial<TelInfoItem> = {}) =>
  ok({ list: ids.map((id) => card(id, fields)), total })

const dict: DictDataItem[] = [
  { dictType: 'sms_phone_status', value: '0', label: '正常', colorType: 'success', cssClass: '' },
  { dictType: 'sms_phone_status', value: '1', label: '停机', colorType: 'danger', cssClass: '' },
]

beforeEach(() => {
  desktop.resetDesktop()
  resetFeedback()
  // The lookups live for the page; each test starts before their first load.
  useLookups().statusDict.value = []
  calls = holdCommands(['tel_info_list', 'tel_info_delete', 'tel_info_bill_sms', 'lookup_dict_data'], {
    lookup_dept_list: () => ok([]),
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

async function answer(command: string, value: unknown) {
  await flushPromises()
  const call = calls[command].shift()
  if (!call) throw new Error(`no ${command} call is waiting`)
  call.answer(value)
  await flushPromises()
}

/** Shows the view and answers its first list query with `first`. */
async function show(first: unknown = cards([1, 2, 3], 3)) {
  wrapper = mount(TelInfoView, { attachTo: document.body })
  await answer('tel_info_list', first)
  return wrapper
}

const queries = () => desktop.commandCalls('tel_info_list').map((c) => c.query as Record<string, unknown>)
const lastQuery = () => queries().at(-1)
const rows = (w: VueWrapper) => w.findAll('tbody tr')
const cellTexts = (w: VueWrapper) =>
  rows(w).map((tr) =>
    tr
      .findAll('td')
      .slice(0, 7)
      .map((td) => td.text()),
  )
const errorAlert = (w: VueWrapper) => w.find('.data-page-error')
const loading = (w: VueWrapper) => w.find('.search-btn--loading').exists()
const pagination = (w: VueWrapper) => w.findComponent(NPagination)
const dialogTitle = () =>
  [...document.querySelectorAll<HTMLElement>('.app-modal-card')]
    .filter((c) => c.style.display !== 'none')
    .map((c) => c.querySelector('.n-card-header__main')?.textContent?.trim())

/** Runs the action `text` of the row at `index`: a button in the row, or an entry under "更多". */
async function action(w: VueWrapper, index: number, text: string) {
  const row = rows(w)[index]
  const direct = row.findAll('.action-button .tiny-btn').find((b) => b.text() === text)
  if (direct) {
    await direct.trigger('click')
  } else {
    await row.find('.action-button-more').trigger('click')
    await flushPromises()
    // The popover just opened is the last one in the document.
    const list = [...document.querySelectorAll<HTMLElement>('.action-button-overflow')].at(-1)
    const entry = [...(list?.querySelectorAll<HTMLElement>('.tiny-btn') ?? [])].find(
      (b) => b.textContent?.trim() === text,
    )
    if (!entry) throw new Error(`no action ${text}`)
    entry.click()
  }
  await flushPromises()
}

// Whether the "更多" menu is open (a closed one may linger in the document while it fades).
const menuOpen = (w: VueWrapper) => w.findComponent(ActionButtonOverflow).findComponent(NPopover).props('show')

const overflowButton = (text: string) =>
  [...document.querySelectorAll<HTMLElement>('.action-button-overflow .tiny-btn')].find(
    (b) => b.textContent?.trim() === text,
  )!

describe('query and triggers', () => {
  const initial = { pageSize: 10, pageNo: 1, tel: '', iccid: '', ownerId: '' }

  it('starts with page 1 of 10, no filter, keys in order, and loads the lookups', async () => {
    const w = await show()
    expect(queries()).toEqual([initial])
    expect(Object.keys(lastQuery()!)).toEqual(Object.keys(initial))
    expect(desktop.commandCalls('lookup_dict_data')).toEqual([{ dictType: 'sms_phone_status' }])
    expect(w.find('.data-page-title').text()).toBe('卡管理')
    expect(w.find('.total-text').text()).toBe('共 3 条')
    // One filter: no toggle; no unread count: no badge.
    expect(w.findAll('.filter-field').map((f) => f.find('.filter-label').text())).toEqual(['手机号'])
    expect(w.find('.filter-toggle').exists()).toBe(false)
    expect(w.find('.n-badge-sup').exists()).toBe(false)
    expect(w.find('.filter-input input').attributes('placeholder')).toBe('请输入')
  })

  it('search sends the number as typed on page 1; Enter does not search', async () => {
    const w = await show(cards([1], 95))
    pagination(w).vm.$emit('update:page', 4)
    await answer('tel_info_list', cards([31], 95))
    const input = w.find('.filter-input input')
    await input.setValue(' 138%_ ')
    await input.trigger('keydown', { key: 'Enter' })
    await input.trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(queries()).toHaveLength(2)
    await w.find('.search-btn').trigger('click')
    await flushPromises()
    expect(lastQuery()).toEqual({ ...initial, pageNo: 1, tel: ' 138%_ ' })
  })

  it('reset empties the filter and goes to page 1, keeping the size; a size goes to page 1 once', async () => {
    const w = await show(cards([1], 500))
    pagination(w).vm.$emit('update:page-size', 50)
    await flushPromises()
    expect(queries()).toHaveLength(2)
    expect(lastQuery()).toEqual({ ...initial, pageSize: 50 })
    await answer('tel_info_list', cards([1], 500))
    pagination(w).vm.$emit('update:page', 3)
    await answer('tel_info_list', cards([1], 500))
    await w.find('.filter-input input').setValue('139')
    await w.find('.reset-btn').trigger('click')
    await flushPromises()
    expect(lastQuery()).toEqual({ ...initial, pageSize: 50 })
    expect((w.find('.filter-input input').element as HTMLInputElement).value).toBe('')
  })

  it.each([
    ['卡片列表查询失败', '卡片列表查询失败'],
    ['', '查询失败'],
  ])('a failed query with msg %j shows %j and keeps rows, total and the shown page', async (msg, shown) => {
    const w = await show(cards([1, 2], 42))
    pagination(w).vm.$emit('update:page', 2)
    await answer('tel_info_list', failed(msg))
    expect(errorAlert(w).text()).toBe(shown)
    expect(cellTexts(w).map((cells) => cells[0])).toEqual(['13800000001', '13800000002'])
    expect(w.find('.total-text').text()).toBe('共 42 条')
    expect(pagination(w).props('page')).toBe(1)
    await w.find('.search-btn').trigger('click')
    await flushPromises()
    expect(errorAlert(w).exists()).toBe(false)
  })

  it('only the newest answer is applied, and loading lasts until it arrives', async () => {
    const w = await show(cards([1], 300))
    pagination(w).vm.$emit('update:page', 2)
    pagination(w).vm.$emit('update:page', 3)
    await flushPromises()
    const [second, third] = calls.tel_info_list.splice(0)
    second.answer(cards([21], 300))
    await flushPromises()
    expect(loading(w)).toBe(true)
    expect(cellTexts(w).map((cells) => cells[0])).toEqual(['13800000001'])
    third.answer(cards([31], 300))
    await flushPromises()
    expect(loading(w)).toBe(false)
    expect(cellTexts(w).map((cells) => cells[0])).toEqual(['13800000031'])
  })

  it('a rejected query ends loading without an error text', async () => {
    const w = await show()
    await w.find('.search-btn').trigger('click')
    await flushPromises()
    expect(loading(w)).toBe(true)
    calls.tel_info_list.shift()!.refuse('missing field query')
    await flushPromises()
    expect(loading(w)).toBe(false)
    expect(errorAlert(w).exists()).toBe(false)
  })
})

describe('cells', () => {
  it('shows each field, "-" for null, the balance text and the status tag', async () => {
    const w = await show(
      ok({
        list: [
          card(1),
          card(2, {
            tel: null,
            iccid: null,
            deviceStatus: null,
            provider: null,
            balance: null,
            remark: null,
            status: null,
          }),
          card(3, { balance: 0, balanceTime: null, status: 7 }),
        ],
        total: 3,
      }),
    )
    expect(w.findAll('thead th').map((th) => th.text())).toEqual([
      '手机号',
      'ICCID',
      '设备状态',
      '运营商',
      '余额',
      '卡状态',
      '卡位置',
      '操作',
    ])
    expect(w.findAll('col').map((col) => col.attributes('style'))).toEqual(
      [130, 170, 90, 80, 220, 90, 90, 180].map((px) => `width: ${px}px;`),
    )
    expect(cellTexts(w)).toEqual([
      ['13800000001', '89861', 'online', '中国移动', '10(上次查询时间：2024-01-05)', '0', '机房-1'],
      ['-', '-', '-', '-', '未知', '-', '-'],
      ['13800000003', '89863', 'online', '中国移动', '未知', '7', '机房-3'],
    ])
  })

  it('the status tags take label and colour from the dictionary when it arrives after the rows', async () => {
    const w = await show(
      ok({ list: [card(1, { status: 0 }), card(2, { status: 1 }), card(3, { status: 5 })], total: 3 }),
    )
    const tags = () =>
      w.findAll('.status-tag').map((tag) => [tag.text(), tag.classes().find((c) => c.startsWith('status-tag--'))])
    expect(tags()).toEqual([
      ['0', 'status-tag--default'],
      ['1', 'status-tag--default'],
      ['5', 'status-tag--default'],
    ])
    await answer('lookup_dict_data', ok(dict))
    expect(tags()).toEqual([
      ['正常', 'status-tag--success'],
      ['停机', 'status-tag--error'],
      ['5', 'status-tag--default'],
    ])
    // In the toolkit's colours of each type, its small size.
    const [success, error, plain] = w.findAll('.status-tag').map((tag) => (tag.element as HTMLElement).style)
    expect(success.color).not.toBe(error.color)
    expect(error.color).not.toBe(plain.color)
    expect([success.height, success.fontSize]).toEqual(['22px', '12px'])
  })
})

describe('row actions', () => {
  it('two in the row, five under "更多", in order', async () => {
    const w = await show(cards([1]))
    expect(rows(w)[0].findAll('.action-button .tiny-btn').map((b) => b.text())).toEqual(['编辑', '短信历史', '更多'])
    await rows(w)[0].find('.action-button-more').trigger('click')
    await flushPromises()
    const overflow = [...document.querySelectorAll('.action-button-overflow .tiny-btn')].map((b) =>
      b.textContent?.trim(),
    )
    expect(overflow).toEqual(['查询话费(快速)', '查询话费(短信)', '号码检测', '绑定设备', '删除'])
  })

  it.each([[null], ['']])('a row whose number is %j: the number actions do nothing', async (tel) => {
    const w = await show(cards([1], 1, { tel }))
    for (const text of ['短信历史', '查询话费(快速)', '查询话费(短信)', '号码检测', '绑定设备']) {
      await action(w, 0, text)
    }
    expect(dialogTitle()).toEqual([])
    for (const command of ['sms_list', 'tel_info_bill', 'tel_info_bill_sms', 'tel_info_test', 'tel_info_bind_query']) {
      expect(desktop.commandCalls(command)).toEqual([])
    }
    await action(w, 0, '编辑')
    expect(dialogTitle()).toEqual(['编辑卡片'])
  })

  it('"新增" opens an empty form, "编辑" the row; "saved" reloads the same page', async () => {
    desktop.answerCommands({
      ...Object.fromEntries(
        ['tel_info_list', 'lookup_dict_data'].map((name) => [
          name,
          (args: Record<string, unknown>) =>
            new Promise((resolve, reject) => calls[name].push({ args, answer: resolve, refuse: reject })),
        ]),
      ),
      tel_info_create: () => ok(true),
      tel_info_update: () => ok(true),
    })
    const w = await show(cards([1], 30))
    pagination(w).vm.$emit('update:page', 3)
    await answer('tel_info_list', cards([21], 30))
    await w.find('.tel-info-add').trigger('click')
    await flushPromises()
    expect(dialogTitle()).toEqual(['新增卡片'])
    ;(document.querySelector('.tel-form-save') as HTMLElement).click()
    await flushPromises()
    expect(queries()).toHaveLength(3)
    expect(lastQuery()).toMatchObject({ pageNo: 3 })
    await answer('tel_info_list', cards([21], 30))
    await action(w, 0, '编辑')
    expect(dialogTitle()).toEqual(['编辑卡片'])
    expect((document.querySelector('.app-modal-card input') as HTMLInputElement).value).toBe('13800000021')
  })

  it.each([
    ['短信历史', 'sms_list', ok({ list: [], total: 0 }), '短信历史 - 13800000001'],
    ['查询话费(快速)', 'tel_info_bill', ok('5.00'), '话费查询结果'],
    ['号码检测', 'tel_info_test', ok({ code: 0, desc: '正常', number: '1', extend: null }), '手机号信息'],
    ['绑定设备', 'tel_info_bind_query', ok({ deviceId: 'D' }), '绑定查询结果'],
  ])('"%s" opens its dialog with the number; its success reloads the list', async (text, command, reply, title) => {
    const w = await show(cards([1]))
    let answerDialog: (value: unknown) => void = () => {}
    const scripted = desktop.invoke.getMockImplementation()!
    desktop.invoke.mockImplementation((cmd: string, args: Record<string, unknown>) =>
      cmd === command ? new Promise((resolve) => (answerDialog = resolve)) : scripted(cmd, args),
    )
    await action(w, 0, text)
    expect(dialogTitle()).toEqual([title])
    const asked = desktop.commandCalls(command)[0]
    expect(command === 'sms_list' ? (asked.query as { tel: string }).tel : asked.tel).toBe('13800000001')
    expect(queries()).toHaveLength(1)
    answerDialog(reply)
    await flushPromises()
    expect(queries()).toHaveLength(2)
  })

  it('a failing dialog reloads nothing', async () => {
    desktop.answerCommands({
      tel_info_list: () => cards([1]),
      tel_info_test: () => failed('号码检测失败'),
    })
    wrapper = mount(TelInfoView, { attachTo: document.body })
    await flushPromises()
    await action(wrapper, 0, '号码检测')
    expect(document.querySelector('.app-modal-alert')?.textContent?.trim()).toBe('号码检测失败')
    expect(queries()).toHaveLength(1)
  })

  it.each([
    ['查询话费(快速)', 'tel_info_bill', '话费查询结果'],
    ['号码检测', 'tel_info_test', '手机号信息'],
    ['绑定设备', 'tel_info_bind_query', '绑定查询结果'],
  ])('"%s" closes the "更多" menu as its dialog opens, and a failure leaves it closed', async (text, command, title) => {
    desktop.answerCommands({ tel_info_list: () => cards([1]), [command]: () => failed('上游超时') })
    wrapper = mount(TelInfoView, { attachTo: document.body })
    await flushPromises()
    await action(wrapper, 0, text)
    expect(dialogTitle()).toEqual([title])
    expect(document.querySelector('.app-modal-alert')?.textContent?.trim()).toBe('上游超时')
    expect(menuOpen(wrapper)).toBe(false)
  })

  it('the entries that answer in place keep the menu open', async () => {
    const w = await show(cards([1]))
    await action(w, 0, '查询话费(短信)')
    expect(menuOpen(w)).toBe(true)
    overflowButton('删除').click()
    await flushPromises()
    expect(menuOpen(w)).toBe(true)
    expect(document.querySelector('.n-popconfirm')).not.toBeNull()
  })

  it.each<[string, string, (call: Pending) => void]>([
    ['查询话费(短信)', 'a failure', (call) => call.answer(failed('发送余额查询短信失败'))],
    ['查询话费(短信)', 'a rejected call', (call) => call.refuse('channel down')],
    ['删除', 'a failure', (call) => call.answer(failed('删除失败'))],
  ])('"%s" closes the menu when it ends, also after %s', async (text, _, end) => {
    const w = await show(cards([1, 2]))
    await action(w, 0, text)
    if (text === '删除') {
      ;[...document.querySelectorAll<HTMLElement>('.n-popconfirm .n-button')][1].click()
      await flushPromises()
    }
    expect(menuOpen(w)).toBe(true)
    const command = text === '删除' ? 'tel_info_delete' : 'tel_info_bill_sms'
    end(calls[command].shift()!)
    await flushPromises()
    expect(menuOpen(w)).toBe(false)
  })

  it("an action ending leaves another row's menu, opened meanwhile, open", async () => {
    const w = await show(cards([1, 2]))
    await action(w, 0, '查询话费(短信)')
    await rows(w)[1].find('.action-button-more').trigger('click')
    await flushPromises()
    calls.tel_info_bill_sms.shift()!.answer(failed('x'))
    await flushPromises()
    expect(menuOpen(w)).toBe(true)
  })
})

describe('bill query by SMS', () => {
  const spinning = () => overflowButton('查询话费(短信)').classList.contains('tiny-btn--loading')

  it('spins and ignores clicks while running; on success toasts the text and spins until the reload', async () => {
    const w = await show(cards([1, 2]))
    await action(w, 0, '查询话费(短信)')
    expect(desktop.commandCalls('tel_info_bill_sms')).toEqual([{ tel: '13800000001' }])
    expect(spinning()).toBe(true)
    overflowButton('查询话费(短信)').click()
    await flushPromises()
    expect(calls.tel_info_bill_sms).toHaveLength(1)
    await answer('tel_info_bill_sms', ok('余额查询短信已发送'))
    expect(message.success).toHaveBeenCalledWith('余额查询短信已发送')
    expect(queries()).toHaveLength(2)
    expect(spinning()).toBe(true)
    await answer('tel_info_list', cards([1, 2]))
    expect(spinning()).toBe(false)
  })

  it.each([
    [ok(''), 'success', '发送成功', 2],
    [ok(null), 'success', '发送成功', 2],
    [failed('发送余额查询短信失败'), 'error', '发送余额查询短信失败', 1],
    [failed(''), 'error', '发送失败', 1],
  ])('answer %j: %s toast %j, %j list queries', async (reply, kind, toast, listed) => {
    const w = await show(cards([1]))
    await action(w, 0, '查询话费(短信)')
    await answer('tel_info_bill_sms', reply)
    expect(message[kind as 'success' | 'error']).toHaveBeenCalledWith(toast)
    expect(queries()).toHaveLength(listed)
  })

  it('a rejected call clears the spinner without a toast', async () => {
    const w = await show(cards([1]))
    await action(w, 0, '查询话费(短信)')
    calls.tel_info_bill_sms.shift()!.refuse('channel down')
    await flushPromises()
    expect(spinning()).toBe(false)
    expect(message.success).not.toHaveBeenCalled()
    expect(message.error).not.toHaveBeenCalled()
  })

  it('one busy row: another row takes the spinner, and the first query to end clears it', async () => {
    const w = await show(cards([1, 2]))
    const spinners = () =>
      [...document.querySelectorAll<HTMLElement>('.action-button-overflow .tiny-btn')]
        .filter((b) => b.textContent?.trim() === '查询话费(短信)')
        .map((b) => b.classList.contains('tiny-btn--loading'))
    await action(w, 0, '查询话费(短信)')
    expect(spinners()).toEqual([true])
    await action(w, 1, '查询话费(短信)')
    expect(calls.tel_info_bill_sms).toHaveLength(2)
    expect(spinners().filter(Boolean)).toHaveLength(1)
    expect(spinners().at(-1)).toBe(true)
    calls.tel_info_bill_sms.shift()!.answer(failed('x'))
    await flushPromises()
    expect(spinners().filter(Boolean)).toHaveLength(0)
  })
})

describe('delete', () => {
  async function confirm(w: VueWrapper, index = 0) {
    await action(w, index, '删除')
    const body = document.querySelector('.n-popconfirm .n-popconfirm__body')
    expect(body?.textContent).toBe(' 确认删除这张卡片吗？ ')
    const buttons = [...document.querySelectorAll<HTMLElement>('.n-popconfirm .n-button')]
    expect(buttons.map((b) => b.textContent?.trim())).toEqual(['Cancel', 'Confirm'])
    buttons[1].click()
    await flushPromises()
  }
  const confirmShown = () =>
    [...document.querySelectorAll<HTMLElement>('.n-popconfirm')].some((p) => p.style.display !== 'none')

  it('Confirm deletes by id; success reloads the same page, even when it is now empty', async () => {
    const w = await show(cards([1], 21))
    pagination(w).vm.$emit('update:page', 3)
    await answer('tel_info_list', cards([21], 21))
    await confirm(w)
    // Confirm ignores further clicks while the delete runs.
    ;[...document.querySelectorAll<HTMLElement>('.n-popconfirm .n-button')][1].click()
    await flushPromises()
    expect(desktop.commandCalls('tel_info_delete')).toEqual([{ id: 21 }])
    expect(confirmShown()).toBe(true)
    await answer('tel_info_delete', ok(null))
    expect(confirmShown()).toBe(false)
    expect(lastQuery()).toMatchObject({ pageNo: 3, pageSize: 10 })
    await answer('tel_info_list', ok({ list: [], total: 20 }))
    expect(rows(w)).toHaveLength(0)
    expect(pagination(w).props('page')).toBe(3)
  })

  it.each([
    ['删除失败', '删除失败'],
    ['', '删除失败'],
    ['未登录', '未登录'],
  ])('a failed delete with msg %j shows %j in the page alert; the row stays', async (msg, shown) => {
    const w = await show(cards([1, 2]))
    await confirm(w, 1)
    await answer('tel_info_delete', failed(msg))
    expect(errorAlert(w).text()).toBe(shown)
    expect(confirmShown()).toBe(false)
    expect(queries()).toHaveLength(1)
    expect(rows(w)).toHaveLength(2)
  })

  it('Cancel closes without deleting; a rejected delete leaves the popover open and shows nothing', async () => {
    const w = await show(cards([1]))
    await action(w, 0, '删除')
    ;[...document.querySelectorAll<HTMLElement>('.n-popconfirm .n-button')][0].click()
    await flushPromises()
    expect(confirmShown()).toBe(false)
    expect(desktop.commandCalls('tel_info_delete')).toEqual([])
    await confirm(w)
    calls.tel_info_delete.shift()!.refuse('missing field id')
    await flushPromises()
    expect(confirmShown()).toBe(true)
    expect(errorAlert(w).exists()).toBe(false)
  })
})
