// Dev-only: screenshots of the SMS list with 100 rows in both themes, and the time the page takes
// to apply a 100-row answer, in headless Chromium driven over its DevTools protocol.
// Usage (from web/): npx vite build --config dev/preview.config.ts
//   npx vite preview --config dev/preview.config.ts &   node --experimental-websocket dev/capture.mjs OUTDIR
import { spawn } from 'node:child_process'
import { mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const outDir = process.argv[2] ?? '.'
const base = process.env.PREVIEW_URL ?? 'http://127.0.0.1:4179/preview.html'
const port = 9333
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

const browser = spawn(
  'chromium',
  [
    '--headless=new',
    '--no-sandbox',
    '--disable-gpu',
    '--hide-scrollbars',
    `--remote-debugging-port=${port}`,
    `--user-data-dir=${mkdtempSync(join(tmpdir(), 'tovi-chromium-'))}`,
    'about:blank',
  ],
  { stdio: 'ignore' },
)

async function pageSocketUrl() {
  for (let i = 0; i < 100; i++) {
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()
      const page = targets.find((t) => t.type === 'page')
      if (page) return page.webSocketDebuggerUrl
    } catch {
      // Not listening yet.
    }
    await sleep(100)
  }
  throw new Error('Chromium did not start')
}

const socket = new WebSocket(await pageSocketUrl())
await new Promise((resolve) => socket.addEventListener('open', resolve, { once: true }))
let nextId = 0
const waiting = new Map()
socket.addEventListener('message', (event) => {
  const message = JSON.parse(event.data)
  if (message.id && waiting.has(message.id)) {
    waiting.get(message.id)(message)
    waiting.delete(message.id)
  }
})
function send(method, params = {}) {
  const id = ++nextId
  socket.send(JSON.stringify({ id, method, params }))
  return new Promise((resolve, reject) =>
    waiting.set(id, (m) => (m.error ? reject(new Error(m.error.message)) : resolve(m.result))),
  )
}
async function evaluate(expression) {
  const { result, exceptionDetails } = await send('Runtime.evaluate', {
    expression,
    awaitPromise: true,
    returnByValue: true,
  })
  if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? 'script failed')
  return result.value
}
async function until(expression, what) {
  for (let i = 0; i < 200; i++) {
    if (await evaluate(expression)) return
    await sleep(50)
  }
  throw new Error(`timed out waiting for ${what}`)
}

const rows = `document.querySelectorAll('.compact-table tbody tr').length`

async function showHundredRows(theme) {
  await send('Page.navigate', { url: `${base}?theme=${theme}` })
  await until(`${rows} > 0`, 'the first page')
  await evaluate(`document.querySelector('.n-pagination .n-base-selection').click()`)
  await until(`document.querySelectorAll('.n-base-select-option').length > 0`, 'the size menu')
  await evaluate(`[...document.querySelectorAll('.n-base-select-option')]
    .find((o) => o.textContent.trim().startsWith('100'))
    .click()`)
  await until(`${rows} === 100`, '100 rows')
  await sleep(400)
}

try {
  await send('Page.enable')
  await send('Runtime.enable')
  await send('Emulation.setDeviceMetricsOverride', {
    width: 1280,
    height: 800,
    deviceScaleFactor: 1,
    mobile: false,
  })
  for (const theme of ['light', 'dark']) {
    await showHundredRows(theme)
    if (process.env.SKIP_SHOTS) continue
    const { data } = await send('Page.captureScreenshot', { format: 'png' })
    const file = join(outDir, `sms-list-100-${theme}.png`)
    writeFileSync(file, Buffer.from(data, 'base64'))
    console.log(`wrote ${file}`)
  }
  const times = await evaluate(`window.__toviTiming(${Number(process.env.ROUNDS ?? 20)})`)
  const sorted = [...times].sort((a, b) => a - b)
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
  console.log(
    `apply a 100-row answer (headless Chromium, ${times.length} pages): ` +
      `median ${at(0.5).toFixed(2)} ms, p90 ${at(0.9).toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms`,
  )
} finally {
  socket.close()
  browser.kill()
}
