// What the card list shows for a card's balance and for its status.
import { describe, expect, it } from 'vitest'
import { balanceText, statusTag } from '../src/telInfo/cardCells'
import type { DictDataItem } from '../src/api/records'

// A local time whose calendar date is known, wherever the tests run.
const JAN_5 = new Date(2024, 0, 5, 23, 30).getTime()
const DEC_31 = new Date(1999, 11, 31, 0, 5).getTime()

describe('balanceText', () => {
  it.each([
    [null, JAN_5, '未知'],
    [null, null, '未知'],
    [0, null, '未知'],
    [0, JAN_5, '0(上次查询时间：2024-01-05)'],
    [0, 0, '0(上次查询时间：-)'],
    [12.5, null, '12.5(上次查询时间：-)'],
    [12, DEC_31, '12(上次查询时间：1999-12-31)'],
    [100.1, JAN_5, '100.1(上次查询时间：2024-01-05)'],
    [-3.25, JAN_5, '-3.25(上次查询时间：2024-01-05)'],
    [0.1 + 0.2, JAN_5, '0.30000000000000004(上次查询时间：2024-01-05)'],
    [5, 8.64e15 + 1, '5(上次查询时间：-)'],
  ])('balance %j at %j reads %j', (balance, balanceTime, text) => {
    expect(balanceText({ balance, balanceTime })).toBe(text)
  })
})

describe('statusTag', () => {
  const entry = (value: string, label: string, colorType: string): DictDataItem => ({
    dictType: 'sms_phone_status',
    value,
    label,
    colorType,
    cssClass: null,
  })
  const dict = [
    entry('0', '正常', 'success'),
    entry('1', '停机', 'danger'),
    entry('2', '欠费', 'warning'),
    entry('3', '离线', 'info'),
    entry('4', '新卡', 'primary'),
    entry('5', '冻结', ''),
    entry('6', '注销', 'constructor'),
    entry('1', '重复', 'success'),
  ]

  it.each([
    [0, { text: '正常', type: 'success' }],
    [1, { text: '停机', type: 'error' }],
    [2, { text: '欠费', type: 'warning' }],
    [3, { text: '离线', type: 'info' }],
    [4, { text: '新卡', type: 'primary' }],
    [5, { text: '冻结', type: 'default' }],
    [6, { text: '注销', type: 'default' }],
    [9, { text: '9', type: 'default' }],
    [-1, { text: '-1', type: 'default' }],
    [null, { text: '-', type: 'default' }],
  ])('status %j gives %j', (status, tag) => {
    expect(statusTag(status, dict)).toEqual(tag)
  })

  it('without a dictionary every status shows as its number', () => {
    expect(statusTag(1, [])).toEqual({ text: '1', type: 'default' })
  })
})
