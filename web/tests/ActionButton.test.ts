// A row's action buttons in a list table: the first n in the row, the rest in the table's "更多"
// popover, which stays in step with the entries while open and goes when the rows are replaced.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Fragment, createCommentVNode, h, nextTick, ref } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { NButton, NPopover } from 'naive-ui'
import ActionButton, { KEEPS_MENU } from '../src/components/ActionButton.vue'
import ListDataTable from '../src/components/ListDataTable.vue'

interface Row {
  id: number
}

let wrapper: VueWrapper | null = null

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const button = (text: string, props: Record<string, unknown> = {}) =>
  h(NButton, { size: 'tiny', quaternary: true, ...props }, { default: () => text })

/** A table of `rows` whose action cell is an ActionButton (as given, or wrapped in a span). */
function show(
  n: number | undefined,
  items: (row: Row) => unknown[],
  { rows = [{ id: 1 }], wrapped = false, onRowClick = vi.fn() } = {},
) {
  wrapper = mount(ListDataTable, {
    attachTo: document.body,
    props: { columns: [{ title: 'ID', key: 'id' }], data: rows },
    slots: {
      'row-actions': ({ row }: { row: Row }) => {
        const actions = h(ActionButton, n === undefined ? {} : { n }, { default: () => items(row) })
        return wrapped ? h('span', { class: 'wrapped' }, [actions]) : actions
      },
    },
  } as never)
  wrapper.element.addEventListener('click', onRowClick)
  return wrapper
}

const rowTexts = (w: VueWrapper, index = 0) =>
  w
    .findAll('tbody tr')
    [index].findAll('.action-button .n-button, .action-button .action-button-more')
    .map((b) => b.text())
// The popover's entries while it is open (a closed one may linger until its leave transition).
const overflowTexts = () =>
  wrapper!.findComponent(NPopover).props('show')
    ? [...document.querySelectorAll('.action-button-overflow .n-button')].map((b) => b.textContent?.trim())
    : []

async function clickMore(w: VueWrapper, index = 0) {
  await w.findAll('.action-button-more')[index].trigger('click')
  await flushPromises()
}

describe('ActionButton', () => {
  it.each([[false], [true]])(
    'n = 2 and seven items: two in the row and five under "更多", in order (in a wrapper: %j)',
    async (wrapped) => {
      const texts = ['a', 'b', 'c', 'd', 'e', 'f', 'g']
      const w = show(2, () => texts.map((t) => button(t)), { wrapped })
      expect(rowTexts(w)).toEqual(['a', 'b', '更多'])
      expect(overflowTexts()).toEqual([])
      await clickMore(w)
      expect(overflowTexts()).toEqual(['c', 'd', 'e', 'f', 'g'])
    },
  )

  it.each([
    [undefined, 3],
    [2, 2],
  ])('with n = %j and %j items there is no "更多"', (n, count) => {
    const w = show(n, () => Array.from({ length: count }, (_, i) => button(`#${i}`)))
    expect(rowTexts(w)).toHaveLength(count)
    expect(w.find('.action-button-more').exists()).toBe(false)
  })

  it('counts loop output one by one and skips a condition that is off', () => {
    const w = show(3, () => [
      createCommentVNode('v-if', true),
      h(Fragment, [button('x'), createCommentVNode('v-if', true), button('y')]),
      button('z'),
      button('w'),
    ])
    expect(rowTexts(w)).toEqual(['x', 'y', 'z', '更多'])
  })

  it('"更多" opens its row\'s entries, closes on a second click, and does not reach the row', async () => {
    const onRowClick = vi.fn()
    const w = show(1, (row) => [button('a'), button(`b${row.id}`)], {
      rows: [{ id: 1 }, { id: 2 }],
      onRowClick,
    })
    await clickMore(w, 1)
    expect(overflowTexts()).toEqual(['b2'])
    await clickMore(w, 0)
    expect(overflowTexts()).toEqual(['b1'])
    await clickMore(w, 0)
    expect(overflowTexts()).toEqual([])
    expect(onRowClick).not.toHaveBeenCalled()
  })

  it('choosing an entry closes the popover, after its own click; an entry marked to keep it does not', async () => {
    const chosen = vi.fn()
    const w = show(1, () => [
      button('a'),
      button('b', { onClick: chosen }),
      button('c', { [KEEPS_MENU]: '' }),
    ])
    const entry = (text: string) =>
      [...document.querySelectorAll<HTMLElement>('.action-button-overflow .n-button')].find(
        (b) => b.textContent?.trim() === text,
      )!
    await clickMore(w)
    entry('c').click()
    await flushPromises()
    expect(overflowTexts()).toEqual(['b', 'c'])
    entry('b').click()
    await flushPromises()
    expect(chosen).toHaveBeenCalledTimes(1)
    expect(overflowTexts()).toEqual([])
  })

  it('an entry that changes while the popover is open changes there too', async () => {
    const busy = ref(false)
    const w = show(1, () => [button('a'), button('b', { loading: busy.value, class: 'b' })])
    await clickMore(w)
    const loading = () =>
      document.querySelector('.action-button-overflow .b')!.classList.contains('n-button--loading')
    expect(loading()).toBe(false)
    busy.value = true
    await nextTick()
    await flushPromises()
    expect(loading()).toBe(true)
  })

  it('the popover goes when the rows are replaced', async () => {
    const w = show(1, (row) => [button('a'), button(`b${row.id}`)])
    await clickMore(w)
    expect(overflowTexts()).toEqual(['b1'])
    await w.setProps({ data: [{ id: 1 }] })
    await flushPromises()
    expect(overflowTexts()).toEqual([])
  })

  it('draws the rows without a component per row', () => {
    const w = show(2, () => ['a', 'b', 'c'].map((t) => h('button', { class: 'plain' }, t)), {
      rows: [{ id: 1 }, { id: 2 }, { id: 3 }],
    })
    expect(w.findAllComponents(ActionButton)).toHaveLength(0)
    expect(w.findAll('.action-button')).toHaveLength(3)
    const cell = w.find('tbody tr td:last-child').element as HTMLElement
    expect([...cell.querySelectorAll<HTMLElement>('.action-button > *')].map((e) => e.textContent)).toEqual([
      'a',
      'b',
      '更多',
    ])
  })
})
