// The footer: the shared version text, queried once per page, and the document dialog.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import * as desktop from './fakes/desktop'
import { resetFeedback } from './fakes/feedback'

vi.mock('../src/desktop', () => import('./fakes/desktop'))
vi.mock('../src/services/feedback', () => import('./fakes/feedback'))

async function loadFooter() {
  vi.resetModules()
  // The instance the component sees after the reset.
  const fake = (await import('../src/desktop')) as unknown as typeof desktop
  const { default: AppFooter } = await import('../src/components/AppFooter.vue')
  return { fake, AppFooter }
}

beforeEach(() => {
  desktop.resetDesktop()
  resetFeedback()
})

describe('AppFooter', () => {
  it('shows the version once it arrives and asks for it once per page', async () => {
    const { fake, AppFooter } = await loadFooter()
    fake.resetDesktop()
    let answer: (v: string) => void = () => {}
    fake.getVersion.mockReturnValue(new Promise((r) => (answer = r)))
    const first = mount(AppFooter)
    await flushPromises()
    expect(first.find('.app-version').exists()).toBe(false)
    answer('0.1.6')
    await flushPromises()
    expect(first.find('.app-version').text()).toBe('· V 0.1.6')
    first.unmount()
    const second = mount(AppFooter)
    await flushPromises()
    expect(second.find('.app-version').text()).toBe('· V 0.1.6')
    expect(fake.getVersion).toHaveBeenCalledTimes(1)
    second.unmount()
  })

  it('a failed version query leaves no version part and is not repeated', async () => {
    const { fake, AppFooter } = await loadFooter()
    fake.resetDesktop()
    fake.getVersion.mockRejectedValue('Command plugin:app|version not allowed by ACL')
    const w = mount(AppFooter)
    await flushPromises()
    mount(AppFooter).unmount()
    await flushPromises()
    expect(w.find('.app-version').exists()).toBe(false)
    expect(fake.getVersion).toHaveBeenCalledTimes(1)
    w.unmount()
  })

  it('opens the chosen document and forgets it when the dialog closes', async () => {
    const { AppFooter } = await loadFooter()
    const w = mount(AppFooter)
    const modal = () => w.findComponent({ name: 'LegalModal' })
    const links = w.findAll('.footer-link')
    expect(links.map((l) => l.text())).toEqual(['帮助', '隐私', '条款', '关于'])
    await links[1].trigger('click')
    expect(modal().props('show')).toBe(true)
    expect(modal().props('doc')?.title).toBe('隐私政策')
    modal().vm.$emit('update:show', false)
    await flushPromises()
    expect(modal().props('doc')).toBeNull()
    await links[2].trigger('click')
    expect(modal().props('doc')?.title).toBe('服务条款')
    w.unmount()
  })

  it.each([
    [
      '隐私',
      '隐私政策',
      [undefined, '我们收集的信息', '信息的使用', '您的权利'],
      /^「禾朔短信助手」（以下简称「本软件」）由 quorbent 提供。/,
    ],
    ['条款', '服务条款', [undefined, '服务说明', '账户与使用规范', '免责声明'], /^欢迎使用「禾朔短信助手」。/],
    ['帮助', '使用帮助', ['如何登录', '常见问题', '获取支持'], /「登录」/],
  ])('"%s" shows %j with its headings; the opening paragraph names product and provider', async (link, docTitle, headings, opening) => {
    const { AppFooter } = await loadFooter()
    const w = mount(AppFooter, { attachTo: document.body })
    await w.findAll('.footer-link').find((l) => l.text() === link)!.trigger('click')
    await flushPromises()
    const dialog = [...document.querySelectorAll('.app-modal-card')].at(-1)!
    expect(dialog.querySelector('.n-card-header__main')?.textContent?.trim()).toBe(docTitle)
    const sections = [...dialog.querySelectorAll('.legal-section')]
    expect(sections.map((s) => s.querySelector('.legal-heading')?.textContent)).toEqual(headings)
    const paragraphs = [...dialog.querySelectorAll('.legal-paragraph')].map((p) => p.textContent?.trim() ?? '')
    expect(paragraphs[0]).toMatch(opening)
    expect(paragraphs.join('')).not.toContain('禾朔软件')
    w.unmount()
    document.body.innerHTML = ''
  })
})
