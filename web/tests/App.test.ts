// The shell: start-up session query, the session switch, the update watch and the sign-out button.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import * as desktop from './fakes/desktop'
import { message, resetFeedback } from './fakes/feedback'
import { installFakeMedia } from './fakes/media'
import App from '../src/App.vue'
import LoginView from '../src/views/LoginView.vue'
import { createAppRouter } from '../src/router'

vi.mock('../src/desktop', () => import('./fakes/desktop'))
vi.mock('../src/services/feedback', () => import('./fakes/feedback'))

const TEN_MINUTES = 10 * 60 * 1000
const ok = { code: 0, data: null, msg: 'ok' }
const update = { rid: 1, version: '9.9.9', currentVersion: '0.1.6', rawJson: {} }

let wrapper: VueWrapper | null = null

async function start(session: () => unknown, more: Record<string, () => unknown> = {}) {
  desktop.answerCommands({ sms_session: session, sms_logout: () => ok, ...more })
  const router = createAppRouter()
  await router.push('/')
  wrapper = mount(App, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const signedIn = (w: VueWrapper) => w.find('.app-main').exists()
const signedOut = (w: VueWrapper) => w.find('.login-page').exists()

beforeEach(() => {
  desktop.resetDesktop()
  resetFeedback()
  installFakeMedia(false)
  localStorage.clear()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('start', () => {
  it('draws nothing until the session query answers', async () => {
    let answer: (v: unknown) => void = () => {}
    desktop.answerCommands({})
    desktop.invoke.mockImplementation((cmd: string) =>
      cmd === 'sms_session' ? new Promise((r) => (answer = r)) : new Promise(() => {}),
    )
    const router = createAppRouter()
    wrapper = mount(App, { global: { plugins: [router] } })
    await flushPromises()
    expect(wrapper.html()).not.toContain('login-page')
    expect(wrapper.find('.app-shell').exists()).toBe(false)
    answer({ code: 0, data: true, msg: 'ok' })
    await flushPromises()
    expect(signedIn(wrapper)).toBe(true)
  })

  it.each([
    [{ code: 0, data: true, msg: 'ok' }, true],
    [{ code: 0, data: 'true', msg: 'ok' }, false],
    [{ code: 0, data: 1, msg: 'ok' }, false],
    [{ code: 0, data: null, msg: 'ok' }, false],
    [{ code: 401, data: true, msg: '账号未登录' }, false],
  ])('session answer %j signs in: %s', async (answer, expected) => {
    const w = await start(() => answer)
    expect(signedIn(w)).toBe(expected)
    expect(signedOut(w)).toBe(!expected)
    expect(message.warning).not.toHaveBeenCalled()
  })

  it('a rejected session query shows the sign-in view and still subscribes and checks', async () => {
    const w = await start(() => Promise.reject('Command sms_session not found'))
    expect(signedOut(w)).toBe(true)
    expect(desktop.listenerCount('force-logout')).toBe(1)
    expect(desktop.check).toHaveBeenCalledTimes(1)
  })

  it('runs the silent update check once at start', async () => {
    desktop.check.mockResolvedValue(null)
    await start(() => ({ code: 0, data: true, msg: 'ok' }))
    expect(desktop.check).toHaveBeenCalledTimes(1)
  })
})

describe('force-logout', () => {
  it('on the sign-in view changes nothing and shows nothing', async () => {
    const w = await start(() => ({ code: 0, data: false, msg: 'ok' }))
    desktop.emit('force-logout')
    await flushPromises()
    expect(signedOut(w)).toBe(true)
    expect(message.warning).not.toHaveBeenCalled()
  })

  it('while signed in returns to the sign-in view with one toast for two events', async () => {
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }))
    desktop.emit('force-logout')
    desktop.emit('force-logout')
    await flushPromises()
    expect(signedOut(w)).toBe(true)
    expect(message.warning).toHaveBeenCalledTimes(1)
    expect(message.warning).toHaveBeenCalledWith('登录已过期，请重新登录')
  })

  it('is unsubscribed when the shell goes away', async () => {
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }))
    w.unmount()
    wrapper = null
    expect(desktop.listenerCount('force-logout')).toBe(0)
  })
})

