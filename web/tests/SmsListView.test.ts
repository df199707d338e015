// The SMS list view against a scripted core: the query it sends, what triggers one, failed answers,
// the new-message counter and its listener.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { NPagination, NSelect } from 'naive-ui'
import * as desktop from './fakes/desktop'
import { message, resetFeedback } from './fakes/feedback'
import SmsListView from '../src/views/SmsListView.vue'

vi.mock('../src/desktop', () => import('./fakes/desktop'))
vi.mock('../src/services/feedback', () => import('./fakes/feedback'))

interface Pending {
  args: Record<string, unknown>
  answer: (value: unknown) => void
  refuse: (reason: unknown) => void
}

let pending: Pending[]
let wrapper: VueWrapper | null = null

const sms = (id: number, content: string | null = `短信${id}`) => ({
  id,
  tel: '13800000000',
  sendTel: null,
  type: '通知',
  content,
  createTime: 1_700_000_000_000,
  ownerId: null,
})

const page = (ids: number[], total = ids.length) => ({
  code: 0,
  data: { list: ids.map((id) => sms(id)), total },
  msg: 'ok',
})

beforeEach(() => {
  desktop.resetDesktop()
  resetFeedback()
  pending = []
  desktop.answerCommands({
    sms_list: (args) =>
      new Promise((answer, refuse) => pending.push({ args, answer, refuse })),
    sms_get_notice: () => ({ code: 0, data: false, msg: 'ok' }),
    sms_set_notice: () => ({ code: 0, data: null, msg: 'ok' }),
    lookup_dict_data: () => ({ code: 0, data: [], msg: 'ok' }),
    lookup_dept_list: () => ({
      code: 0,
      data: [
        { id: 100, name: '总部', parentId: 0 },
        { id: 9007199254740991, name: '分部', parentId: 100 },
      ],
      msg: 'ok',
    }),
    'plugin:event|listen': () => 1,
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

/** Shows the view and answers its first query with `first`. */
async function show(first: unknown = page([1, 2, 3], 3)) {
  wrapper = mount(SmsListView)
  await flushPromises()
  await answer(first)
  return wrapper
}

async function answer(value: unknown) {
  await flushPromises()
  const call = pending.shift()
  if (!call) throw new Error('no sms_list call is waiting')
  call.answer(value)
  await flushPromises()
}

const queries = () => desktop.commandCalls('sms_list').map((c) => c.query as Record<string, unknown>)
const lastQuery = () => queries().at(-1)
const rowIds = (w: VueWrapper) =>
  w.findAll('tbody tr').map((tr) => tr.find('td').text())
const errorAlert = (w: VueWrapper) => w.find('.data-page-error')
const badge = (w: VueWrapper) => w.find('.n-badge-sup')
// The badge rolls its digits; the shown text is the current digit of each place.
const badgeText = (w: VueWrapper) =>
  badge(w)
    .findAll('.n-base-slot-machine-current-number__inner')
    .map((digit) => digit.text())
    .join('')

function field(w: VueWrapper, label: string) {
  const found = w.findAll('.filter-field').find((f) => f.find('.filter-label').text() === label)
  if (!found) throw new Error(`no filter ${label}`)
  return found
}

async function type(w: VueWrapper, label: string, text: string) {
  await field(w, label).find('input').setValue(text)
}

async function click(w: VueWrapper, selector: string) {
  await w.find(selector).trigger('click')
  await flushPromises()
}

const initialQuery = {
  pageSize: 10,
  pageNo: 1,
  tel: '',
  sendTel: '',
  type: '',
  content: '',
  ownerId: '',
}

describe('query building', () => {
  it('starts with page 1 of 10 and empty filters, keys in their order', async () => {
    await show()
    expect(queries()).toEqual([initialQuery])
    expect(Object.keys(lastQuery()!)).toEqual(Object.keys(initialQuery))
  })

  it('sends the filters exactly as typed, the department id as decimal text', async () => {
    const w = await show()
    await type(w, '接收手机号', ' 138 ')
    await type(w, '类型', '通知')
    await type(w, '内容', '验证码%_')
    await type(w, '来自手机号', '+86 10086')
    w.findComponent(NSelect).vm.$emit('update:value', 9007199254740991)
    await flushPromises()
    expect(queries()).toHaveLength(1)
    await click(w, '.search-btn')
    expect(lastQuery()).toEqual({
      pageSize: 10,
      pageNo: 1,
      tel: ' 138 ',
      sendTel: '+86 10086',
      type: '通知',
      content: '验证码%_',
      ownerId: '9007199254740991',
    })
  })

  it('a cleared department and cleared inputs send the empty text', async () => {
    const w = await show()
    const select = w.findComponent(NSelect)
    select.vm.$emit('update:value', 100)
    await type(w, '内容', 'x')
    await click(w, '.search-btn')
    expect(lastQuery()).toMatchObject({ ownerId: '100', content: 'x' })
    await answer(page([1]))
    select.vm.$emit('update:value', null)
    await field(w, '内容').findComponent({ name: 'Input' }).vm.$emit('update:value', null)
    await click(w, '.search-btn')
    expect(lastQuery()).toMatchObject({ ownerId: '', content: '' })
  })

  it('the department options follow the department lookup', async () => {
    const w = await show()
    expect(w.findComponent(NSelect).props('options')).toEqual([
      { label: '总部', value: 100 },
      { label: '分部', value: 9007199254740991 },
    ])
  })
})

describe('triggers', () => {
  it('search goes to page 1 with the filters of that moment', async () => {
    const w = await show(page([1], 95))
    const second = w.findAll('.n-pagination-item').find((item) => item.text() === '2')!
    await second.trigger('click')
    await flushPromises()
    expect(lastQuery()).toMatchObject({ pageNo: 2 })
    await answer(page([11], 95))
    await type(w, '接收手机号', '139')
    await click(w, '.search-btn')
    expect(lastQuery()).toMatchObject({ pageNo: 1, tel: '139' })
    expect(queries()).toHaveLength(3)
  })

  it('reset empties every filter, goes to page 1 and keeps the page size', async () => {
    const w = await show(page([1], 500))
    const pagination = w.findComponent(NPagination)
    pagination.vm.$emit('update:page-size', 50)
    await answer(page([1], 500))
    pagination.vm.$emit('update:page', 4)
    await answer(page([1], 500))
    await type(w, '接收手机号', '1')
    await type(w, '类型', '2')
    await type(w, '内容', '3')
    await type(w, '来自手机号', '4')
    w.findComponent(NSelect).vm.$emit('update:value', 100)
    await click(w, '.reset-btn')
    expect(lastQuery()).toEqual({ ...initialQuery, pageSize: 50 })
    for (const label of ['接收手机号', '类型', '内容', '来自手机号']) {
      expect((field(w, label).find('input').element as HTMLInputElement).value).toBe('')
    }
    expect(w.findComponent(NSelect).props('value')).toBeNull()
  })

  it('a new page size goes to page 1 with exactly one query', async () => {
    const w = await show(page([1], 500))
    w.findComponent(NPagination).vm.$emit('update:page', 7)
    await answer(page([1], 500))
    expect(lastQuery()).toMatchObject({ pageNo: 7, pageSize: 10 })
    w.findComponent(NPagination).vm.$emit('update:page-size', 100)
    await flushPromises()
    expect(queries()).toHaveLength(3)
    expect(lastQuery()).toMatchObject({ pageNo: 1, pageSize: 100 })
    expect(w.findComponent(NPagination).props('pageSizes')).toEqual([10, 20, 30, 50, 100])
  })

  it('typing, choosing a department and Enter do not query', async () => {
    const w = await show()
    await type(w, '接收手机号', '138')
    await field(w, '接收手机号').find('input').trigger('keyup', { key: 'Enter' })
    await field(w, '接收手机号').find('input').trigger('keydown', { key: 'Enter' })
    w.findComponent(NSelect).vm.$emit('update:value', 100)
    await flushPromises()
    expect(queries()).toHaveLength(1)
  })

  it('the hidden fifth filter still restricts the search', async () => {
    const w = await show()
    expect((field(w, '来自手机号').element as HTMLElement).style.display).toBe('none')
    await click(w, '.filter-toggle')
    await type(w, '来自手机号', '10086')
    await click(w, '.filter-toggle')
    expect((field(w, '来自手机号').element as HTMLElement).style.display).toBe('none')
    await click(w, '.search-btn')
    expect(lastQuery()).toMatchObject({ sendTel: '10086' })
  })
})

describe('answers', () => {
  it.each([
    ['查询过于频繁', '查询过于频繁'],
    ['', '查询失败'],
  ])('a failed query with msg %j shows %j and keeps rows and total', async (msg, shown) => {
    const w = await show(page([1, 2, 3], 42))
    await click(w, '.search-btn')
    await answer({ code: 500, data: null, msg })
    expect(errorAlert(w).text()).toBe(shown)
    expect(rowIds(w)).toEqual(['1', '2', '3'])
    expect(w.find('.total-text').text()).toBe('共 42 条')
    await click(w, '.search-btn')
    expect(errorAlert(w).exists()).toBe(false)
  })

  it('code 0 without data counts as a failure', async () => {
    const w = await show(page([5], 1))
    await click(w, '.search-btn')
    await answer({ code: 0, data: null, msg: '' })
    expect(errorAlert(w).text()).toBe('查询失败')
    expect(rowIds(w)).toEqual(['5'])
  })

  it('a rejected call ends loading and shows no error', async () => {
    const w = await show(page([5], 1))
    await click(w, '.search-btn')
    expect(w.find('.reset-btn').attributes('disabled')).toBeDefined()
    pending.shift()!.refuse('Command sms_list not found')
    await flushPromises()
    expect(errorAlert(w).exists()).toBe(false)
    expect(w.find('.reset-btn').attributes('disabled')).toBeUndefined()
    expect(rowIds(w)).toEqual(['5'])
  })

  it('the total reads 共 0 条 until the first success', async () => {
    const w = await show({ code: 401, data: null, msg: '账号未登录' })
    expect(w.find('.total-text').text()).toBe('共 0 条')
    expect(w.find('.data-page-title').text()).toBe('短信列表管理')
  })

  it('a new page shows each row with its own cells, whatever the page before held', async () => {
    const cells = (w: VueWrapper) =>
      w.findAll('tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
    const when = [1_700_000_000_000, 1_600_000_000_000, Number.NaN]
    const row = (id: number, content: string | null, at: number) => ({
      ...sms(id, content),
      sendTel: id === 2 ? '10690000' : null,
      createTime: at,
    })
    const w = await show({
      code: 0,
      data: { list: [row(1, '验证码为123456', when[0]), row(2, null, when[1])], total: 5 },
      msg: 'ok',
    })
    await click(w, '.search-btn')
    await answer({
      code: 0,
      data: {
        list: [row(3, null, when[1]), row(4, '无码', when[2]), row(5, '验证码 8765', when[0])],
        total: 5,
      },
      msg: 'ok',
    })
    const shown = (at: number) => new Date(at).toLocaleString('zh-CN')
    expect(cells(w)).toEqual([
      ['3', '13800000000', '-', '通知', '-', '-', shown(when[1])],
      ['4', '13800000000', '-', '通知', '-', '无码', 'Invalid Date'],
      ['5', '13800000000', '-', '通知', '8765', '验证码 8765', shown(when[0])],
    ])
    await click(w, '.search-btn')
    await answer({ code: 0, data: { list: [row(2, null, when[1])], total: 5 }, msg: 'ok' })
    expect(cells(w)).toEqual([['2', '13800000000', '10690000', '通知', '-', '-', shown(when[1])]])
  })

  it.each([
    ['a failed page change', { code: 429, data: null, msg: '操作过于频繁，请稍后再试' }],
    ['a rejected page change', null],
  ])('after %s the pagination shows the page and size whose rows are shown', async (_, failure) => {
    const w = await show(page([1], 300))
    const pagination = w.findComponent(NPagination)
    pagination.vm.$emit('update:page', 3)
    await answer(page([21], 300))
    for (const change of [
      () => pagination.vm.$emit('update:page', 4),
      () => pagination.vm.$emit('update:page-size', 50),
    ]) {
      change()
      await flushPromises()
      const call = pending.shift()!
      if (failure) call.answer(failure)
      else call.refuse('channel down')
      await flushPromises()
      expect(pagination.props('page')).toBe(3)
      expect(pagination.props('pageSize')).toBe(10)
      expect(rowIds(w)).toEqual(['21'])
    }
    // The next page is counted from the page shown.
    await w.findAll('.n-pagination-item').find((item) => item.text() === '4')!.trigger('click')
    expect(lastQuery()).toMatchObject({ pageNo: 4, pageSize: 10 })
  })

  it('seven quick page turns of which the last ones fail leave the pager on the rows shown', async () => {
    const w = await show(page([1], 300))
    const pagination = w.findComponent(NPagination)
    for (let next = 2; next <= 8; next++) pagination.vm.$emit('update:page', next)
    await flushPromises()
    const calls = pending.splice(0)
    expect(calls.map((c) => (c.args.query as { pageNo: number }).pageNo)).toEqual([2, 3, 4, 5, 6, 7, 8])
    // The last two are refused at once; the five before answer later, out of date by then.
    for (const call of calls.slice(5)) call.answer({ code: 429, data: null, msg: '操作过于频繁，请稍后再试' })
    await flushPromises()
    for (const [i, call] of calls.slice(0, 5).entries()) call.answer(page([(i + 2) * 10 + 1], 300))
    await flushPromises()
    expect(rowIds(w)).toEqual(['1'])
    expect(pagination.props('page')).toBe(1)
    expect(errorAlert(w).text()).toBe('操作过于频繁，请稍后再试')
  })

  it('an older answer arriving after a newer one is not shown', async () => {
    const w = await show(page([1], 300))
    const pagination = w.findComponent(NPagination)
    pagination.vm.$emit('update:page', 2)
    pagination.vm.$emit('update:page', 3)
    await flushPromises()
    const [second, third] = pending.splice(0)
    third.answer(page([31], 300))
    await flushPromises()
    expect(rowIds(w)).toEqual(['31'])
    expect(w.find('.reset-btn').attributes('disabled')).toBeUndefined()
    second.answer({ code: 500, data: null, msg: 'late' })
    await flushPromises()
    second.answer(page([21], 300))
    await flushPromises()
    expect(rowIds(w)).toEqual(['31'])
    expect(errorAlert(w).exists()).toBe(false)
  })
})

describe('verification codes', () => {
  it('shows the code, copies it on click without reaching the row, and reports refusal', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined)
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    const w = await show({
      code: 0,
      data: { list: [sms(1, '您的验证码为 4321。'), sms(2, '无码'), sms(3, null)], total: 3 },
      msg: 'ok',
    })
    const codes = w.findAll('.verify-code-copy')
    expect(codes.map((c) => c.text())).toEqual(['4321'])
    expect(codes[0].attributes('title')).toBe('点击复制')
    const rowClick = vi.fn()
    w.find('tbody tr').element.addEventListener('click', rowClick)
    await codes[0].trigger('click')
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('4321')
    expect(message.success).toHaveBeenCalledWith('已复制')
    expect(rowClick).not.toHaveBeenCalled()
    writeText.mockRejectedValue(new DOMException('denied', 'NotAllowedError'))
    await codes[0].trigger('click')
    await flushPromises()
    expect(message.error).toHaveBeenCalledWith('复制失败')
    vi.unstubAllGlobals()
  })
})

describe('new-message counter', () => {
  it('counts each new-sms, shows 99+ above 99, and any query sets it back to 0', async () => {
    const w = await show(page([1], 300))
    expect(badge(w).exists()).toBe(false)
    for (let i = 0; i < 5; i++) desktop.emit('new-sms')
    await flushPromises()
    expect(badgeText(w)).toBe('5')
    expect(queries()).toHaveLength(1)

    const triggers: [string, () => Promise<void>][] = [
      ['search', () => click(w, '.search-btn')],
      ['reset', () => click(w, '.reset-btn')],
      ['page', async () => w.findComponent(NPagination).vm.$emit('update:page', 2)],
      ['page size', async () => w.findComponent(NPagination).vm.$emit('update:page-size', 20)],
    ]
    for (const [, trigger] of triggers) {
      desktop.emit('new-sms')
      await flushPromises()
      expect(badge(w).exists()).toBe(true)
      await trigger()
      await answer(page([1], 300))
      expect(badge(w).exists()).toBe(false)
    }

    for (let i = 0; i < 100; i++) desktop.emit('new-sms')
    await flushPromises()
    expect(badgeText(w)).toBe('99+')
  })

  it('leaving the view stops the listener', async () => {
    const w = await show()
    expect(desktop.listenerCount('new-sms')).toBe(1)
    w.unmount()
    wrapper = null
    await flushPromises()
    expect(desktop.listenerCount('new-sms')).toBe(0)
    expect(desktop.unlisten).toHaveBeenCalledWith('new-sms')
  })

  it('leaving before the listener is registered stops it as soon as it is', async () => {
    let readNotice: (value: unknown) => void = () => {}
    desktop.answerCommands({
      sms_list: () => new Promise(() => {}),
      sms_get_notice: () => new Promise((r) => (readNotice = r)),
    })
    const w = mount(SmsListView)
    await flushPromises()
    w.unmount()
    readNotice({ code: 0, data: true, msg: 'ok' })
    await flushPromises()
    expect(desktop.listenerCount('new-sms')).toBe(0)
  })
})

describe('notice switch', () => {
  const switchOn = (w: VueWrapper) => w.find('.n-switch').classes().includes('n-switch--active')

  it.each([
    [{ code: 0, data: true, msg: 'ok' }, true],
    [{ code: 0, data: null, msg: 'ok' }, false],
    [{ code: 401, data: true, msg: '账号未登录' }, false],
  ])('the read answer %j sets the switch to %j', async (read, on) => {
    desktop.answerCommands({ sms_list: () => new Promise(() => {}), sms_get_notice: () => read })
    wrapper = mount(SmsListView)
    await flushPromises()
    expect(switchOn(wrapper)).toBe(on)
    expect(wrapper.find('.notice-toggle-label').text()).toBe('自动刷新')
  })

  it('a change sends the new position; a refused write leaves the switch as set', async () => {
    const w = await show()
    desktop.answerCommands({ sms_set_notice: () => Promise.reject('channel down') })
    await click(w, '.n-switch')
    expect(desktop.commandCalls('sms_set_notice')).toEqual([{ enabled: true }])
    expect(switchOn(w)).toBe(true)
  })

  it('a change made while the first read is under way is not undone by the read', async () => {
    let readNotice: (value: unknown) => void = () => {}
    desktop.answerCommands({
      sms_list: () => new Promise(() => {}),
      sms_get_notice: () => new Promise((r) => (readNotice = r)),
      sms_set_notice: () => ({ code: 0, data: null, msg: 'ok' }),
    })
    const w = (wrapper = mount(SmsListView))
    await flushPromises()
    await click(w, '.n-switch')
    readNotice({ code: 0, data: false, msg: 'ok' })
    await flushPromises()
    expect(switchOn(w)).toBe(true)
  })
})
