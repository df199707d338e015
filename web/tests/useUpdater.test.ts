// The update flow: the shared in-flight check, its dialogs, and install under the progress toast.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as desktop from './fakes/desktop'
import { dialog, message, resetFeedback, toast } from './fakes/feedback'
import {
  checkForUpdate,
  hasUpdate,
  offerText,
  progressPercent,
} from '../src/stores/useUpdater'

vi.mock('../src/desktop', () => import('./fakes/desktop'))
vi.mock('../src/services/feedback', () => import('./fakes/feedback'))

const update = { rid: 3, version: '0.2.0', currentVersion: '0.1.6', body: '修复若干问题', rawJson: {} }

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

beforeEach(() => {
  desktop.resetDesktop()
  resetFeedback()
})

describe('checkForUpdate', () => {
  it.each([
    // [what check does, silent, answer, dialog kind or none]
    ['finds a release', true, true, 'info'],
    ['finds a release', false, true, 'info'],
    ['finds none', true, false, null],
    ['finds none', false, false, 'success'],
    ['fails', true, false, null],
    ['fails', false, false, 'error'],
  ] as const)('%s (silent %s): answers %s, opens %s', async (what, silent, answer, kind) => {
    if (what === 'finds a release') desktop.check.mockResolvedValue(update)
    if (what === 'fails') desktop.check.mockRejectedValue('Could not fetch a valid release JSON from the remote')
    await expect(checkForUpdate({ silent })).resolves.toBe(answer)
    const opened = (['info', 'success', 'error'] as const).filter((k) => dialog[k].mock.calls.length)
    expect(opened).toEqual(kind ? [kind] : [])
  })

  it('shows the dialogs with their texts', async () => {
    desktop.check.mockResolvedValueOnce(null)
    await checkForUpdate()
    expect(dialog.success.mock.calls[0][0]).toMatchObject({
      title: '检查更新',
      content: '当前已是最新版本',
      positiveText: '知道了',
    })
    desktop.check.mockRejectedValueOnce(new Error('boom'))
    await checkForUpdate()
    expect(dialog.error.mock.calls[0][0]).toMatchObject({
      title: '检查更新',
      content: '检查更新失败：boom',
      positiveText: '知道了',
    })
    desktop.check.mockResolvedValueOnce(update)
    await checkForUpdate()
    expect(dialog.info.mock.calls[0][0]).toMatchObject({
      title: '发现新版本',
      positiveText: '立即更新',
      negativeText: '稍后再说',
    })
  })

  it('offer text carries the notes only when there are some', () => {
    expect(offerText({ version: '0.2.0', body: '修复' })).toBe('发现新版本 0.2.0\n\n更新说明：修复')
    expect(offerText({ version: '0.2.0', body: '' })).toBe('发现新版本 0.2.0')
    expect(offerText({ version: '0.2.0' })).toBe('发现新版本 0.2.0')
  })

  it('overlapping calls share one check and the first caller decides silence', async () => {
    const pending = deferred<null>()
    desktop.check.mockReturnValueOnce(pending.promise)
    const silent = checkForUpdate({ silent: true })
    const loud = checkForUpdate()
    pending.resolve(null)
    await expect(Promise.all([silent, loud])).resolves.toEqual([false, false])
    expect(desktop.check).toHaveBeenCalledTimes(1)
    expect(dialog.success).not.toHaveBeenCalled()
    // The slot is empty again: the next call asks anew.
    await checkForUpdate()
    expect(desktop.check).toHaveBeenCalledTimes(2)
    expect(dialog.success).toHaveBeenCalledTimes(1)
  })

  it('one shared check that finds a release opens one offer', async () => {
    const pending = deferred<typeof update>()
    desktop.check.mockReturnValueOnce(pending.promise)
    const calls = [checkForUpdate({ silent: true }), checkForUpdate({ silent: true })]
    pending.resolve(update)
    await expect(Promise.all(calls)).resolves.toEqual([true, true])
    expect(dialog.info).toHaveBeenCalledTimes(1)
  })
})

