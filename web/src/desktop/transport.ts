// The page's end of the bridge to the native core. The bridge script lives in an isolated script
// world, so the two sides only meet through CustomEvents on window whose detail is a JSON string:
// "tovi:invoke" goes out, "tovi:reply", "tovi:event" and "tovi:channel" come back.

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void }
type EventHandler = (event: { event: string; payload: unknown }) => void

export interface ChannelSink {
  deliver(index: number, message: unknown): void
}

let nextCallId = 1
let nextHandlerId = 1
let nextChannelId = 1
const pendingCalls = new Map<number, Pending>()
const eventHandlers = new Map<string, Map<number, EventHandler>>()
const channels = new Map<number, ChannelSink>()
let installed = false

function parseDetail(event: Event): Record<string, unknown> | null {
  const detail = (event as CustomEvent).detail
  if (typeof detail !== 'string') return null
  try {
    const value: unknown = JSON.parse(detail)
    return value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : null
  } catch {
    return null
  }
}

function onReply(event: Event): void {
  const reply = parseDetail(event)
  if (!reply || typeof reply.id !== 'number') return
  const pending = pendingCalls.get(reply.id)
  if (!pending) return
  pendingCalls.delete(reply.id)
  if (reply.ok === true) pending.resolve(reply.value)
  else pending.reject(typeof reply.error === 'string' ? reply.error : 'Command failed')
}

function onEvent(event: Event): void {
  const message = parseDetail(event)
  if (!message || typeof message.event !== 'string') return
  const handlers = eventHandlers.get(message.event)
  if (!handlers) return
  const delivered = { event: message.event, payload: message.payload ?? null }
  // A handler may stop another subscription of the same name; that one must not see this event.
  for (const [id, handler] of [...handlers]) {
    if (handlers.has(id)) handler(delivered)
  }
}

function onChannel(event: Event): void {
  const message = parseDetail(event)
  if (!message || typeof message.id !== 'number' || typeof message.index !== 'number') return
  channels.get(message.id)?.deliver(message.index, message.message)
}

function install(): void {
  if (installed) return
  installed = true
  window.addEventListener('tovi:reply', onReply)
  window.addEventListener('tovi:event', onEvent)
  window.addEventListener('tovi:channel', onChannel)
}

/** Sends one command call; resolves with the core's value, rejects with its error text. */
export function send<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  install()
  const id = nextCallId++
  let detail: string
  try {
    detail = JSON.stringify({ id, cmd, args })
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e))
  }
  return new Promise<T>((resolve, reject) => {
    pendingCalls.set(id, { resolve: resolve as (value: unknown) => void, reject })
    window.dispatchEvent(new CustomEvent('tovi:invoke', { detail }))
  })
}

export function addEventHandler(event: string, handler: EventHandler): number {
  install()
  const id = nextHandlerId++
  let handlers = eventHandlers.get(event)
  if (!handlers) {
    handlers = new Map()
    eventHandlers.set(event, handlers)
  }
  handlers.set(id, handler)
  return id
}

export function removeEventHandler(event: string, id: number): void {
  const handlers = eventHandlers.get(event)
  if (!handlers) return
  handlers.delete(id)
  if (handlers.size === 0) eventHandlers.delete(event)
}

export function registerChannel(sink: ChannelSink): number {
  install()
  const id = nextChannelId++
  channels.set(id, sink)
  return id
}

export function unregisterChannel(id: number): void {
  channels.delete(id)
}
