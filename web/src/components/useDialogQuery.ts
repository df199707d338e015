// The one query a card dialog runs per opening: the dialog shows at once under a spinner with its
// earlier result and error cleared, and only the newest opening's answer is applied, so a late
// answer never lands under another number (nor closes the dialog that now shows it).
import { ref } from 'vue'

export function useDialogQuery() {
  const shown = ref(false)
  const loading = ref(false)
  const errorText = ref('')
  let latest = 0

  /** Opens the dialog, runs `request` and hands its answer to `apply` unless a newer opening came. */
  async function run<T>(clear: () => void, request: () => Promise<T>, apply: (answer: T) => void) {
    const ticket = ++latest
    shown.value = true
    loading.value = true
    errorText.value = ''
    clear()
    try {
      const answer = await request()
      if (ticket === latest) apply(answer)
    } catch {
      // A broken command channel shows nothing.
    } finally {
      if (ticket === latest) loading.value = false
    }
  }

  return { shown, loading, errorText, run }
}
