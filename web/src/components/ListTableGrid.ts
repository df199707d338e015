// The rows of a list table (or its empty state under the header) as one plain <table>, written as
// a render function: a cell is a <td> holding text or the column's render() output, never a
// component of its own, so a 100-row page is a few hundred elements to patch rather than a few
// hundred components to update.
import {
  defineComponent,
  h,
  isVNode,
  type PropType,
  type VNode,
  type VNodeArrayChildren,
} from 'vue'
import type { ListColumn } from './listColumns'
import { inlineActionButton, type OverflowPopover } from './ActionButton.vue'

// Typed per row by ListDataTable, which is the one place that uses this grid.
type AnyRow = any

// A row's ActionButton is drawn in place (see ActionButton): a component per row is what a page of
// 100 rows cannot afford.
function inPlace(node: VNode, popover: OverflowPopover | null): VNode {
  return inlineActionButton(node, popover) ?? node
}

// What a cell may hold, normalised for h(): text, elements, or nothing. A stray boolean or a
// plain object from the row shows as nothing or as its text, never as a broken cell.
function cellChildren(value: unknown, popover: OverflowPopover | null): string | VNodeArrayChildren | undefined {
  if (value === null || value === undefined || typeof value === 'boolean') return undefined
  if (typeof value === 'string') return value
  if (typeof value === 'number' || typeof value === 'bigint') return String(value)
  if (Array.isArray(value)) return value.map((v) => (isVNode(v) ? inPlace(v, popover) : v)) as VNodeArrayChildren
  if (isVNode(value)) return [inPlace(value, popover)]
  return String(value)
}

const ELLIPSIS_CLASS = 'list-table__ellipsis'
const FIXED_RIGHT_CLASS = 'list-table__fixed-right'
const BEFORE_FIXED_CLASS = 'list-table__before-fixed'

export default defineComponent({
  name: 'ListTableGrid',
  props: {
    columns: { type: Array as PropType<ListColumn<AnyRow>[]>, required: true },
    data: { type: Array as PropType<AnyRow[]>, required: true },
    rowKey: { type: Function as PropType<(row: AnyRow) => string | number>, default: undefined },
    /** The table's popover for the rows' "更多". */
    popover: { type: Object as PropType<OverflowPopover>, default: null },
  },
  setup(props, { slots }) {
    return () => {
      const { columns, data, rowKey, popover } = props
      // The fixed column draws the line on its left itself, so that the line stays with it while
      // other cells scroll under it; the cell before it then draws none.
      const cellClass = columns.map((column, place) =>
        column.fixed === 'right'
          ? FIXED_RIGHT_CLASS
          : columns[place + 1]?.fixed === 'right'
            ? BEFORE_FIXED_CLASS
            : undefined,
      )

      const cols = columns.map((column) =>
        h('col', column.width === undefined ? null : { style: { width: `${column.width}px` } }),
      )
      const heads = columns.map((column, place) =>
        h('th', cellClass[place] === undefined ? null : { class: cellClass[place] }, column.title),
      )

      const rows: VNode[] = new Array(data.length)
      for (let index = 0; index < data.length; index++) {
        const row = data[index]
        const cells: VNode[] = new Array(columns.length)
        for (let place = 0; place < columns.length; place++) {
          const column = columns[place]
          const content = cellChildren(column.render ? column.render(row, index) : row[column.key], popover)
          const props = cellClass[place] === undefined ? null : { class: cellClass[place] }
          cells[place] = column.ellipsis
            ? h('td', props, [h('span', { class: ELLIPSIS_CLASS }, content)])
            : h('td', props, content)
        }
        rows[index] = h('tr', { key: rowKey ? rowKey(row) : index }, cells)
      }

      // The empty state sits inside the table's frame, under the header, as one full-width cell.
      const body =
        rows.length > 0
          ? h('tbody', rows)
          : h('tfoot', [
              h('tr', [
                h('td', { class: 'list-table__empty', colspan: columns.length }, slots.empty?.()),
              ]),
            ])
      // Fixed layout hands the rest of the width to the columns without one, down to nothing; the
      // table's least width (columns and frame) keeps their floors, and the scrolling area around
      // it scrolls instead.
      const least = columns.reduce((sum, column) => sum + (column.width ?? column.minWidth ?? 0), 0)
      const floored = columns.some((column) => column.width === undefined && column.minWidth !== undefined)
      const style = floored ? { minWidth: `calc(${least}px + var(--list-table-frame, 0px))` } : undefined
      return h('table', { class: 'list-table__table', style }, [
        h('colgroup', cols),
        h('thead', [h('tr', heads)]),
        body,
      ])
    }
  },
})
