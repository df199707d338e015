// The sign-in panel's floating bubbles, moved by the page itself a few times a second instead of
// by a CSS animation at the display's rate. Without a GPU every frame of the web view is drawn and
// handed over in full (about 10 ms of CPU for a frame of this window), so a 60 Hz animation of a
// few slow bubbles kept a core busy. The motion is the same: ease-in-out to 4 px right, 10 px up
// and -1.5 degrees halfway through each element's own cycle and back, after its own delay; only
// the sampling rate is lower. The largest step between two samples stays under a pixel.

export interface FloatingElement {
  element: HTMLElement | SVGElement
  delayMs: number
  cycleMs: number
}

// Samples per second: about 10 % of a core on a machine without a GPU, against 60-70 % at 60 Hz.
export const FLOAT_STEP_MS = 125

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)'

// CSS's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1): the progress at time fraction `x` (0..1).
export function easeInOut(x: number): number {
  if (x <= 0) return 0
  if (x >= 1) return 1
  const curve = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t
  // The curve's x is increasing in t: bisection finds the t of `x` to well below a pixel's worth.
  let low = 0
  let high = 1
  for (let i = 0; i < 30; i++) {
    const mid = (low + high) / 2
    if (curve(mid, 0.42, 0.58) < x) low = mid
    else high = mid
  }
  return curve((low + high) / 2, 0, 1)
}

// The transform of an element `elapsedMs` after the motion started: at rest before its delay,
// then out to the halfway pose and back within each cycle.
export function floatTransform(elapsedMs: number, delayMs: number, cycleMs: number): string {
  let u = 0
  if (elapsedMs >= delayMs && cycleMs > 0) {
    const phase = ((elapsedMs - delayMs) % cycleMs) / cycleMs
    u = phase < 0.5 ? easeInOut(phase * 2) : easeInOut((1 - phase) * 2)
  }
  const round = (v: number, digits: number) => Number(v.toFixed(digits))
  return `translate(${round(4 * u, 2)}px, ${round(-10 * u, 2)}px) rotate(${round(-1.5 * u, 3)}deg)`
}

// "1.5s" or "400ms" as milliseconds; anything else as 0.
export function cssTimeMs(text: string): number {
  const m = /^\s*(-?\d*\.?\d+)(ms|s)\s*$/.exec(text)
  if (!m) return 0
  return Number(m[1]) * (m[2] === 's' ? 1000 : 1)
}

// Moves `elements` until the returned function is called. Nothing moves while the system asks for
// reduced motion, and the samples stop while the page is hidden (the window in the tray).
export function startFloatMotion(elements: FloatingElement[], stepMs = FLOAT_STEP_MS): () => void {
  const start = performance.now()
  let timer: ReturnType<typeof setTimeout> | null = null
  let stopped = false
  const reduced = typeof window.matchMedia === 'function' ? window.matchMedia(REDUCED_MOTION) : null

  const still = () => reduced?.matches === true
  const hidden = () => document.visibilityState === 'hidden'

  function place(elapsed: number) {
    for (const { element, delayMs, cycleMs } of elements) {
      element.style.transform = still() ? '' : floatTransform(elapsed, delayMs, cycleMs)
    }
  }

  function step() {
    timer = null
    if (stopped || hidden()) return
    place(performance.now() - start)
    if (!still()) timer = setTimeout(step, stepMs)
  }

  function resume() {
    if (stopped) return
    if (timer !== null) clearTimeout(timer)
    timer = null
    step()
  }

  document.addEventListener('visibilitychange', resume)
  reduced?.addEventListener?.('change', resume)
  step()

  return () => {
    stopped = true
    if (timer !== null) clearTimeout(timer)
    timer = null
    document.removeEventListener('visibilitychange', resume)
    reduced?.removeEventListener?.('change', resume)
  }
}
