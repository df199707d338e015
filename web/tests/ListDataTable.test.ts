// The list table: what a cell shows for each kind of render() output, the empty and loading states,
// the row-actions column, rows patched in place, and the table colours of each theme.
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, type VNodeChild } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { NConfigProvider, darkTheme } from 'naive-ui'
import ListDataTable from '../src/components/ListDataTable.vue'
import type { ListColumns } from '../src/components/listColumns'
import { useTheme } from '../src/stores/useTheme'

interface Item {
  id: number
  name: string | null
  note: string
}

const items: Item[] = [
  { id: 7, name: 'alpha', note: 'a long note that is cut with an ellipsis' },
  { id: 8, name: null, note: 'short' },
]

let wrapper: VueWrapper | null = null

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

function show(props: Record<string, unknown>, slots: Record<string, unknown> = {}) {
  wrapper = mount(ListDataTable, { props, slots } as never)
  return wrapper
}

const cellTexts = (w: VueWrapper) =>
  w.findAll('tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))

describe('cells', () => {
  it.each<[string, (row: Item) => VNodeChild, string[]]>([
    ['text', (row) => `#${row.id}`, ['#7', '#8']],
    ['a number', (row) => row.id * 2, ['14', '16']],
    ['an element', (row) => h('b', { class: 'mark' }, row.name ?? '-'), ['alpha', '-']],
    ['a list of elements', (row) => [h('i', 'x'), h('i', String(row.id))], ['x7', 'x8']],
    ['nothing', () => null, ['', '']],
    ['a boolean', () => false, ['', '']],
    [
      'a plain object',
      () => ({ id: 1 }) as unknown as VNodeChild,
      ['[object Object]', '[object Object]'],
    ],
  ])('render() giving %s shows it as the cell', (_, render, shown) => {
    const w = show({ columns: [{ title: 'Cell', key: 'cell', render }], data: items })
    expect(cellTexts(w).map((row) => row[0])).toEqual(shown)
  })

  it('shows the field named by key without render(), nothing for null, titles on top', () => {
    const w = show({
      columns: [
        { title: 'ID', key: 'id', width: 70 },
        { title: 'Name', key: 'name' },
      ],
      data: items,
    })
    expect(w.findAll('thead th').map((th) => th.text())).toEqual(['ID', 'Name'])
    expect(cellTexts(w)).toEqual([
      ['7', 'alpha'],
      ['8', ''],
    ])
    const widths = w.findAll('col').map((col) => col.attributes('style'))
    expect(widths).toEqual(['width: 70px;', undefined])
  })

  it('an ellipsis column cuts its one line and keeps the render output, title included', () => {
    const columns: ListColumns<Item> = [
      {
        title: 'Note',
        key: 'note',
        ellipsis: true,
        render: (row) => h('span', { title: row.note }, row.note),
      },
    ]
    const w = show({ columns, data: items })
    const cut = w.findAll('tbody td .list-table__ellipsis')
    expect(cut).toHaveLength(2)
    expect(cut[0].find('span[title]').attributes('title')).toBe(items[0].note)
    expect(cut[0].text()).toBe(items[0].note)
  })

  it('a cell whose text is cut carries the whole text as its title while the pointer is on it', async () => {
    const w = show({ columns: [{ title: 'Note', key: 'note' }], data: items })
    const [long, short] = w.findAll('tbody td')
    // The web view measures what the test environment cannot: the long note overflows its cell.
    for (const [cell, overflow] of [[long, 240], [short, 40]] as const) {
      Object.defineProperty(cell.element, 'scrollWidth', { configurable: true, value: overflow })
      Object.defineProperty(cell.element, 'clientWidth', { configurable: true, value: 100 })
    }
    await long.trigger('mouseover')
    await short.trigger('mouseover')
    expect(long.attributes('title')).toBe(items[0].note)
    expect(short.attributes('title')).toBeUndefined()

    // Once the text fits again (a wider window, a shorter text), the title goes.
    Object.defineProperty(long.element, 'scrollWidth', { configurable: true, value: 90 })
    await long.trigger('mouseover')
    expect(long.attributes('title')).toBeUndefined()
  })
})

describe('widths', () => {
  it.each<[string, string, ListColumns<Item>]>([
    [
      'a floored rest column keeps the fixed widths and its floor',
      'calc(400px + var(--list-table-frame, 0px))',
      [
        { title: 'ID', key: 'id', width: 70 },
        { title: 'Note', key: 'note', minWidth: 200 },
        { title: 'Name', key: 'name', width: 130 },
      ],
    ],
    [
      'a width wins over a floor',
      'calc(120px + var(--list-table-frame, 0px))',
      [
        { title: 'ID', key: 'id', width: 70, minWidth: 500 },
        { title: 'Note', key: 'note', minWidth: 50 },
      ],
    ],
    [
      'no floor: the rest column may shrink to nothing',
      '',
      [
        { title: 'ID', key: 'id', width: 70 },
        { title: 'Note', key: 'note' },
      ],
    ],
  ])('%s (the table at least %j wide)', (_, least, columns) => {
    const w = show({ columns, data: items })
    expect((w.find('table').element as HTMLElement).style.minWidth).toBe(least)
  })

  it('the fixed column draws the line on its left, the cell before it none', () => {
    const w = show(
      { columns: [{ title: 'ID', key: 'id' }, { title: 'Note', key: 'note' }], data: items },
      { 'row-actions': () => 'x' },
    )
    for (const row of [w.find('thead tr'), ...w.findAll('tbody tr')]) {
      const classes = row.findAll('th, td').map((cell) => cell.classes())
      expect(classes.map((c) => c.includes('list-table__before-fixed'))).toEqual([false, true, false])
      expect(classes.map((c) => c.includes('list-table__fixed-right'))).toEqual([false, false, true])
    }
  })
})

describe('states', () => {
  const columns: ListColumns<Item> = [{ title: 'ID', key: 'id' }]

  it('an empty page keeps the header and shows "No Data" instead of rows', () => {
    const w = show({ columns, data: [] })
    expect(w.findAll('thead th')).toHaveLength(1)
    expect(w.findAll('tbody tr')).toHaveLength(0)
    expect(w.find('.list-table__empty').text()).toBe('No Data')
  })

  it('loading dims the rows under a spinner, and the spinner goes with the loading', async () => {
    const w = show({ columns, data: items, loading: true })
    expect(w.classes()).toContain('list-table--loading')
    expect(w.find('.list-table__loading .n-spin').exists()).toBe(true)
    expect(w.findAll('tbody tr')).toHaveLength(2)
    await w.setProps({ loading: false })
    expect(w.classes()).not.toContain('list-table--loading')
    expect(w.find('.list-table__loading').exists()).toBe(false)
  })
})

describe('row actions', () => {
  it('become a last column at the right edge, rendered for each row', async () => {
    const clicked: number[] = []
    const w = show(
      { columns: [{ title: 'ID', key: 'id' }], data: items, actionWidth: 120 },
      {
        'row-actions': ({ row }: { row: Item }) =>
          h('button', { class: 'edit', onClick: () => clicked.push(row.id) }, `edit ${row.id}`),
      },
    )
    const heads = w.findAll('thead th')
    expect(heads.map((th) => th.text())).toEqual(['ID', '操作'])
    expect(heads[1].classes()).toContain('list-table__fixed-right')
    expect(w.findAll('col')[1].attributes('style')).toBe('width: 120px;')
    expect(cellTexts(w)).toEqual([
      ['7', 'edit 7'],
      ['8', 'edit 8'],
    ])
    await w.findAll('button.edit')[1].trigger('click')
    expect(clicked).toEqual([8])
  })

  it('without the slot there is no actions column', () => {
    const w = show({ columns: [{ title: 'ID', key: 'id' }], data: items })
    expect(w.findAll('thead th').map((th) => th.text())).toEqual(['ID'])
  })
})

describe('patching', () => {
  it('rows keyed by place are patched in place; rows keyed by id follow their id', async () => {
    const columns: ListColumns<Item> = [{ title: 'ID', key: 'id' }]
    const next: Item[] = [
      { id: 8, name: 'b', note: '' },
      { id: 9, name: 'c', note: '' },
    ]
    const place = (row: Item) => items.concat(next).indexOf(row) % 2
    const byPlace = show({ columns, data: items, rowKey: place })
    const placeRows = byPlace.findAll('tbody tr').map((tr) => tr.element)
    await byPlace.setProps({ data: next })
    expect(cellTexts(byPlace)).toEqual([['8'], ['9']])
    expect(byPlace.findAll('tbody tr').map((tr) => tr.element)).toEqual(placeRows)
    byPlace.unmount()

    const byId = show({ columns, data: items, rowKey: (row: Item) => row.id })
    const eight = byId.findAll('tbody tr')[1].element
    await byId.setProps({ data: next })
    expect(cellTexts(byId)).toEqual([['8'], ['9']])
    expect(byId.findAll('tbody tr')[0].element).toBe(eight)
  })
})

describe('theme', () => {
  it.each([
    ['light', '#f8fafb', 'rgba(26, 43, 60, 0.08)'],
    ['dark', '#243040', 'rgba(255, 255, 255, 0.08)'],
  ] as const)('the %s shell gives its header and border colours', async (mode, th, border) => {
    let theme: ReturnType<typeof useTheme> | null = null
    const Shell = defineComponent({
      setup() {
        theme = useTheme()
        theme.setMode(mode)
      },
      render: () =>
        h(NConfigProvider, { theme: mode === 'dark' ? darkTheme : null }, () =>
          h(ListDataTable, { columns: [{ title: 'ID', key: 'id' }], data: items }),
        ),
    })
    wrapper = mount(Shell)
    await nextTick()
    const style = (wrapper.find('.list-table').element as HTMLElement).style
    expect(style.getPropertyValue('--list-table-th-color')).toBe(th)
    expect(style.getPropertyValue('--list-table-border-color')).toBe(border)
    // The cells' own colour comes from the toolkit's theme.
    const cell = mode === 'dark' ? 'rgb(24, 24, 28)' : '#fff'
    expect(style.getPropertyValue('--list-table-td-color')).toBe(cell)
    theme!.setMode('system')
  })
})
