// The remembered account of the sign-in form. Local storage keeps only the user name; the password
// lives in the system's secret store behind the desktop layer, so it is never written in the clear.
import { invoke } from '../desktop'

export const STORAGE_KEY = 'tovi.rememberedAccount'

export interface RememberedAccount {
  username: string
  password: string
}

/** The stored user name, or null when there is no readable entry. */
export function readRememberedUsername(): string | null {
  let text: string | null
  try {
    text = window.localStorage.getItem(STORAGE_KEY)
  } catch {
    return null
  }
  if (!text) return null
  try {
    const value: unknown = JSON.parse(text)
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return null
    const username = (value as Record<string, unknown>).username
    return typeof username === 'string' ? username : null
  } catch {
    return null
  }
}

/** The remembered password of an account; empty when the secret store has none or fails. */
export async function readRememberedPassword(account: string): Promise<string> {
  try {
    const password = await invoke<string | null>('plugin:secret|get_remembered_password', {
      account,
    })
    return typeof password === 'string' ? password : ''
  } catch {
    return ''
  }
}

/**
 * The remembered account, or null. A password the secret store cannot give back comes out empty,
 * so the form is still filled with the user name.
 */
export async function readRememberedAccount(): Promise<RememberedAccount | null> {
  const username = readRememberedUsername()
  if (username === null) return null
  return { username, password: await readRememberedPassword(username) }
}

function forgetPassword(account: string): Promise<void> {
  return invoke<void>('plugin:secret|delete_remembered_password', { account }).catch(() => {})
}

/** Replaces the entry. Resolves once the secret store has answered; never rejects. */
export async function writeRememberedAccount(account: RememberedAccount): Promise<void> {
  const previous = readRememberedUsername()
  try {
    window.localStorage.setItem(STORAGE_KEY, JSON.stringify({ username: account.username }))
  } catch {
    // Not remembered this time; the sign-in itself is unaffected.
  }
  const pending: Promise<void>[] = [
    invoke<void>('plugin:secret|set_remembered_password', {
      account: account.username,
      password: account.password,
    }).catch(() => {}),
  ]
  // The replaced account's password must not linger in the secret store.
  if (previous !== null && previous !== account.username) pending.push(forgetPassword(previous))
  await Promise.all(pending)
}

/** Removes the entry and its password. Never rejects. */
export async function removeRememberedAccount(): Promise<void> {
  const previous = readRememberedUsername()
  try {
    window.localStorage.removeItem(STORAGE_KEY)
  } catch {
    // Nothing more can be done about storage that refuses writes.
  }
  if (previous !== null) await forgetPassword(previous)
}
