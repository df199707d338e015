// One thin wrapper per core command: positional arguments in, the command's answer envelope out.
import { invoke } from '../desktop'

/** The answer envelope of every application command. */
export interface YudaoResp<T = unknown> {
  code: number
  data: T | null
  msg: string
}

export interface PageResult<T> {
  list: T[]
  total: number
}

export interface SmsListQuery {
  pageSize: number
  pageNo: number
  tel: string
  sendTel: string
  type: string
  content: string
  ownerId: string
}

export interface TelInfoListQuery {
  pageSize: number
  pageNo: number
  tel: string
  iccid: string
  ownerId: string
}

type Row = Record<string, unknown>

export const smsLogin = (username: string, password: string) =>
  invoke<YudaoResp>('sms_login', { username, password })
export const smsLogout = () => invoke<YudaoResp>('sms_logout')
export const smsSession = () => invoke<YudaoResp<boolean>>('sms_session')
export const smsList = (query: SmsListQuery) =>
  invoke<YudaoResp<PageResult<Row>>>('sms_list', { query })
export const smsSetNotice = (enabled: boolean) =>
  invoke<YudaoResp>('sms_set_notice', { enabled })
export const smsGetNotice = () => invoke<YudaoResp<boolean>>('sms_get_notice')
export const lookupDictData = (dictType: string) =>
  invoke<YudaoResp<Row[]>>('lookup_dict_data', { dictType })
export const lookupDeptList = () => invoke<YudaoResp<Row[]>>('lookup_dept_list')
export const telInfoList = (query: TelInfoListQuery) =>
  invoke<YudaoResp<PageResult<Row>>>('tel_info_list', { query })
export const telInfoDelete = (id: number) => invoke<YudaoResp>('tel_info_delete', { id })
export const telInfoCreate = (tel: string, iccid: string, remark: string, balance: number) =>
  invoke<YudaoResp>('tel_info_create', { tel, iccid, remark, balance })
export const telInfoUpdate = (
  id: number,
  tel: string,
  iccid: string,
  remark: string,
  balance: number,
) => invoke<YudaoResp>('tel_info_update', { id, tel, iccid, remark, balance })
export const telInfoBindQuery = (tel: string) =>
  invoke<YudaoResp<unknown>>('tel_info_bind_query', { tel })
export const telInfoBill = (tel: string) => invoke<YudaoResp<unknown>>('tel_info_bill', { tel })
export const telInfoBillSms = (tel: string) =>
  invoke<YudaoResp<string>>('tel_info_bill_sms', { tel })
export const telInfoTest = (tel: string) => invoke<YudaoResp<unknown>>('tel_info_test', { tel })
