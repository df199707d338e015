// The sixteen wrappers and the answer-reading rule.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as desktop from './fakes/desktop'
import * as api from '../src/api/commands'
import type { YudaoResp } from '../src/api/commands'
import { failureText, hasData, isSuccess } from '../src/api/answer'

vi.mock('../src/desktop', () => import('./fakes/desktop'))

beforeEach(() => {
  desktop.resetDesktop()
  desktop.invoke.mockResolvedValue({ code: 0, data: null, msg: 'ok' })
})

const smsQuery = { pageSize: 10, pageNo: 1, tel: '', sendTel: '', type: '', content: '', ownerId: '' }
const telQuery = { pageSize: 10, pageNo: 2, tel: '138', iccid: '', ownerId: '' }

const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['smsLogin', () => api.smsLogin('', ''), 'sms_login', { username: '', password: '' }],
  ['smsLogout', () => api.smsLogout(), 'sms_logout', {}],
  ['smsSession', () => api.smsSession(), 'sms_session', {}],
  ['smsList', () => api.smsList(smsQuery), 'sms_list', { query: smsQuery }],
  ['smsSetNotice', () => api.smsSetNotice(false), 'sms_set_notice', { enabled: false }],
  ['smsGetNotice', () => api.smsGetNotice(), 'sms_get_notice', {}],
  ['lookupDictData', () => api.lookupDictData('sms_phone_status'), 'lookup_dict_data', { dictType: 'sms_phone_status' }],
  ['lookupDeptList', () => api.lookupDeptList(), 'lookup_dept_list', {}],
  ['telInfoList', () => api.telInfoList(telQuery), 'tel_info_list', { query: telQuery }],
  ['telInfoDelete', () => api.telInfoDelete(5), 'tel_info_delete', { id: 5 }],
  ['telInfoCreate', () => api.telInfoCreate('1', '2', 'r', 0), 'tel_info_create', { tel: '1', iccid: '2', remark: 'r', balance: 0 }],
  ['telInfoUpdate', () => api.telInfoUpdate(3, '1', '2', 'r', 9), 'tel_info_update', { id: 3, tel: '1', iccid: '2', remark: 'r', balance: 9 }],
  ['telInfoBindQuery', () => api.telInfoBindQuery('1'), 'tel_info_bind_query', { tel: '1' }],
  ['telInfoBill', () => api.telInfoBill('1'), 'tel_info_bill', { tel: '1' }],
  ['telInfoBillSms', () => api.telInfoBillSms('1'), 'tel_info_bill_sms', { tel: '1' }],
  ['telInfoTest', () => api.telInfoTest('1'), 'tel_info_test', { tel: '1' }],
]

describe('command wrappers', () => {
  it.each(cases)('%s sends its command with exactly its argument keys', async (_name, call, cmd, args) => {
    await call()
    expect(desktop.invoke).toHaveBeenCalledTimes(1)
    const [sentCmd, sentArgs = {}] = desktop.invoke.mock.calls[0]
    expect(sentCmd).toBe(cmd)
    expect(sentArgs).toStrictEqual(args)
  })

  it('hands back the envelope and the rejection unchanged', async () => {
    const envelope = { code: 1002, data: null, msg: '登录失败，请检查账号密码' }
    desktop.invoke.mockResolvedValueOnce(envelope)
    await expect(api.smsLogin('a', 'b')).resolves.toBe(envelope)
    desktop.invoke.mockRejectedValueOnce('Command sms_login not found')
    await expect(api.smsLogin('a', 'b')).rejects.toBe('Command sms_login not found')
  })
})

describe('reading an answer', () => {
  it.each<[YudaoResp<unknown>, boolean, boolean]>([
    [{ code: 0, data: null, msg: 'ok' }, true, false],
    [{ code: 0, data: [], msg: 'ok' }, true, true],
    [{ code: 0, data: false, msg: 'ok' }, true, true],
    [{ code: 500, data: { x: 1 }, msg: '' }, false, false],
  ])('%j: success %s, data present %s', (resp, ok, data) => {
    expect(isSuccess(resp)).toBe(ok)
    expect(hasData(resp)).toBe(data)
  })

  it.each([
    ['', '查询失败', '查询失败'],
    ['账号未登录', '查询失败', '账号未登录'],
    [' ', '删除失败', ' '],
  ])('msg %j with fallback %j shows %j', (msg, fallback, shown) => {
    expect(failureText({ code: 1, data: null, msg }, fallback)).toBe(shown)
  })
})
