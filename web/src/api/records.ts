// The records the list views read from command answers, as the core writes them (every key present,
// absent values as null).

export interface SmsItem {
  id: number
  tel: string | null
  sendTel: string | null
  type: string | null
  content: string | null
  createTime: number
  ownerId: number | null
}

export interface DictDataItem {
  dictType: string
  value: string
  label: string
  colorType: string
  cssClass: string | null
}

export interface DeptItem {
  id: number
  name: string
  parentId: number
}

/** One phone card; keys the record does not declare come along as further properties. */
export interface TelInfoItem {
  id: number
  tel: string | null
  iccid: string | null
  deviceStatus: string | null
  provider: string | null
  balance: number | null
  balanceTime: number | null
  remark: string | null
  status: number | null
  ownerId: number | null
  createTime: number | null
  [extra: string]: unknown
}

export interface TelTestExtend {
  isp: string | null
  prov: string | null
  city: string | null
  isp_name: string | null
  [extra: string]: unknown
}

export interface TelTestResult {
  code: number
  desc: string | null
  number: string | null
  extend: TelTestExtend | null
}
