// The two lookup lists the list views share for the page's whole life: the phone-card status
// dictionary and the department list. Only a successful load replaces a list; nothing clears them.
import { shallowRef } from 'vue'
import { lookupDeptList, lookupDictData } from '../api/commands'
import { hasData } from '../api/answer'
import type { DeptItem, DictDataItem } from '../api/records'

export const STATUS_DICT_TYPE = 'sms_phone_status'

const statusDict = shallowRef<DictDataItem[]>([])
const deptList = shallowRef<DeptItem[]>([])

/**
 * Starts both lookups at once and applies each successful answer. A rejected call leaves both
 * lists alone and rejects, so a half-broken channel never shows a mixed state.
 */
async function loadLookups(): Promise<void> {
  const [dict, depts] = await Promise.all([lookupDictData(STATUS_DICT_TYPE), lookupDeptList()])
  if (hasData(dict) && Array.isArray(dict.data)) statusDict.value = dict.data as unknown as DictDataItem[]
  if (hasData(depts) && Array.isArray(depts.data)) deptList.value = depts.data as unknown as DeptItem[]
}

export function useLookups() {
  return { statusDict, deptList, loadLookups }
}
