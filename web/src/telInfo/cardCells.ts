// What the card list shows for a card's balance and status: the balance with the date of its last
// query, and the status as a tag labelled and coloured from the status dictionary.
import type { DictDataItem, TelInfoItem } from '../api/records'

export type TagType = 'default' | 'primary' | 'info' | 'success' | 'warning' | 'error'

// A Map, so that a colour named like an object property ("constructor") is just unknown.
const TAG_TYPES = new Map<string, TagType>([
  ['primary', 'primary'],
  ['info', 'info'],
  ['success', 'success'],
  ['warning', 'warning'],
  ['danger', 'error'],
])

const pad2 = (value: number) => String(value).padStart(2, '0')

/** The local calendar date of a time in milliseconds, as year-MM-DD; "-" for none or 0. */
export function balanceDate(time: number | null | undefined): string {
  if (time === null || time === undefined || time === 0) return '-'
  const date = new Date(time)
  if (Number.isNaN(date.getTime())) return '-'
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`
}

export function balanceText(card: Pick<TelInfoItem, 'balance' | 'balanceTime'>): string {
  const { balance, balanceTime } = card
  if (balance === null || balance === undefined) return '未知'
  if (balance === 0 && (balanceTime === null || balanceTime === undefined)) return '未知'
  return `${String(balance)}(上次查询时间：${balanceDate(balanceTime)})`
}

export interface StatusTag {
  text: string
  type: TagType
}

export function statusTag(status: number | null | undefined, dict: readonly DictDataItem[]): StatusTag {
  if (status === null || status === undefined) return { text: '-', type: 'default' }
  const value = String(status)
  const entry = dict.find((item) => item.value === value)
  if (!entry) return { text: value, type: 'default' }
  return { text: entry.label, type: TAG_TYPES.get(entry.colorType) ?? 'default' }
}
