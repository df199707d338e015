// Command calls the test answers one by one: each call waits until the test answers or refuses it.
import * as desktop from './desktop'

export interface Pending {
  args: Record<string, unknown>
  answer: (value: unknown) => void
  refuse: (reason: unknown) => void
}

/**
 * Scripts the named commands to wait for the test; `fixed` answers others at once. Returns the
 * waiting calls per command, oldest first.
 */
export function holdCommands(
  names: string[],
  fixed: Record<string, (args: Record<string, unknown>) => unknown> = {},
): Record<string, Pending[]> {
  const waiting: Record<string, Pending[]> = Object.fromEntries(names.map((name) => [name, []]))
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = { ...fixed }
  for (const name of names) {
    answers[name] = (args) => new Promise((answer, refuse) => waiting[name].push({ args, answer, refuse }))
  }
  desktop.answerCommands(answers)
  return waiting
}

export const ok = (data: unknown) => ({ code: 0, data, msg: 'ok' })
export const failed = (msg: string, code = -1) => ({ code, data: null, msg })
