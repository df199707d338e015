// What the page imports to reach the desktop core: command calls, event subscriptions, the ordered
// progress channel, and the framework services the page uses (version, updater, process restart).
import {
  addEventHandler,
  registerChannel,
  removeEventHandler,
  send,
  unregisterChannel,
} from './transport'

export type InvokeArgs = Record<string, unknown>

export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return send<T>(cmd, args)
}

export interface DesktopEvent<T> {
  event: string
  id: number
  payload: T
}

export type UnlistenFn = () => Promise<void>

/**
 * Subscribes to a core event. Resolves once the core has registered the subscription; the stop
 * operation removes the page-side handler at once, then asks the core to drop its side.
 */
export async function listen<T>(
  event: string,
  handler: (event: DesktopEvent<T>) => void,
): Promise<UnlistenFn> {
  let eventId = 0
  const handlerId = addEventHandler(event, (e) =>
    handler({ event: e.event, id: eventId, payload: e.payload as T }),
  )
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, handler: handlerId })
  } catch (e) {
    removeEventHandler(event, handlerId)
    throw e
  }
  let stopped = false
  return async () => {
    if (stopped) return
    stopped = true
    removeEventHandler(event, handlerId)
    await invoke<void>('plugin:event|unlisten', { event, eventId })
  }
}

/** A progress channel: messages reach `onmessage` in the order the core sent them. */
export class Channel<T> {
  readonly id: number
  onmessage: (message: T) => void = () => {}
  #nextIndex = 0
  #early = new Map<number, T>()

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage
    this.id = registerChannel({ deliver: (index, message) => this.#deliver(index, message as T) })
  }

  #deliver(index: number, message: T): void {
    if (!Number.isInteger(index) || index < this.#nextIndex) return
    this.#early.set(index, message)
    while (this.#early.has(this.#nextIndex)) {
      const next = this.#early.get(this.#nextIndex) as T
      this.#early.delete(this.#nextIndex)
      this.#nextIndex++
      this.onmessage(next)
    }
  }

  /** Stops delivery; messages that arrive later are dropped. */
  close(): void {
    unregisterChannel(this.id)
    this.#early.clear()
  }

  // The core knows a channel by its number.
  toJSON(): number {
    return this.id
  }
}

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}

export interface UpdateMetadata {
  rid: number
  version: string
  currentVersion: string
  body?: string | null
  date?: string | null
  rawJson: unknown
}

export type Update = UpdateMetadata

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown }

/** Asks the update service; null when no newer release is offered. */
export async function check(): Promise<Update | null> {
  const found = await invoke<UpdateMetadata | null>('plugin:updater|check', {})
  return found ?? null
}

export async function downloadAndInstall(
  update: Update,
  onEvent?: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = new Channel<DownloadEvent>((message) => onEvent?.(message))
  await invoke<void>('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel })
}

export function relaunch(): Promise<void> {
  return invoke<void>('plugin:process|restart')
}
