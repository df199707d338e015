// A row's action buttons: the first n in the row, the rest in the "更多" popover, which stays in
// step with the entries while it is open.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Fragment, createCommentVNode, defineComponent, h, nextTick, ref } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { NButton, NPopover } from 'naive-ui'
import ActionButton from '../src/components/ActionButton.vue'

let wrapper: VueWrapper | null = null

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const button = (text: string, props: Record<string, unknown> = {}) =>
  h(NButton, { size: 'tiny', quaternary: true, ...props }, { default: () => text })

function show(n: number | undefined, items: () => unknown[], onRowClick = vi.fn()) {
  const Row = defineComponent({
    setup: () => () =>
      h('div', { class: 'row', onClick: onRowClick }, [
        h(ActionButton, n === undefined ? {} : { n }, { default: items }),
      ]),
  })
  wrapper = mount(Row, { attachTo: document.body })
  return wrapper
}

const rowTexts = (w: VueWrapper) =>
  w.findAll('.action-button .n-button, .action-button .action-button-more').map((b) => b.text())
const overflowTexts = () =>
  [...document.querySelectorAll('.action-button-overflow .n-button')].map((b) => b.textContent?.trim())

async function openMore(w: VueWrapper) {
  await w.find('.action-button-more').trigger('click')
  await flushPromises()
}

describe('ActionButton', () => {
  it('with n = 2 and seven items shows two in the row and five under "更多", in order', async () => {
    const texts = ['a', 'b', 'c', 'd', 'e', 'f', 'g']
    const w = show(2, () => texts.map((t) => button(t)))
    expect(rowTexts(w)).toEqual(['a', 'b', '更多'])
    expect(overflowTexts()).toEqual([])
    await openMore(w)
    expect(overflowTexts()).toEqual(['c', 'd', 'e', 'f', 'g'])
  })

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

  it('builds its popover on the first click on "更多" only; later clicks close and open it', async () => {
    const w = show(1, () => [button('a'), button('b')])
    expect(w.findComponent(NPopover).exists()).toBe(false)
    await openMore(w)
    expect(w.findComponent(NPopover).props('show')).toBe(true)
    await openMore(w)
    expect(w.findComponent(NPopover).props('show')).toBe(false)
    await openMore(w)
    expect(overflowTexts()).toEqual(['b'])
  })

  it('a click on "更多" does not reach the row', async () => {
    const onRowClick = vi.fn()
    const w = show(1, () => [button('a'), button('b')], onRowClick)
    await openMore(w)
    expect(overflowTexts()).toEqual(['b'])
    expect(onRowClick).not.toHaveBeenCalled()
  })

  it('an entry that changes while the popover is open changes there too', async () => {
    const busy = ref(false)
    const w = show(1, () => [button('a'), button('b', { loading: busy.value, class: 'b' })])
    await openMore(w)
    const loading = () => document.querySelector('.action-button-overflow .b')!.classList.contains('n-button--loading')
    expect(loading()).toBe(false)
    busy.value = true
    await nextTick()
    await flushPromises()
    expect(loading()).toBe(true)
  })
})
