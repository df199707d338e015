// The update flow shared by the whole page: one in-flight check that overlapping callers join, the
// offer / up-to-date / failure dialogs, and download-and-install under a progress toast.
import { h } from 'vue'
import { check, downloadAndInstall, relaunch, type DownloadEvent, type Update } from '../desktop'
import { dialog, message } from '../services/feedback'

export interface CheckOptions {
  silent?: boolean
}

let inFlight: Promise<boolean> | null = null

function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}

/** received × 100 / total, halves up, capped at 100; 0 while no length is known. */
export function progressPercent(received: number, total: number): number {
  if (!(total > 0)) return 0
  return Math.min(100, Math.round((received * 100) / total))
}

export function progressText(percent: number): string {
  return `正在下载更新 ${percent}%`
}

export function offerText(update: Pick<Update, 'version' | 'body'>): string {
  const notes = update.body ?? ''
  return notes === ''
    ? `发现新版本 ${update.version}`
    : `发现新版本 ${update.version}\n\n更新说明：${notes}`
}

async function install(update: Update): Promise<void> {
  const toast = message.loading(progressText(0), { duration: 0 })
  let total = 0
  let received = 0
  const onEvent = (event: DownloadEvent) => {
    if (event.event === 'Started') {
      total = event.data?.contentLength ?? 0
    } else if (event.event === 'Progress') {
      received += event.data.chunkLength
      toast.content = progressText(progressPercent(received, total))
    }
  }
  try {
    await downloadAndInstall(update, onEvent)
    toast.destroy()
    await relaunch()
  } catch (error) {
    toast.destroy()
    dialog.error({
      title: '更新失败',
      content: `更新下载或安装失败：${errorText(error)}`,
      positiveText: '知道了',
      closable: true,
    })
  }
}

function openOffer(update: Update): void {
  dialog.info({
    title: '发现新版本',
    content: () => h('div', { style: 'white-space: pre-wrap' }, offerText(update)),
    positiveText: '立即更新',
    negativeText: '稍后再说',
    closable: true,
    onPositiveClick: () => {
      void install(update)
    },
  })
}

async function runCheck(silent: boolean): Promise<boolean> {
  let update: Update | null
  try {
    update = await check()
  } catch (error) {
    if (!silent) {
      dialog.error({
        title: '检查更新',
        content: `检查更新失败：${errorText(error)}`,
        positiveText: '知道了',
        closable: true,
      })
    }
    return false
  }
  if (update) {
    openOffer(update)
    return true
  }
  if (!silent) {
    dialog.success({
      title: '检查更新',
      content: '当前已是最新版本',
      positiveText: '知道了',
      closable: true,
    })
  }
  return false
}

/** Resolves true when a newer release was found and its offer is open; never rejects. */
export function checkForUpdate(options: CheckOptions = {}): Promise<boolean> {
  if (inFlight) return inFlight
  const running = runCheck(options.silent === true)
    .catch(() => false)
    .finally(() => {
      inFlight = null
    })
  inFlight = running
  return running
}

/** Asks the update service directly, without dialogs; any failure counts as no update. */
export async function hasUpdate(): Promise<boolean> {
  try {
    return (await check()) !== null
  } catch {
    return false
  }
}

export function useUpdater() {
  return { checkForUpdate, hasUpdate }
}
