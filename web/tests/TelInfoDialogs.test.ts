// The five card dialogs against a scripted core: what each opening shows and sends, its answer,
// its failure texts, a rejected call, and answers that arrive after a newer opening.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { NInputNumber, NPagination } from 'naive-ui'
import * as desktop from './fakes/desktop'
import { message, resetFeedback } from './fakes/feedback'
import { failed, holdCommands, ok, type Pending } from './fakes/pending'
import TelInfoFormModal from '../src/components/TelInfoFormModal.vue'
import TelInfoHistoryModal from '../src/components/TelInfoHistoryModal.vue'
import TelInfoBillModal from '../src/components/TelInfoBillModal.vue'
import TelInfoTestModal from '../src/components/TelInfoTestModal.vue'
import TelInfoBindModal from '../src/components/TelInfoBindModal.vue'
import type { TelInfoItem } from '../src/api/records'

vi.mock('../src/desktop', () => import('./fakes/desktop'))
vi.mock('../src/services/feedback', () => import('./fakes/feedback'))

let wrapper: VueWrapper | null = null

beforeEach(() => {
  desktop.resetDesktop()
  resetFeedback()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

function show<T>(component: T) {
  wrapper = mount(component as never, { attachTo: document.body })
  return wrapper as VueWrapper & { vm: { open: (arg: unknown) => void } }
}

// The dialog's parts, wherever the toolkit put them.
// A closed dialog may linger hidden until its leave transition ends.
const card = () =>
  [...document.querySelectorAll<HTMLElement>('.app-modal-card')].find((c) => c.style.display !== 'none') ?? null
const title = () => card()?.querySelector('.n-card-header__main')?.textContent?.trim()
const alertText = () => card()?.querySelector('.app-modal-alert .n-alert-body__content')?.textContent?.trim() ?? null
const text = (selector: string) => card()?.querySelector(selector)?.textContent?.trim() ?? null
const spinning = () => Boolean(card()?.querySelector('.n-spin-body'))

async function click(selector: string) {
  ;(card()!.querySelector(selector) as HTMLElement).click()
  await flushPromises()
}

const BALANCE_NOT_WHOLE = '余额须为整数，请改为整数后再保存'

const row = (fields: Partial<TelInfoItem> = {}): TelInfoItem => ({
  id: 7,
  tel: '13800000007',
  iccid: '8986000000000007',
  deviceStatus: 'online',
  provider: '中国移动',
  balance: 30,
  balanceTime: 1_700_000_000_000,
  remark: '机房A',
  status: 0,
  ownerId: 103,
  createTime: 1_600_000_000_000,
  ...fields,
})

describe('TelInfoFormModal', () => {
  let saves: Record<string, Pending[]>

  beforeEach(() => {
    saves = holdCommands(['tel_info_create', 'tel_info_update'])
  })

  const inputs = () => [...card()!.querySelectorAll('input')] as HTMLInputElement[]
  const waiting = () => [...saves.tel_info_create, ...saves.tel_info_update]

  it('a new card: title, three empty fields, no alert; saving sends empty texts and balance 0', async () => {
    const w = show(TelInfoFormModal)
    w.vm.open(null)
    await flushPromises()
    expect(title()).toBe('新增卡片')
    expect(inputs().map((i) => [i.placeholder, i.value])).toEqual([
      ['手机号', ''],
      ['卡位置', ''],
      ['余额', ''],
    ])
    expect(alertText()).toBeNull()
    await click('.tel-form-save')
    expect(desktop.commandCalls('tel_info_create')).toEqual([{ tel: '', iccid: '', remark: '', balance: 0 }])
    expect(Object.keys(desktop.commandCalls('tel_info_create')[0])).toEqual(['tel', 'iccid', 'remark', 'balance'])
    saves.tel_info_create[0].answer(ok(true))
    await flushPromises()
    expect(card()).toBeNull()
    expect(w.emitted('saved')).toHaveLength(1)
  })

  it('an edit keeps the ICCID and shows an absent remark as empty', async () => {
    const w = show(TelInfoFormModal)
    w.vm.open(row({ remark: null }))
    await flushPromises()
    expect(title()).toBe('编辑卡片')
    expect(inputs().map((i) => i.value)).toEqual(['13800000007', '', '30'])
    await click('.tel-form-save')
    expect(desktop.commandCalls('tel_info_update')).toEqual([
      { id: 7, tel: '13800000007', iccid: '8986000000000007', remark: '', balance: 30 },
    ])
  })

  it('a balance with a fraction stays as it is, struck through, and is not saved until made whole', async () => {
    const w = show(TelInfoFormModal)
    w.vm.open(row({ balance: 35.46 }))
    await flushPromises()
    const [, remark, balance] = inputs()
    expect(balance.value).toBe('35.46')
    expect(balance.style.textDecoration).toBe('line-through')
    remark.value = '机房B'
    remark.dispatchEvent(new Event('input'))
    // Passing through the field without typing leaves the amount alone.
    for (const key of ['Enter', 'ArrowUp', 'ArrowDown']) {
      balance.dispatchEvent(new KeyboardEvent('keydown', { key }))
    }
    balance.dispatchEvent(new FocusEvent('focus'))
    balance.dispatchEvent(new FocusEvent('blur'))
    await flushPromises()
    expect(balance.value).toBe('35.46')
    await click('.tel-form-save')
    expect(waiting()).toHaveLength(0)
    expect(alertText()).toBe(BALANCE_NOT_WHOLE)
    expect(title()).toBe('编辑卡片')
    expect(inputs().map((i) => i.value)).toEqual(['13800000007', '机房B', '35.46'])
    expect(w.emitted('saved')).toBeUndefined()

    balance.value = '35'
    balance.dispatchEvent(new Event('input'))
    balance.dispatchEvent(new FocusEvent('blur'))
    await click('.tel-form-save')
    expect(alertText()).toBeNull()
    expect(desktop.commandCalls('tel_info_update')).toEqual([
      { id: 7, tel: '13800000007', iccid: '8986000000000007', remark: '机房B', balance: 35 },
    ])
  })

  it('a balance under 0 is shown and sent unchanged while the operator does not type over it', async () => {
    const w = show(TelInfoFormModal)
    w.vm.open(row({ balance: -3 }))
    await flushPromises()
    const balance = inputs()[2]
    expect([balance.value, balance.style.textDecoration]).toEqual(['-3', ''])
    balance.dispatchEvent(new FocusEvent('focus'))
    balance.dispatchEvent(new FocusEvent('blur'))
    await click('.tel-form-save')
    expect(desktop.commandCalls('tel_info_update')).toMatchObject([{ balance: -3 }])
  })

  it('sends the fields as typed; a cleared balance sends 0', async () => {
    const w = show(TelInfoFormModal)
    w.vm.open(row())
    await flushPromises()
    const [tel, remark] = inputs()
    tel.value = ' 139 '
    tel.dispatchEvent(new Event('input'))
    remark.value = '机房B'
    remark.dispatchEvent(new Event('input'))
    w.findComponent(NInputNumber).vm.$emit('update:value', null)
    await flushPromises()
    await click('.tel-form-save')
    expect(desktop.commandCalls('tel_info_update').at(-1)).toEqual({
      id: 7,
      tel: ' 139 ',
      iccid: '8986000000000007',
      remark: '机房B',
      balance: 0,
    })
  })

  it('a typed balance is taken, whole and at least 0, when the field is left', async () => {
    const w = show(TelInfoFormModal)
    w.vm.open(null)
    await flushPromises()
    const balance = inputs()[2]
    const number = w.findComponent(NInputNumber)
    for (const [typed, taken] of [
      ['7.6', 8],
      ['-3', 0],
      ['abc', 0],
      ['', null],
    ] as const) {
      balance.value = typed
      balance.dispatchEvent(new Event('input'))
      await flushPromises()
      balance.dispatchEvent(new FocusEvent('blur'))
      await flushPromises()
      expect(number.props('value')).toBe(taken)
    }
    balance.value = '12'
    balance.dispatchEvent(new Event('input'))
    await flushPromises()
    // Not taken while typing.
    expect(number.props('value')).toBeNull()
    balance.dispatchEvent(new FocusEvent('blur'))
    await click('.tel-form-save')
    expect(desktop.commandCalls('tel_info_create')).toEqual([{ tel: '', iccid: '', remark: '', balance: 12 }])
  })

  it.each([
    ['更新失败', '更新失败'],
    ['', '保存失败'],
  ])('a failed save with msg %j stays open with %j; the next save clears it first', async (msg, shown) => {
    const w = show(TelInfoFormModal)
    w.vm.open(row())
    await flushPromises()
    await click('.tel-form-save')
    saves.tel_info_update[0].answer(failed(msg))
    await flushPromises()
    expect(alertText()).toBe(shown)
    expect(title()).toBe('编辑卡片')
    expect(w.emitted('saved')).toBeUndefined()
    await click('.tel-form-save')
    expect(alertText()).toBeNull()
    expect(saves.tel_info_update).toHaveLength(2)
  })

  it('"保存" ignores clicks while a save runs; a rejected call ends the busy state silently', async () => {
    const w = show(TelInfoFormModal)
    w.vm.open(null)
    await flushPromises()
    await click('.tel-form-save')
    await click('.tel-form-save')
    expect(waiting()).toHaveLength(1)
    expect(card()!.querySelector('.tel-form-save')!.classList).toContain('n-button--loading')
    saves.tel_info_create[0].refuse('missing field balance')
    await flushPromises()
    expect(card()!.querySelector('.tel-form-save')!.classList).not.toContain('n-button--loading')
    expect(alertText()).toBeNull()
    expect(title()).toBe('新增卡片')
  })

  it('"取消" closes; a save answered after the form was opened again leaves that opening alone', async () => {
    const w = show(TelInfoFormModal)
    w.vm.open(row())
    await flushPromises()
    await click('.tel-form-cancel')
    expect(card()).toBeNull()
    w.vm.open(row())
    await flushPromises()
    await click('.tel-form-save')
    w.vm.open(null)
    await flushPromises()
    saves.tel_info_update[0].answer(ok(true))
    await flushPromises()
    expect(title()).toBe('新增卡片')
    expect(w.emitted('saved')).toHaveLength(1)
  })
})

describe('TelInfoHistoryModal', () => {
  let lists: Pending[]

  beforeEach(() => {
    lists = holdCommands(['sms_list']).sms_list
  })

  const sms = (id: number, fields: Record<string, unknown> = {}) => ({
    id,
    tel: '138',
    sendTel: '10690000',
    type: '1',
    content: `短信${id}`,
    createTime: 1_700_000_000_000,
    ownerId: null,
    ...fields,
  })
  const smsPage = (ids: number[], total = ids.length) => ok({ list: ids.map((id) => sms(id)), total })
  const ids = () => [...card()!.querySelectorAll('tbody tr')].map((tr) => tr.querySelector('td')!.textContent)
  const pagination = (w: VueWrapper) => w.findComponent(NPagination)

  async function answer(value: unknown) {
    await flushPromises()
    lists.shift()!.answer(value)
    await flushPromises()
  }

  it('opens on page 1 of the number, lists its messages and emits "success" per page', async () => {
    const w = show(TelInfoHistoryModal)
    w.vm.open('138')
    await answer(
      ok({
        list: [sms(2, { sendTel: null, type: null, content: null }), sms(1)],
        total: 12,
      }),
    )
    expect(title()).toBe('短信历史 - 138')
    expect(desktop.commandCalls('sms_list')).toEqual([
      { query: { pageSize: 10, pageNo: 1, tel: '138', sendTel: '', type: '', content: '', ownerId: '' } },
    ])
    const heads = [...card()!.querySelectorAll('thead th')].map((th) => th.textContent)
    expect(heads).toEqual(['ID', '来自手机号', '类型', '内容', '创建时间'])
    const cells = [...card()!.querySelectorAll('tbody tr')].map((tr) =>
      [...tr.querySelectorAll('td')].map((td) => td.textContent?.trim()),
    )
    const created = new Date(1_700_000_000_000).toLocaleString('zh-CN')
    expect(cells).toEqual([
      ['2', '-', '-', '-', created],
      ['1', '10690000', '1', '短信1', created],
    ])
    expect(text('.total-text')).toBe('共 12 条')
    expect(pagination(w).props()).toMatchObject({ page: 1, pageSize: 10, itemCount: 12, showSizePicker: false })
    expect(w.emitted('success')).toHaveLength(1)

    pagination(w).vm.$emit('update:page', 2)
    await answer(smsPage([11], 12))
    expect(desktop.commandCalls('sms_list').at(-1)).toMatchObject({ query: { pageNo: 2, tel: '138' } })
    expect(ids()).toEqual(['11'])
    expect(w.emitted('success')).toHaveLength(2)
  })

  it('a number without messages shows an empty table, 共 0 条, and still emits "success"', async () => {
    const w = show(TelInfoHistoryModal)
    w.vm.open('139')
    await answer(smsPage([], 0))
    expect(text('.list-table__empty')).toBe('No Data')
    expect(text('.total-text')).toBe('共 0 条')
    expect(w.emitted('success')).toHaveLength(1)
  })

  it.each([
    ['短信列表查询失败', '短信列表查询失败'],
    ['', '查询失败'],
  ])('a failed page with msg %j shows %j over the rows it had and emits nothing', async (msg, shown) => {
    const w = show(TelInfoHistoryModal)
    w.vm.open('138')
    await answer(smsPage([1, 2], 30))
    pagination(w).vm.$emit('update:page', 3)
    await answer(failed(msg))
    expect(alertText()).toBe(shown)
    expect(ids()).toEqual(['1', '2'])
    // The pager goes back to the page whose rows are shown.
    expect(pagination(w).props('page')).toBe(1)
    expect(w.emitted('success')).toHaveLength(1)
  })

  it("reopened for another number it shows the earlier rows, loading, until the new page's answer", async () => {
    const w = show(TelInfoHistoryModal)
    w.vm.open('138')
    await answer(smsPage([1, 2], 2))
    w.vm.open('139')
    await flushPromises()
    expect(title()).toBe('短信历史 - 139')
    expect(ids()).toEqual(['1', '2'])
    expect(card()!.querySelector('.list-table--loading')).not.toBeNull()
    await answer(smsPage([5], 1))
    expect(ids()).toEqual(['5'])
    expect(card()!.querySelector('.list-table--loading')).toBeNull()
  })

  it('an older page answering after a newer one is dropped; a rejected load ends loading', async () => {
    const w = show(TelInfoHistoryModal)
    w.vm.open('138')
    await answer(smsPage([1], 40))
    pagination(w).vm.$emit('update:page', 2)
    pagination(w).vm.$emit('update:page', 3)
    await flushPromises()
    const [second, third] = lists.splice(0)
    third.answer(smsPage([31], 40))
    await flushPromises()
    second.answer(smsPage([21], 40))
    await flushPromises()
    expect(ids()).toEqual(['31'])
    expect(pagination(w).props('page')).toBe(3)
    expect(w.emitted('success')).toHaveLength(2)

    pagination(w).vm.$emit('update:page', 4)
    await flushPromises()
    lists.shift()!.refuse('channel down')
    await flushPromises()
    expect(card()!.querySelector('.list-table--loading')).toBeNull()
    expect(alertText()).toBeNull()
  })
})

describe('query dialogs', () => {
  let calls: Record<string, Pending[]>

  beforeEach(() => {
    calls = holdCommands(['tel_info_bill', 'tel_info_test', 'tel_info_bind_query'])
  })

  async function answer(command: string, value: unknown) {
    await flushPromises()
    calls[command].shift()!.answer(value)
    await flushPromises()
  }

  it.each([
    ['tel_info_bill', TelInfoBillModal],
    ['tel_info_test', TelInfoTestModal],
    ['tel_info_bind_query', TelInfoBindModal],
  ])('a rejected %s ends the spinner without an error or an event', async (command, component) => {
    const w = show(component)
    w.vm.open('138')
    await flushPromises()
    expect(spinning()).toBe(true)
    calls[command].shift()!.refuse('channel down')
    await flushPromises()
    expect(spinning()).toBe(false)
    expect(alertText()).toBeNull()
    expect(card()).not.toBeNull()
    expect(w.emitted('success')).toBeUndefined()
  })

  describe('TelInfoBillModal', () => {
    it('shows the line with "-" under the spinner, then the balance, and emits "success"', async () => {
      const w = show(TelInfoBillModal)
      w.vm.open('138')
      await flushPromises()
      expect(title()).toBe('话费查询结果')
      expect(desktop.commandCalls('tel_info_bill')).toEqual([{ tel: '138' }])
      expect(spinning()).toBe(true)
      expect(text('.bill-result')).toBe('138：话费余额 - 元')
      await answer('tel_info_bill', ok('12.50'))
      expect(spinning()).toBe(false)
      expect(text('.bill-result')).toBe('138：话费余额 12.50 元')
      expect(w.emitted('success')).toHaveLength(1)
    })

    it.each([
      [ok(''), null, '138：话费余额 - 元', 1],
      [failed('话费查询失败'), '话费查询失败', null, 0],
      [failed(''), '查询失败', null, 0],
      [failed('操作过于频繁，请稍后再试', 429), '操作过于频繁，请稍后再试', null, 0],
    ])('answer %j shows alert %j, line %j, %j success events', async (reply, alert, line, successes) => {
      const w = show(TelInfoBillModal)
      w.vm.open('138')
      await answer('tel_info_bill', reply)
      expect(alertText()).toBe(alert)
      expect(text('.bill-result')).toBe(line)
      expect(w.emitted('success') ?? []).toHaveLength(successes)
    })

    it('an answer for an earlier opening is dropped; the next opening clears the last error', async () => {
      const w = show(TelInfoBillModal)
      w.vm.open('138')
      await answer('tel_info_bill', failed('话费查询失败'))
      w.vm.open('139')
      w.vm.open('137')
      await flushPromises()
      expect(alertText()).toBeNull()
      const [first, second] = calls.tel_info_bill.splice(0)
      second.answer(ok('1.00'))
      await flushPromises()
      first.answer(ok('9.99'))
      await flushPromises()
      expect(text('.bill-result')).toBe('137：话费余额 1.00 元')
      expect(w.emitted('success')).toHaveLength(1)
    })
  })

  describe('TelInfoTestModal', () => {
    const result = (fields: Record<string, unknown> = {}) => ({
      code: 0,
      desc: '正常',
      number: '138',
      extend: { isp: '1', prov: '广东', city: '深圳', isp_name: '中国移动' },
      ...fields,
    })

    it.each([
      [result(), '138： 当前状态：正常 , 运营商：中国移动, 省份：广东, 城市：深圳。'],
      [result({ extend: null }), '138： 当前状态：正常 , 运营商：-, 省份：-, 城市：-。'],
      [result({ desc: null, code: 3 }), '138： 当前状态：- , 运营商：中国移动, 省份：广东, 城市：深圳。'],
      [
        result({ extend: { isp: null, prov: null, city: '杭州', isp_name: null } }),
        '138： 当前状态：正常 , 运营商：-, 省份：-, 城市：杭州。',
      ],
    ])('the result %j reads %j', async (data, sentence) => {
      const w = show(TelInfoTestModal)
      w.vm.open('138')
      await flushPromises()
      expect(title()).toBe('手机号信息')
      expect(text('.n-spin-description')).toBe('检测中，请稍候...')
      expect(text('.test-result')).toBe('')
      await answer('tel_info_test', ok(data))
      expect(text('.test-result')).toBe(sentence)
      expect(w.emitted('success')).toHaveLength(1)
    })

    it.each([
      [failed('号码检测失败'), '号码检测失败'],
      [failed(''), '检测失败'],
      [failed('返回数据为空'), '返回数据为空'],
    ])('a failure %j shows %j and emits nothing', async (reply, shown) => {
      const w = show(TelInfoTestModal)
      w.vm.open('138')
      await answer('tel_info_test', reply)
      expect(alertText()).toBe(shown)
      expect(w.emitted('success')).toBeUndefined()
    })

  })

  describe('TelInfoBindModal', () => {
    const dataRows = () =>
      [...card()!.querySelectorAll('.app-modal-data tr')].map((tr) =>
        [...tr.querySelectorAll('th, td')].map((cell) => cell.textContent?.trim()),
      )

    it('true: the toast, the dialog closes at once, "success" and no list', async () => {
      const w = show(TelInfoBindModal)
      w.vm.open('138')
      await flushPromises()
      expect(title()).toBe('绑定查询结果')
      expect(desktop.commandCalls('tel_info_bind_query')).toEqual([{ tel: '138' }])
      await answer('tel_info_bind_query', ok(true))
      expect(message.success).toHaveBeenCalledWith('发送成功，请稍等正在绑定')
      expect(card()).toBeNull()
      expect(w.emitted('success')).toHaveLength(1)
    })

    it('an object: one row per field in the answer\'s order, "-" for null, nested values as JSON', async () => {
      const w = show(TelInfoBindModal)
      w.vm.open('138')
      await answer('tel_info_bind_query', ok({ deviceId: 'D1', bound: false, slot: 3, last: null, extra: { a: [1] } }))
      expect(dataRows()).toEqual([
        ['deviceId', 'D1'],
        ['bound', 'false'],
        ['slot', '3'],
        ['last', '-'],
        ['extra', '{"a":[1]}'],
      ])
      expect(w.emitted('success')).toHaveLength(1)
    })

    it.each([
      [ok({}), { empty: '暂无数据' }, 1],
      [ok(false), { value: 'false' }, 1],
      [ok('已绑定'), { value: '已绑定' }, 1],
      [failed('绑定查询失败'), { alert: '绑定查询失败' }, 0],
      [failed(''), { alert: '查询失败' }, 0],
    ])('answer %j shows %j with %j success events', async (reply, shown, successes) => {
      const w = show(TelInfoBindModal)
      w.vm.open('138')
      await answer('tel_info_bind_query', reply)
      expect({
        ...(text('.app-modal-empty') === null ? {} : { empty: text('.app-modal-empty') }),
        ...(text('.bind-value') === null ? {} : { value: text('.bind-value') }),
        ...(alertText() === null ? {} : { alert: alertText() }),
      }).toEqual(shown)
      expect(w.emitted('success') ?? []).toHaveLength(successes)
    })

    it('a list as the whole answer reads as its entries by position', async () => {
      const w = show(TelInfoBindModal)
      w.vm.open('138')
      await answer('tel_info_bind_query', ok(['a', null]))
      expect(dataRows()).toEqual([
        ['0', 'a'],
        ['1', '-'],
      ])
    })

    it("a late true for an earlier opening neither closes the dialog nor toasts", async () => {
      const w = show(TelInfoBindModal)
      w.vm.open('138')
      w.vm.open('139')
      await flushPromises()
      const [first, second] = calls.tel_info_bind_query.splice(0)
      second.answer(ok({ deviceId: 'D9' }))
      await flushPromises()
      first.answer(ok(true))
      await flushPromises()
      expect(card()).not.toBeNull()
      expect(dataRows()).toEqual([['deviceId', 'D9']])
      expect(message.success).not.toHaveBeenCalled()
      expect(w.emitted('success')).toHaveLength(1)
    })
  })
})
