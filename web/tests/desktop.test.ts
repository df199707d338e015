// The bridge transport, driven by a fake bridge script: it answers "tovi:invoke" with "tovi:reply"
// and pushes "tovi:event" / "tovi:channel" the way the native side does.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { Channel, check, downloadAndInstall, getVersion, invoke, listen, relaunch } from '../src/desktop'

interface Call {
  id: number
  cmd: string
  args: Record<string, unknown>
}

let calls: Call[] = []
let answer: (call: Call) => { ok: true; value: unknown } | { ok: false; error: string } | null

function onInvoke(event: Event) {
  const call = JSON.parse((event as CustomEvent).detail) as Call
  calls.push(call)
  const reply = answer(call)
  if (reply) queueMicrotask(() => reply_(call.id, reply))
}

function reply_(id: number, reply: object) {
  window.dispatchEvent(new CustomEvent('tovi:reply', { detail: JSON.stringify({ id, ...reply }) }))
}

function emit(event: string, payload: unknown = null) {
  window.dispatchEvent(new CustomEvent('tovi:event', { detail: JSON.stringify({ event, payload }) }))
}

function push(id: number, index: number, message: unknown) {
  window.dispatchEvent(
    new CustomEvent('tovi:channel', { detail: JSON.stringify({ id, index, message }) }),
  )
}

beforeEach(() => {
  calls = []
  let nextEventId = 100
  answer = (call) =>
    call.cmd === 'plugin:event|listen' ? { ok: true, value: nextEventId++ } : { ok: true, value: null }
  window.addEventListener('tovi:invoke', onInvoke)
})

afterEach(() => {
  window.removeEventListener('tovi:invoke', onInvoke)
})

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the value', async () => {
    answer = () => ({ ok: true, value: { code: 0, data: true, msg: 'ok' } })
    await expect(invoke('sms_session')).resolves.toEqual({ code: 0, data: true, msg: 'ok' })
    expect(calls).toEqual([{ id: expect.any(Number), cmd: 'sms_session', args: {} }])
  })

  it('rejects with the core error text', async () => {
    answer = () => ({ ok: false, error: 'Command nope not found' })
    await expect(invoke('nope', { a: 1 })).rejects.toBe('Command nope not found')
  })

  it('matches replies to calls by id, whatever their order', async () => {
    answer = () => null
    const first = invoke('a')
    const second = invoke('b')
    const [a, b] = calls
    expect(a.id).not.toBe(b.id)
    reply_(b.id, { ok: true, value: 'B' })
    reply_(a.id, { ok: true, value: 'A' })
    await expect(first).resolves.toBe('A')
    await expect(second).resolves.toBe('B')
  })

  it('ignores malformed and unknown replies', async () => {
    answer = () => null
    const pending = invoke('a')
    window.dispatchEvent(new CustomEvent('tovi:reply', { detail: '{not json' }))
    window.dispatchEvent(new CustomEvent('tovi:reply', { detail: { id: calls[0].id, ok: true } }))
    reply_(calls[0].id + 1000, { ok: true, value: 'stray' })
    reply_(calls[0].id, { ok: true, value: 'right' })
    await expect(pending).resolves.toBe('right')
  })
})

