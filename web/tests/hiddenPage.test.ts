// The page hidden in the tray: nothing left running that the engine would keep waking for.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { markHiddenPage } from '../src/motion/hiddenPage'

const pageCss = readFileSync(join(__dirname, '../src/style.css'), 'utf8')

let visibility: DocumentVisibilityState = 'visible'
let stop: (() => void) | null = null
const styles: HTMLStyleElement[] = []

function addStyle(text: string) {
  const style = document.createElement('style')
  style.textContent = text
  document.head.append(style)
  styles.push(style)
}

function show(state: DocumentVisibilityState) {
  visibility = state
  document.dispatchEvent(new Event('visibilitychange'))
}

beforeEach(() => {
  visibility = 'visible'
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
  addStyle(pageCss)
  // As the component toolkit styles a button and a spinner.
  addStyle('.fading { transition-property: background-color; transition-duration: .3s } .spinning { animation-name: spin; animation-duration: 1s; animation-iteration-count: infinite }')
  document.body.innerHTML = '<button class="fading">登录</button><i class="spinning"></i>'
})

afterEach(() => {
  stop?.()
  stop = null
  for (const style of styles.splice(0)) style.remove()
  document.documentElement.removeAttribute('data-page-hidden')
  document.body.innerHTML = ''
})

function motion() {
  const button = getComputedStyle(document.querySelector('.fading')!)
  const spinner = getComputedStyle(document.querySelector('.spinning')!)
  return { transition: button.transitionProperty, spinnerPaused: spinner.animationPlayState === 'paused' }
}

it.each([
  ['shown', [], { transition: 'background-color', spinnerPaused: false }],
  ['hidden', ['hidden'], { transition: 'none', spinnerPaused: true }],
  ['shown again', ['hidden', 'visible'], { transition: 'background-color', spinnerPaused: false }],
] as const)('%s: transitions and animations', (_, states, expected) => {
  stop = markHiddenPage()
  for (const state of states) show(state)
  expect(motion()).toEqual(expected)
})

it('a page started hidden is marked from the start', () => {
  visibility = 'hidden'
  stop = markHiddenPage()
  expect(motion()).toEqual({ transition: 'none', spinnerPaused: true })
})

it('stops following the visibility once stopped', () => {
  stop = markHiddenPage()
  stop()
  stop = null
  show('hidden')
  expect(motion().transition).toBe('background-color')
})
