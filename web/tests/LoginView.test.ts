// The sign-in view: submission paths and the remembered account (name in local storage, password
// in the secret store behind the desktop layer).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import * as desktop from './fakes/desktop'
import { dialog, resetFeedback } from './fakes/feedback'
import LoginView from '../src/views/LoginView.vue'

vi.mock('../src/desktop', () => import('./fakes/desktop'))
vi.mock('../src/services/feedback', () => import('./fakes/feedback'))

const KEY = 'tovi.rememberedAccount'
const update = { rid: 1, version: '9.9.9', currentVersion: '0.1.6', rawJson: {} }

let secrets: Map<string, string>
let login: (args: Record<string, unknown>) => unknown
let wrapper: VueWrapper | null = null

beforeEach(() => {
  desktop.resetDesktop()
  resetFeedback()
  localStorage.clear()
  secrets = new Map()
  login = () => ({ code: 0, data: null, msg: 'ok' })
  desktop.answerCommands({
    sms_login: (args) => login(args),
    'plugin:secret|get_remembered_password': (args) => secrets.get(args.account as string) ?? null,
    'plugin:secret|set_remembered_password': (args) => {
      secrets.set(args.account as string, args.password as string)
      return null
    },
    'plugin:secret|delete_remembered_password': (args) => {
      secrets.delete(args.account as string)
      return null
    },
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

async function show() {
  wrapper = mount(LoginView)
  await flushPromises()
  return wrapper
}

const inputs = (w: VueWrapper) => w.findAll('input')
const checked = (w: VueWrapper) => w.find('.n-checkbox').attributes('aria-checked') === 'true'

async function fill(w: VueWrapper, name: string, password: string) {
  await inputs(w)[0].setValue(name)
  await inputs(w)[1].setValue(password)
}

async function submit(w: VueWrapper) {
  await w.find('.submit-btn').trigger('click')
  await flushPromises()
}

describe('submission', () => {
  it('sends the fields exactly as typed and reports the sign-in', async () => {
    const w = await show()
    await fill(w, ' alice ', '')
    await submit(w)
    expect(desktop.commandCalls('sms_login')).toEqual([{ username: ' alice ', password: '' }])
    expect(w.emitted('logged-in')).toHaveLength(1)
    expect(w.find('.form-error').exists()).toBe(false)
  })

  it('an offered update stops the submission without any text', async () => {
    desktop.check.mockResolvedValue(update)
    const w = await show()
    await fill(w, 'alice', 'pw')
    await submit(w)
    expect(dialog.info).toHaveBeenCalledTimes(1)
    expect(desktop.commandCalls('sms_login')).toEqual([])
    expect(w.emitted('logged-in')).toBeUndefined()
    expect(w.find('.form-error').exists()).toBe(false)
    expect(w.find('.submit-btn').text()).toBe('登录')
  })

  it('a failing update check lets the sign-in go ahead silently', async () => {
    desktop.check.mockRejectedValue('offline')
    const w = await show()
    await submit(w)
    expect(desktop.commandCalls('sms_login')).toHaveLength(1)
    expect(dialog.error).not.toHaveBeenCalled()
  })

  it.each([
    ['登录失败，请检查账号密码', '登录失败，请检查账号密码'],
    ['', '登录失败'],
  ])('a refused sign-in with msg %j shows %j and keeps the remembered account', async (msg, shown) => {
    localStorage.setItem(KEY, JSON.stringify({ username: 'old' }))
    secrets.set('old', 'oldpw')
    login = () => ({ code: 1002, data: null, msg })
    const w = await show()
    await fill(w, 'alice', 'wrong')
    await submit(w)
    expect(w.find('.form-error').text()).toBe(shown)
    expect(w.emitted('logged-in')).toBeUndefined()
    expect(inputs(w)[0].element.value).toBe('alice')
    expect(localStorage.getItem(KEY)).toBe(JSON.stringify({ username: 'old' }))
    expect(secrets.get('old')).toBe('oldpw')
  })

  it('a new submission clears the previous error text', async () => {
    login = () => ({ code: 1, data: null, msg: 'nope' })
    const w = await show()
    await submit(w)
    expect(w.find('.form-error').exists()).toBe(true)
    login = () => new Promise(() => {})
    await w.find('.submit-btn').trigger('click')
    expect(w.find('.form-error').exists()).toBe(false)
  })

  it('a rejected call ends the busy state and shows nothing', async () => {
    login = () => Promise.reject('Command sms_login not found')
    const w = await show()
    await submit(w)
    expect(w.find('.form-error').exists()).toBe(false)
    expect(w.emitted('logged-in')).toBeUndefined()
    expect(w.find('.submit-btn').text()).toBe('登录')
  })

  it('the button ignores clicks while busy; Enter in an input submits', async () => {
    let finish: (v: unknown) => void = () => {}
    login = () => new Promise((r) => (finish = r))
    const w = await show()
    await w.find('.submit-btn').trigger('click')
    await flushPromises()
    expect(w.find('.submit-btn').text()).toBe('登录中...')
    await w.find('.submit-btn').trigger('click')
    await flushPromises()
    expect(desktop.commandCalls('sms_login')).toHaveLength(1)
    finish({ code: 1, data: null, msg: 'x' })
    await flushPromises()
    await inputs(w)[1].trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(desktop.commandCalls('sms_login')).toHaveLength(2)
  })
})

describe('remembered account', () => {
  it('remember on: stores the name locally and the password only in the secret store', async () => {
    const w = await show()
    expect(checked(w)).toBe(true)
    await fill(w, 'alice', 'p@ss 密码')
    await submit(w)
    expect(localStorage.getItem(KEY)).toBe('{"username":"alice"}')
    expect(JSON.stringify({ ...localStorage })).not.toContain('p@ss')
    expect(secrets.get('alice')).toBe('p@ss 密码')
  })

  it('fills the form on the next showing, password included', async () => {
    localStorage.setItem(KEY, '{"username":"alice"}')
    secrets.set('alice', 'p@ss 密码')
    const w = await show()
    expect(inputs(w)[0].element.value).toBe('alice')
    expect(inputs(w)[1].element.value).toBe('p@ss 密码')
    expect(checked(w)).toBe(true)
  })

  it('a secret store without the password, or failing, fills the name only', async () => {
    localStorage.setItem(KEY, '{"username":"alice"}')
    desktop.answerCommands({
      'plugin:secret|get_remembered_password': () => Promise.reject('Secret service unavailable'),
    })
    const w = await show()
    expect(inputs(w)[0].element.value).toBe('alice')
    expect(inputs(w)[1].element.value).toBe('')
  })

  it.each(['not json', '[]', '{"password":"YQ=="}', '{"username":5}', '""'])(
    'unreadable entry %j: empty form, remember ticked, entry left alone',
    async (text) => {
      localStorage.setItem(KEY, text)
      const w = await show()
      expect(inputs(w)[0].element.value).toBe('')
      expect(inputs(w)[1].element.value).toBe('')
      expect(checked(w)).toBe(true)
      expect(localStorage.getItem(KEY)).toBe(text)
    },
  )

  it('remember off at a successful sign-in removes the entry and its password', async () => {
    localStorage.setItem(KEY, '{"username":"alice"}')
    secrets.set('alice', 'pw')
    const w = await show()
    await w.find('.n-checkbox').trigger('click')
    expect(checked(w)).toBe(false)
    await submit(w)
    expect(w.emitted('logged-in')).toHaveLength(1)
    expect(localStorage.getItem(KEY)).toBeNull()
    expect(secrets.has('alice')).toBe(false)
  })

  it('remembering another account drops the previous account password', async () => {
    localStorage.setItem(KEY, '{"username":"alice"}')
    secrets.set('alice', 'pw')
    const w = await show()
    await fill(w, 'bob', 'bobpw')
    await submit(w)
    expect(localStorage.getItem(KEY)).toBe('{"username":"bob"}')
    expect([...secrets]).toEqual([['bob', 'bobpw']])
  })

  it('a secret store that refuses to save does not stop the sign-in', async () => {
    desktop.answerCommands({
      sms_login: () => ({ code: 0, data: null, msg: 'ok' }),
      'plugin:secret|set_remembered_password': () => Promise.reject('locked'),
    })
    const w = await show()
    await fill(w, 'alice', 'pw')
    await submit(w)
    expect(w.emitted('logged-in')).toHaveLength(1)
  })
})
