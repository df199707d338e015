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
