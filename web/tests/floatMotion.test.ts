// The sign-in panel's floating motion: the curve, the pose at each moment of a cycle, and the
// sampling (its rate, reduced motion, a hidden page, stopping).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cssTimeMs, easeInOut, floatTransform, startFloatMotion } from '../src/motion/floatMotion'

describe('easeInOut', () => {
  it.each([
    [0, 0],
    [0.1, 0.0197],
    [0.25, 0.1292],
    [0.5, 0.5],
    [0.75, 0.8708],
    [1, 1],
    [-1, 0],
    [2, 1],
  ])('at %s is %s', (x, y) => {
    expect(easeInOut(x)).toBeCloseTo(y, 4)
  })
})

describe('floatTransform', () => {
  const REST = 'translate(0px, 0px) rotate(0deg)'
  const HALFWAY = 'translate(4px, -10px) rotate(-1.5deg)'
  it.each([
    ['before its delay', 500, REST],
    ['at its delay', 600, REST],
    ['a quarter into the cycle', 600 + 1100, 'translate(2px, -5px) rotate(-0.75deg)'],
    ['halfway', 600 + 2200, HALFWAY],
    ['at the end of the cycle', 600 + 4400, REST],
    ['halfway through a later cycle', 600 + 3 * 4400 + 2200, HALFWAY],
  ])('%s', (_, elapsed, transform) => {
    expect(floatTransform(elapsed, 600, 4400)).toBe(transform)
  })

  it('moves less than a pixel between two samples of the shortest cycle', () => {
    const y = (t: number) => Number(/, (-?[\d.]+)px/.exec(floatTransform(t, 0, 4400))![1])
    let largest = 0
    for (let t = 0; t < 4400; t += 5) largest = Math.max(largest, Math.abs(y(t + 125) - y(t)))
    expect(largest).toBeLessThan(1)
  })
})

it.each([
  ['1.5s', 1500],
  ['0s', 0],
  ['400ms', 400],
  ['.6s', 600],
  ['', 0],
  ['fast', 0],
])('cssTimeMs(%j) is %s', (text, ms) => {
  expect(cssTimeMs(text)).toBe(ms)
})

describe('startFloatMotion', () => {
  let reduced = false
  const mediaListeners = new Set<() => void>()
  let visibility: DocumentVisibilityState = 'visible'

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] })
    reduced = false
    mediaListeners.clear()
    visibility = 'visible'
    vi.stubGlobal('matchMedia', (query: string) => ({
      get matches() {
        return query === '(prefers-reduced-motion: reduce)' && reduced
      },
      addEventListener: (_: string, fn: () => void) => mediaListeners.add(fn),
      removeEventListener: (_: string, fn: () => void) => mediaListeners.delete(fn),
    }))
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
  })

  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
  })

  const element = () => document.createElement('span')
  const setVisibility = (state: DocumentVisibilityState) => {
    visibility = state
    document.dispatchEvent(new Event('visibilitychange'))
  }

  it('places each element at once and then once per step, until stopped', () => {
    const a = element()
    const b = element()
    const stop = startFloatMotion(
      [
        { element: a, delayMs: 0, cycleMs: 4000 },
        { element: b, delayMs: 1000, cycleMs: 4000 },
      ],
      100,
    )
    expect(a.style.transform).toBe('translate(0px, 0px) rotate(0deg)')
    vi.advanceTimersByTime(2000)
    expect(a.style.transform).toBe('translate(4px, -10px) rotate(-1.5deg)')
    expect(b.style.transform).toBe('translate(2px, -5px) rotate(-0.75deg)')
    expect(vi.getTimerCount()).toBe(1)

    stop()
    const last = a.style.transform
    vi.advanceTimersByTime(1000)
    expect(a.style.transform).toBe(last)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('takes no samples while the page is hidden and picks up the cycle when it is shown', () => {
    const a = element()
    const stop = startFloatMotion([{ element: a, delayMs: 0, cycleMs: 4000 }], 100)
    setVisibility('hidden')
    vi.advanceTimersByTime(500)
    expect(vi.getTimerCount()).toBe(0)
    const whileHidden = a.style.transform
    vi.advanceTimersByTime(1500)
    expect(a.style.transform).toBe(whileHidden)

    setVisibility('visible')
    expect(a.style.transform).toBe('translate(4px, -10px) rotate(-1.5deg)')
    expect(vi.getTimerCount()).toBe(1)
    stop()
  })

  it('keeps everything at rest while reduced motion is asked for', () => {
    reduced = true
    const a = element()
    const stop = startFloatMotion([{ element: a, delayMs: 0, cycleMs: 4000 }], 100)
    vi.advanceTimersByTime(2000)
    expect(a.style.transform).toBe('')
    expect(vi.getTimerCount()).toBe(0)

    reduced = false
    for (const listener of [...mediaListeners]) listener()
    expect(a.style.transform).toBe('translate(4px, -10px) rotate(-1.5deg)')
    stop()
    expect(mediaListeners.size).toBe(0)
  })
})
