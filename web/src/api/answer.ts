// How every caller reads an answer envelope: success is code 0; a failure shows msg, or the
// caller's own fallback text when msg is empty.
import type { YudaoResp } from './commands'

export function isSuccess(resp: YudaoResp<unknown>): boolean {
  return resp.code === 0
}

/** Success with data present (not null or absent). */
export function hasData<T>(resp: YudaoResp<T>): resp is YudaoResp<T> & { data: T } {
  return resp.code === 0 && resp.data !== null && resp.data !== undefined
}

export function failureText(resp: YudaoResp<unknown>, fallback: string): string {
  return typeof resp.msg === 'string' && resp.msg !== '' ? resp.msg : fallback
}
