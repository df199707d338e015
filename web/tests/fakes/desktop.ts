// Stand-in for src/desktop in page tests: every call is a spy the test scripts, and events are
// raised by the test through `emit`.
import { vi } from 'vitest'

type Handler = (event: { event: string; id: number; payload: unknown }) => void

const handlers = new Map<string, Set<Handler>>()

export const invoke = vi.fn()
export const check = vi.fn()
export const downloadAndInstall = vi.fn()
export const relaunch = vi.fn()
export const getVersion = vi.fn()
export const unlisten = vi.fn()

export const listen = vi.fn(async (event: string, handler: Handler) => {
  let set = handlers.get(event)
  if (!set) handlers.set(event, (set = new Set()))
  set.add(handler)
  return async () => {
    set.delete(handler)
    unlisten(event)
  }
})

export class Channel<T> {
  id = 1
  onmessage: (message: T) => void = () => {}
}

export function emit(event: string, payload: unknown = null): void {
  for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, id: 1, payload })
}

export function listenerCount(event: string): number {
  return handlers.get(event)?.size ?? 0
}

/** Fresh state for a test: no listeners, and calls that never settle until scripted. */
export function resetDesktop(): void {
  handlers.clear()
  for (const fn of [invoke, check, downloadAndInstall, relaunch, getVersion, unlisten]) {
    fn.mockReset()
  }
  invoke.mockImplementation(() => new Promise(() => {}))
  check.mockResolvedValue(null)
  downloadAndInstall.mockResolvedValue(undefined)
  relaunch.mockResolvedValue(undefined)
  getVersion.mockResolvedValue('0.1.6')
}

/** Scripts `invoke` by command name; unscripted commands never settle. */
export function answerCommands(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  invoke.mockImplementation((cmd: string, args: Record<string, unknown> = {}) => {
    const answer = answers[cmd]
    return answer ? Promise.resolve().then(() => answer(args)) : new Promise(() => {})
  })
}

export function commandCalls(cmd: string): Record<string, unknown>[] {
  return invoke.mock.calls.filter((c) => c[0] === cmd).map((c) => (c[1] ?? {}) as Record<string, unknown>)
}
