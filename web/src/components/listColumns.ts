// The columns a list table shows: a header title, the row field or a render function, a fixed
// width, whether long text ends in an ellipsis, and whether the column stays at the right edge.
import type { VNodeChild } from 'vue'

export interface ListColumn<Row> {
  title: string
  /** The row field shown when there is no render function; also names the column. */
  key: string
  /** In pixels; a column without one takes the width left over. */
  width?: number
  /**
   * In pixels, for a column without a width: the least it is given. Below the sum of the widths
   * and floors the table keeps that width and scrolls sideways rather than squeezing it away.
   */
  minWidth?: number
  /** One line, cut with an ellipsis; the cell's own title attribute can carry the whole text. */
  ellipsis?: boolean
  /** Kept in view at the right edge when the table scrolls sideways. */
  fixed?: 'right'
  /** Plain text or elements; a component per cell costs far more than either. */
  render?: (row: Row, index: number) => VNodeChild
}

export type ListColumns<Row> = ListColumn<Row>[]

/**
 * The floor of a message text column: about sixteen characters of the tables' 12 px type, enough to
 * read a message's gist before its tooltip.
 */
export const MESSAGE_TEXT_MIN_WIDTH = 200
