// Stand-in for the toast and dialog services: records what the page shows.
import { vi } from 'vitest'

export const toast = { content: '', destroy: vi.fn() }

export const message = {
  warning: vi.fn(),
  success: vi.fn(),
  error: vi.fn(),
  loading: vi.fn((content: string) => {
    toast.content = content
    return toast
  }),
}

export const dialog = { info: vi.fn(), success: vi.fn(), error: vi.fn(), warning: vi.fn() }

export function resetFeedback(): void {
  for (const fn of [...Object.values(message), ...Object.values(dialog), toast.destroy]) {
    fn.mockClear()
  }
  toast.content = ''
}
