// Dev-only stand-in for src/desktop, swapped in by dev/preview.config.ts: a signed-in session with
// sample messages, so the page can be looked at and timed in a plain browser. Never in the client.
import type { DesktopEvent, DownloadEvent, InvokeArgs, Update, UnlistenFn } from '../src/desktop'

export type {
  DesktopEvent,
  DownloadEvent,
  InvokeArgs,
  Update,
  UpdateMetadata,
  UnlistenFn,
} from '../src/desktop'

const TOTAL = 1234
const contents = [
  '【优选商城】您的验证码为 482913，5分钟内有效，请勿泄露给他人。',
  '【快递驿站】您的包裹已到达驿站，请凭取件码 3-2-1108 取件。',
  '【云支付】验证码：6071，您正在进行支付验证，切勿告知他人。',
  '您本月话费账单已出，应缴 58.00 元，请及时缴纳。',
  '【某银行】验证码 209554，用于登录网银，10分钟内有效。',
  null,
]

function smsPage(query: Record<string, unknown>) {
  const size = Number(query.pageSize) || 10
  const page = Number(query.pageNo) || 1
  const first = (page - 1) * size
  const list = []
  for (let i = first; i < Math.min(first + size, TOTAL); i++) {
    list.push({
      id: TOTAL - i,
      tel: `1380013${String(8000 + (i % 2000)).padStart(4, '0')}`,
      sendTel: i % 9 === 4 ? null : `1069${String(10000 + ((i * 37) % 90000))}`,
      type: i % 3 === 0 ? '验证码' : '通知',
      content: contents[i % contents.length],
      createTime: Date.UTC(2025, 5, 1, 8, 0, 0) - i * 97_000,
      ownerId: 100 + (i % 3),
    })
  }
  return { code: 0, data: { list, total: TOTAL }, msg: 'ok' }
}

const ok = (data: unknown) => ({ code: 0, data, msg: 'ok' })

/** Set by the timing run: called right before an sms_list answer is handed to the page. */
export const hooks: { beforeListAnswer?: () => void } = {}

export async function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const answer = (() => {
    switch (cmd) {
      case 'sms_session':
        return ok(true)
      case 'sms_list':
        return smsPage((args.query ?? {}) as Record<string, unknown>)
      case 'sms_get_notice':
        return ok(false)
      case 'lookup_dict_data':
        return ok([])
      case 'lookup_dept_list':
        return ok([
          { id: 100, name: '总部', parentId: 0 },
          { id: 101, name: '华东运营', parentId: 100 },
          { id: 102, name: '华南运营', parentId: 100 },
        ])
      case 'plugin:app|version':
        return '0.1.6'
      case 'plugin:event|listen':
        return 1
      case 'plugin:updater|check':
        return null
      case 'plugin:secret|get_remembered_password':
        return null
      default:
        return ok(null)
    }
  })()
  await new Promise((resolve) => setTimeout(resolve, 0))
  if (cmd === 'sms_list') hooks.beforeListAnswer?.()
  return answer as T
}

export async function listen<T>(
  _event: string,
  _handler: (event: DesktopEvent<T>) => void,
): Promise<UnlistenFn> {
  return async () => {}
}

export class Channel<T> {
  readonly id = 1
  onmessage: (message: T) => void = () => {}
}

export const getVersion = () => invoke<string>('plugin:app|version')
export const check = async (): Promise<Update | null> => null
export const downloadAndInstall = async (_u: Update, _e?: (e: DownloadEvent) => void) => {}
export const relaunch = async () => {}
