// The two core events the page subscribes to; both carry a null payload that handlers ignore.
import { listen, type UnlistenFn } from '../desktop'

export const onForceLogout = (handler: () => void): Promise<UnlistenFn> =>
  listen<null>('force-logout', () => handler())

export const onNewSms = (handler: () => void): Promise<UnlistenFn> =>
  listen<null>('new-sms', () => handler())