describe('hasUpdate', () => {
  it('asks directly, without dialogs, and turns failures into false', async () => {
    desktop.check.mockResolvedValueOnce(update)
    await expect(hasUpdate()).resolves.toBe(true)
    desktop.check.mockResolvedValueOnce(null)
    await expect(hasUpdate()).resolves.toBe(false)
    desktop.check.mockRejectedValueOnce('offline')
    await expect(hasUpdate()).resolves.toBe(false)
    expect(Object.values(dialog).some((d) => d.mock.calls.length)).toBe(false)
  })

  it('does not join the in-flight check', async () => {
    const pending = deferred<null>()
    desktop.check.mockReturnValueOnce(pending.promise)
    const shared = checkForUpdate({ silent: true })
    desktop.check.mockResolvedValueOnce(update)
    await expect(hasUpdate()).resolves.toBe(true)
    pending.resolve(null)
    await expect(shared).resolves.toBe(false)
  })
})

describe('installing', () => {
  async function acceptOffer() {
    desktop.check.mockResolvedValueOnce(update)
    await checkForUpdate({ silent: true })
    const offer = dialog.info.mock.calls[0][0]
    offer.onPositiveClick()
  }

  it('downloads under the progress toast, closes it, then restarts', async () => {
    const done = deferred<void>()
    let report: (e: unknown) => void = () => {}
    desktop.downloadAndInstall.mockImplementation((u: unknown, onEvent: (e: unknown) => void) => {
      expect(u).toBe(update)
      report = onEvent
      return done.promise
    })
    await acceptOffer()
    expect(message.loading).toHaveBeenCalledWith('正在下载更新 0%', { duration: 0 })
    report({ event: 'Started', data: { contentLength: 8 } })
    report({ event: 'Progress', data: { chunkLength: 1 } })
    expect(toast.content).toBe('正在下载更新 13%')
    report({ event: 'Progress', data: { chunkLength: 3 } })
    expect(toast.content).toBe('正在下载更新 50%')
    report({ event: 'Progress', data: { chunkLength: 10 } })
    expect(toast.content).toBe('正在下载更新 100%')
    report({ event: 'Finished' })
    expect(desktop.relaunch).not.toHaveBeenCalled()
    done.resolve()
    await vi.waitFor(() => expect(desktop.relaunch).toHaveBeenCalled())
    expect(toast.destroy).toHaveBeenCalled()
    expect(toast.destroy.mock.invocationCallOrder[0]).toBeLessThan(
      desktop.relaunch.mock.invocationCallOrder[0],
    )
    expect(dialog.error).not.toHaveBeenCalled()
  })

  it('without an announced length the percent stays 0', async () => {
    desktop.downloadAndInstall.mockImplementation(async (_u: unknown, onEvent: (e: unknown) => void) => {
      onEvent({ event: 'Started', data: {} })
      onEvent({ event: 'Progress', data: { chunkLength: 500 } })
    })
    await acceptOffer()
    await vi.waitFor(() => expect(desktop.relaunch).toHaveBeenCalled())
    expect(toast.content).toBe('正在下载更新 0%')
  })

  it.each([
    ['download', () => desktop.downloadAndInstall.mockRejectedValue('signature mismatch'), 'signature mismatch'],
    ['restart', () => desktop.relaunch.mockRejectedValue(new Error('no restart')), 'no restart'],
  ])('a failing %s closes the toast and opens the update-failed dialog', async (_what, arrange, text) => {
    arrange()
    await acceptOffer()
    await vi.waitFor(() => expect(dialog.error).toHaveBeenCalled())
    expect(toast.destroy).toHaveBeenCalled()
    expect(dialog.error.mock.calls[0][0]).toMatchObject({
      title: '更新失败',
      content: `更新下载或安装失败：${text}`,
      positiveText: '知道了',
    })
  })
})

describe('progressPercent', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [1, 8, 13],
    [1, 200, 1], // 0.5 goes up
    [1, 3, 33],
    [2, 3, 67],
    [8, 8, 100],
    [9, 8, 100],
  ])('%i of %i bytes is %i%%', (received, total, percent) => {
    expect(progressPercent(received, total)).toBe(percent)
  })
})
