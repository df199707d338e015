// The theme switch: its tooltip, which steps aside while the menu is open, and the choice it makes.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { NDropdown } from 'naive-ui'
import { installFakeMedia } from './fakes/media'

beforeEach(() => {
  localStorage.clear()
  installFakeMedia(false)
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

it('shows its tooltip on hover and drops it the moment the menu opens, so it never lies over the options', async () => {
  vi.resetModules()
  vi.useFakeTimers()
  const { default: ThemeToggle } = await import('../src/components/ThemeToggle.vue')
  const w = mount(ThemeToggle, { attachTo: document.body })
  // A title would be the web view's own tooltip, which the page cannot take away once shown.
  expect(w.find('[title]').exists()).toBe(false)
  const tips = () =>
    [...document.querySelectorAll<HTMLElement>('.n-tooltip')]
      .filter((tip) => tip.style.display !== 'none')
      .map((tip) => tip.textContent?.trim())
  const hover = async () => {
    await w.find('.theme-toggle').trigger('mouseenter')
    await vi.advanceTimersByTimeAsync(1000)
  }
  await hover()
  expect(tips()).toEqual(['主题：跟随系统'])

  const menu = w.findComponent(NDropdown)
  menu.vm.$emit('update:show', true)
  await vi.advanceTimersByTimeAsync(1000)
  expect(tips()).toEqual([])

  menu.vm.$emit('select', 'dark')
  menu.vm.$emit('update:show', false)
  await w.find('.theme-toggle').trigger('mouseleave')
  await vi.advanceTimersByTimeAsync(1000)
  await hover()
  expect(tips()).toEqual(['主题：深色'])
  expect(localStorage.getItem('tovi.theme')).toBe('dark')
  w.unmount()
})
