// The page's one theme store: the operator's choice (stored in local storage) and the effective
// dark flag, which follows the operating system in "system" mode while any component uses it.
import { computed, onMounted, onUnmounted, ref, type ComputedRef, type Ref } from 'vue'

export type ThemeMode = 'light' | 'dark' | 'system'

const STORAGE_KEY = 'tovi.theme'
const DARK_QUERY = '(prefers-color-scheme: dark)'

function readStoredMode(): ThemeMode {
  try {
    const stored = window.localStorage.getItem(STORAGE_KEY)
    if (stored === 'light' || stored === 'dark' || stored === 'system') return stored
  } catch {
    // Unreadable storage counts as no choice.
  }
  return 'system'
}

function readSystemDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches
  } catch {
    return false
  }
}

const mode = ref<ThemeMode>(readStoredMode())
const systemDark = ref(readSystemDark())
const isDark = computed(() =>
  mode.value === 'dark' ? true : mode.value === 'light' ? false : systemDark.value,
)
const modeLabel = computed(() =>
  mode.value === 'light' ? '浅色' : mode.value === 'dark' ? '深色' : '跟随系统',
)

let useCount = 0
let query: MediaQueryList | null = null
const onChange = () => {
  if (query) systemDark.value = query.matches
}

function attach(): void {
  useCount += 1
  if (useCount !== 1 || typeof window.matchMedia !== 'function') return
  query = window.matchMedia(DARK_QUERY)
  query.addEventListener('change', onChange)
}

function detach(): void {
  useCount = Math.max(0, useCount - 1)
  if (useCount === 0 && query) {
    query.removeEventListener('change', onChange)
    query = null
  }
}

function setMode(next: ThemeMode): void {
  mode.value = next
  try {
    window.localStorage.setItem(STORAGE_KEY, next)
  } catch {
    // The choice still holds for this page's life.
  }
}

export interface ThemeStore {
  mode: Ref<ThemeMode>
  isDark: ComputedRef<boolean>
  setMode: (next: ThemeMode) => void
  modeLabel: ComputedRef<string>
}

/** Call from a component's setup: the component counts as a user while it is mounted. */
export function useTheme(): ThemeStore {
  onMounted(attach)
  onUnmounted(detach)
  return { mode, isDark, setMode, modeLabel }
}
