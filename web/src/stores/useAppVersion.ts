// The running version as one shared text: queried once per page load, empty until (or unless) the
// query answers.
import { ref } from 'vue'
import { getVersion } from '../desktop'

const version = ref('')
let load: Promise<void> | null = null

function loadVersion(): Promise<void> {
  if (!load) {
    load = getVersion().then(
      (text) => {
        version.value = typeof text === 'string' ? text : ''
      },
      () => {
        version.value = ''
      },
    )
  }
  return load
}

export function useAppVersion() {
  return { version, loadVersion }
}
