// The theme store: the stored choice, the derived flag and label, and following the system.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { installFakeMedia } from './fakes/media'

async function loadStore() {
  vi.resetModules()
  return import('../src/stores/useTheme')
}

function user(useTheme: () => unknown) {
  return defineComponent({
    setup() {
      return { store: useTheme() }
    },
    render: () => h('div'),
  })
}

beforeEach(() => {
  localStorage.clear()
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('stored choice', () => {
  it.each([
    [null, 'system', '跟随系统'],
    ['light', 'light', '浅色'],
    ['dark', 'dark', '深色'],
    ['system', 'system', '跟随系统'],
    ['Dark', 'system', '跟随系统'],
    ['', 'system', '跟随系统'],
  ])('stored %j gives mode %s', async (stored, mode, label) => {
    installFakeMedia(false)
    if (stored !== null) localStorage.setItem('tovi.theme', stored)
    const { useTheme } = await loadStore()
    const wrapper = mount(user(useTheme))
    const store = (wrapper.vm as unknown as { store: ReturnType<typeof useTheme> }).store
    expect(store.mode.value).toBe(mode)
    expect(store.modeLabel.value).toBe(label)
    expect(localStorage.getItem('tovi.theme')).toBe(stored) // reading never rewrites
  })

  it('unreadable storage gives system', async () => {
    installFakeMedia(true)
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    const { useTheme } = await loadStore()
    const store = (mount(user(useTheme)).vm as unknown as { store: ReturnType<typeof useTheme> }).store
    expect(store.mode.value).toBe('system')
    expect(store.isDark.value).toBe(true)
  })

  it('setMode applies at once, is stored, and survives a failing write', async () => {
    installFakeMedia(false)
    const { useTheme } = await loadStore()
    const store = (mount(user(useTheme)).vm as unknown as { store: ReturnType<typeof useTheme> }).store
    store.setMode('dark')
    expect(store.isDark.value).toBe(true)
    expect(localStorage.getItem('tovi.theme')).toBe('dark')
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full')
    })
    store.setMode('light')
    expect(store.mode.value).toBe('light')
    expect(store.isDark.value).toBe(false)
  })
})

describe('following the system', () => {
  it('in system mode tracks the media query while a user is mounted', async () => {
    const media = installFakeMedia(false)
    const { useTheme } = await loadStore()
    const first = mount(user(useTheme))
    const second = mount(user(useTheme))
    const store = (first.vm as unknown as { store: ReturnType<typeof useTheme> }).store
    expect(media.listeners.size).toBe(1)
    media.setDark(true)
    await nextTick()
    expect(store.isDark.value).toBe(true)
    first.unmount()
    expect(media.listeners.size).toBe(1)
    second.unmount()
    expect(media.listeners.size).toBe(0)
    media.setDark(false)
    expect(store.isDark.value).toBe(true) // no longer followed once nobody uses the store
  })

  it('light and dark ignore the system setting', async () => {
    const media = installFakeMedia(true)
    localStorage.setItem('tovi.theme', 'light')
    const { useTheme } = await loadStore()
    const store = (mount(user(useTheme)).vm as unknown as { store: ReturnType<typeof useTheme> }).store
    expect(store.isDark.value).toBe(false)
    store.setMode('dark')
    media.setDark(false)
    expect(store.isDark.value).toBe(true)
    store.setMode('system')
    expect(store.isDark.value).toBe(false)
  })
})
