// The theme switch: its title, which steps aside while the menu is open, and the choice it makes.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { NDropdown } from 'naive-ui'
import { installFakeMedia } from './fakes/media'

beforeEach(() => {
  localStorage.clear()
  installFakeMedia(false)
})

afterEach(() => {
  vi.unstubAllGlobals()
})

it('has no title while its menu is open, so the tooltip never lies over the options', async () => {
  vi.resetModules()
  const { default: ThemeToggle } = await import('../src/components/ThemeToggle.vue')
  const w = mount(ThemeToggle)
  const title = () => w.find('.theme-btn').attributes('title')
  expect(title()).toBe('主题：跟随系统')

  const menu = w.findComponent(NDropdown)
  menu.vm.$emit('update:show', true)
  await w.vm.$nextTick()
  expect(title()).toBeUndefined()

  menu.vm.$emit('select', 'dark')
  menu.vm.$emit('update:show', false)
  await w.vm.$nextTick()
  expect(title()).toBe('主题：深色')
  expect(localStorage.getItem('tovi.theme')).toBe('dark')
  w.unmount()
})
