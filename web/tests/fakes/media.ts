// A controllable "(prefers-color-scheme: dark)" for the theme store.
import { vi } from 'vitest'

export interface FakeMedia {
  dark: boolean
  listeners: Set<() => void>
  setDark(dark: boolean): void
}

export function installFakeMedia(dark: boolean): FakeMedia {
  const media: FakeMedia = {
    dark,
    listeners: new Set(),
    setDark(next) {
      media.dark = next
      for (const listener of [...media.listeners]) listener()
    },
  }
  vi.stubGlobal('matchMedia', (query: string) => ({
    get matches() {
      return query === '(prefers-color-scheme: dark)' && media.dark
    },
    media: query,
    addEventListener: (_type: string, fn: () => void) => media.listeners.add(fn),
    removeEventListener: (_type: string, fn: () => void) => media.listeners.delete(fn),
  }))
  return media
}