describe('listen', () => {
  it('delivers every event of its name to every handler until stopped', async () => {
    const seen: string[] = []
    const stopA = await listen('force-logout', () => seen.push('a'))
    await listen('force-logout', () => seen.push('b'))
    await listen('new-sms', () => seen.push('other'))
    expect(calls.filter((c) => c.cmd === 'plugin:event|listen').map((c) => c.args.event)).toEqual([
      'force-logout',
      'force-logout',
      'new-sms',
    ])
    emit('force-logout')
    expect(seen).toEqual(['a', 'b'])
    await stopA()
    emit('force-logout')
    expect(seen).toEqual(['a', 'b', 'b'])
  })

  it('removes the handler before the core drops the subscription', async () => {
    const seen: unknown[] = []
    const stop = await listen<string>('new-sms', (e) => seen.push(e.payload))
    answer = () => null // the unlisten reply is held back
    const stopping = stop()
    const unlisten = calls.at(-1)!
    expect(unlisten.cmd).toBe('plugin:event|unlisten')
    expect(unlisten.args).toEqual({ event: 'new-sms', eventId: 100 })
    emit('new-sms', 'already sent') // the core had sent it before it saw the unlisten
    reply_(unlisten.id, { ok: true, value: null })
    await stopping
    expect(seen).toEqual([])
  })

  it('passes its handler number to the core and rejects when the core refuses', async () => {
    answer = () => ({ ok: false, error: 'Command plugin:event|listen not allowed by ACL' })
    const seen: unknown[] = []
    await expect(listen('x', () => seen.push(1))).rejects.toMatch('not allowed by ACL')
    expect(typeof calls[0].args.handler).toBe('number')
    emit('x')
    expect(seen).toEqual([])
  })

  it('skips a handler that an earlier handler stopped during the same event', async () => {
    const seen: string[] = []
    let stopB: () => Promise<void> = async () => {}
    await listen('e', () => {
      seen.push('a')
      void stopB()
    })
    stopB = await listen('e', () => seen.push('b'))
    emit('e')
    expect(seen).toEqual(['a'])
  })
})

describe('Channel', () => {
  it('delivers messages in index order, buffering early ones and dropping repeats', () => {
    const seen: unknown[] = []
    const channel = new Channel<string>((m) => seen.push(m))
    push(channel.id, 2, 'c')
    push(channel.id, 1, 'b')
    expect(seen).toEqual([])
    push(channel.id, 0, 'a')
    push(channel.id, 1, 'b again')
    push(channel.id, 3, 'd')
    expect(seen).toEqual(['a', 'b', 'c', 'd'])
    push(channel.id + 1, 4, 'someone else')
    expect(seen).toEqual(['a', 'b', 'c', 'd'])
  })

  it('is sent to the core as its number', () => {
    const channel = new Channel()
    expect(JSON.parse(JSON.stringify({ onEvent: channel }))).toEqual({ onEvent: channel.id })
  })
})

describe('framework services', () => {
  it('reads the version and restarts through their commands', async () => {
    answer = (call) => ({ ok: true, value: call.cmd === 'plugin:app|version' ? '0.1.6' : null })
    await expect(getVersion()).resolves.toBe('0.1.6')
    await relaunch()
    expect(calls.map((c) => c.cmd)).toEqual(['plugin:app|version', 'plugin:process|restart'])
  })

  it('check answers null without an update and the description with one', async () => {
    answer = () => ({ ok: true, value: null })
    await expect(check()).resolves.toBeNull()
    const found = { rid: 7, version: '0.2.0', currentVersion: '0.1.6', body: 'notes', rawJson: {} }
    answer = () => ({ ok: true, value: found })
    await expect(check()).resolves.toEqual(found)
    expect(calls[0]).toMatchObject({ cmd: 'plugin:updater|check', args: {} })
  })

  it('downloadAndInstall reports progress in order through its channel', async () => {
    answer = () => null
    const events: unknown[] = []
    const done = downloadAndInstall(
      { rid: 7, version: '0.2.0', currentVersion: '0.1.6', rawJson: {} },
      (e) => events.push(e),
    )
    const call = calls[0]
    expect(call.cmd).toBe('plugin:updater|download_and_install')
    expect(call.args.rid).toBe(7)
    const channelId = call.args.onEvent as number
    expect(typeof channelId).toBe('number')
    push(channelId, 1, { event: 'Progress', data: { chunkLength: 10 } })
    push(channelId, 0, { event: 'Started', data: { contentLength: 20 } })
    push(channelId, 2, { event: 'Finished' })
    reply_(call.id, { ok: true, value: null })
    await done
    expect(events.map((e) => (e as { event: string }).event)).toEqual([
      'Started',
      'Progress',
      'Finished',
    ])
  })
})