describe('update watch', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
  })

  it('first asks ten minutes after sign-in and signs out when a release is out', async () => {
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }))
    desktop.check.mockClear()
    vi.advanceTimersByTime(TEN_MINUTES - 1)
    expect(desktop.check).not.toHaveBeenCalled()
    desktop.check.mockResolvedValueOnce(update)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(desktop.check).toHaveBeenCalledTimes(1)
    expect(desktop.commandCalls('sms_logout')).toEqual([{}])
    expect(signedOut(w)).toBe(true)
    expect(message.warning).toHaveBeenCalledWith('检测到新版本，请重新登录以完成更新')
    // The watch stopped with the sign-out.
    vi.advanceTimersByTime(3 * TEN_MINUTES)
    expect(desktop.check).toHaveBeenCalledTimes(1)
  })

  it('waits for the sign-out call before leaving the shell, whatever it answers', async () => {
    let finish: (v: unknown) => void = () => {}
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }), {
      sms_logout: () => new Promise((_r, reject) => (finish = reject)),
    })
    desktop.check.mockResolvedValueOnce(update)
    vi.advanceTimersByTime(TEN_MINUTES)
    await flushPromises()
    expect(signedIn(w)).toBe(true)
    finish('Command sms_logout not found')
    await flushPromises()
    expect(signedOut(w)).toBe(true)
  })

  it('keeps running while no release is out or the check fails', async () => {
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }))
    desktop.check.mockClear()
    desktop.check.mockResolvedValueOnce(null).mockRejectedValueOnce('offline')
    vi.advanceTimersByTime(TEN_MINUTES)
    await flushPromises()
    vi.advanceTimersByTime(TEN_MINUTES)
    await flushPromises()
    expect(desktop.check).toHaveBeenCalledTimes(2)
    expect(signedIn(w)).toBe(true)
    expect(desktop.commandCalls('sms_logout')).toEqual([])
  })

  it('signing out and in again restarts the ten minutes', async () => {
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }))
    desktop.check.mockClear()
    vi.advanceTimersByTime(TEN_MINUTES - 1000)
    await w.find('.logout-btn').trigger('click')
    await flushPromises()
    expect(signedOut(w)).toBe(true)
    w.findComponent(LoginView).vm.$emit('logged-in')
    await flushPromises()
    expect(signedIn(w)).toBe(true)
    vi.advanceTimersByTime(TEN_MINUTES - 1)
    expect(desktop.check).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(desktop.check).toHaveBeenCalledTimes(1)
  })
})

describe('sign-out button', () => {
  it('is disabled while its call runs and signs out even when the call is rejected', async () => {
    let finish: (v: unknown) => void = () => {}
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }), {
      sms_logout: () => new Promise((_r, reject) => (finish = reject)),
    })
    const button = w.find('.logout-btn')
    expect(button.text()).toBe('退出登录')
    await button.trigger('click')
    expect(button.attributes('disabled')).toBeDefined()
    expect(button.text()).toBe('退出中…')
    await button.trigger('click')
    expect(desktop.commandCalls('sms_logout')).toHaveLength(1)
    finish('channel broken')
    await flushPromises()
    expect(signedOut(w)).toBe(true)
    expect(message.warning).not.toHaveBeenCalled()
  })
})

describe('shell', () => {
  it('shows the brand, both tabs with the active one marked, and keeps the route across a sign-out', async () => {
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }))
    expect(w.find('.app-brand').text()).toBe('禾朔短信助手')
    const tabs = () => w.findAll('.nav-tab')
    expect(tabs().map((t) => t.text())).toEqual(['短信记录列表', '号码信息管理'])
    expect(tabs()[0].classes()).toContain('nav-tab--active')
    await tabs()[1].trigger('click')
    await flushPromises()
    expect(tabs()[1].classes()).toContain('nav-tab--active')
    expect(tabs()[0].classes()).not.toContain('nav-tab--active')
    desktop.emit('force-logout')
    await flushPromises()
    w.findComponent(LoginView).vm.$emit('logged-in')
    await flushPromises()
    expect(tabs()[1].classes()).toContain('nav-tab--active')
  })

  it('switches the signed-in column with the system theme in system mode', async () => {
    const media = installFakeMedia(false)
    const w = await start(() => ({ code: 0, data: true, msg: 'ok' }))
    expect(w.find('.app-main').attributes('data-theme')).toBe('light')
    expect(w.find('.app-shell').classes()).not.toContain('app-shell--dark')
    media.setDark(true)
    await flushPromises()
    expect(w.find('.app-main').attributes('data-theme')).toBe('dark')
    expect(w.find('.app-shell').classes()).toContain('app-shell--dark')
    expect(w.find('.theme-btn-label').text()).toBe('跟随系统')
  })
})
