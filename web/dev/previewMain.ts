// Dev-only entry of the preview page: ?theme=light|dark picks the stored theme before the page
// loads; window.__toviTiming(n) goes through n further pages and resolves with the apply times.
import { nextTick } from 'vue'
import { hooks } from './mockDesktop'

const params = new URLSearchParams(location.search)
const theme = params.get('theme')
if (theme) localStorage.setItem('tovi.theme', theme)

await import('../src/main')

declare global {
  interface Window {
    __toviTiming?: (n: number) => Promise<number[]>
  }
}

window.__toviTiming = timing

async function waitFor(test: () => boolean) {
  while (!test()) await new Promise((resolve) => setTimeout(resolve, 20))
}

const rowCount = () => document.querySelectorAll('.compact-table tbody tr').length

// Script time from handing an answer to the page until the table shows it: the answer's
// continuation, the view's state change and the framework's DOM patch all run as microtasks right
// after the answer, before the browser may render, so a microtask loop that watches the first row
// sees the end of that work without counting style, layout or paint of the frame.
async function timing(n: number): Promise<number[]> {
  await waitFor(() => rowCount() > 0)
  const firstId = () => document.querySelector('.compact-table tbody tr td')?.textContent
  const times: number[] = []
  for (let i = 0; i < n; i++) {
    const before = firstId()
    let done: Promise<number> | null = null
    hooks.beforeListAnswer = () => {
      const start = performance.now()
      performance.mark('sms-answer')
      done = (async () => {
        for (let hop = 0; hop < 1000 && firstId() === before; hop++) await Promise.resolve()
        performance.mark('sms-applied')
        return performance.now() - start
      })()
    }
    // Forward and back again, so any number of rounds stays within the sample's pages.
    const arrows = document.querySelectorAll<HTMLElement>('.n-pagination-item--button')
    arrows[i % 2 === 0 ? arrows.length - 1 : 0].click()
    await waitFor(() => done !== null)
    times.push(await done!)
    await nextTick()
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  hooks.beforeListAnswer = undefined
  return times
}
