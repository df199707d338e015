// The footer's three documents: help, privacy policy and terms of service.
import { maker } from './maker'

export interface LegalSection {
  heading?: string
  paragraphs: string[]
}

export interface LegalDoc {
  title: string
  sections: LegalSection[]
}

export type LegalDocKey = 'help' | 'privacy' | 'terms'

const updated = '最近更新日期：2026 年 7 月 6 日。'

// The provider the privacy policy names: the company of the program's version information, not
// the brand shown elsewhere on the page.
const provider = 'quorbent'

export const legalDocs: Record<LegalDocKey, LegalDoc> = {
  help: {
    title: '使用帮助',
    sections: [
      {
        heading: '如何登录',
        paragraphs: ['打开客户端后，在登录页输入用户名和密码，点击「登录」即可进入系统。'],
      },
      {
        heading: '常见问题',
        paragraphs: [
          '登录失败时，请检查用户名和密码是否正确，或联系公司管理员确认账号状态。',
          '长时间未操作可能导致登录过期，请重新登录。',
        ],
      },
      {
        heading: '获取支持',
        paragraphs: [
          `技术支持邮箱：${maker.supportEmail}`,
          '服务时间：工作日 9:00–18:00（法定节假日除外）。',
        ],
      },
    ],
  },
  privacy: {
    title: '隐私政策',
    sections: [
      {
        paragraphs: [
          `「禾朔短信助手」（以下简称「本软件」）由 ${provider} 提供。我们重视您的个人信息与数据安全，本政策说明我们如何收集、使用和保护相关信息。`,
          updated,
        ],
      },
      {
        heading: '我们收集的信息',
        paragraphs: [
          '账号信息：用于登录认证的用户名及经加密处理的登录凭证。',
          '日志信息：登录时间、操作记录与错误日志，用于保障服务安全与排查问题。',
          '业务数据：您通过短信管理功能查询或产生的数据归您所在企业所有，我们仅在授权范围内存储和处理。',
        ],
      },
      {
        heading: '信息的使用',
        paragraphs: [
          '用于提供、维护和改进本软件的核心功能。',
          '用于身份验证、安全防护与异常检测。',
          '我们不会向任何第三方出售您的个人信息。',
        ],
      },
      {
        heading: '您的权利',
        paragraphs: [
          '您可以通过所在企业的管理员查询和更正与您相关的个人信息。',
          `如对本政策有任何疑问，请发送邮件至 ${maker.supportEmail}。`,
        ],
      },
    ],
  },
  terms: {
    title: '服务条款',
    sections: [
      {
        paragraphs: [
          '欢迎使用「禾朔短信助手」。使用本软件即表示您已阅读并同意本条款；如不同意，请停止使用本软件。',
          updated,
        ],
      },
      {
        heading: '服务说明',
        paragraphs: [
          '本软件为企业用户提供短信记录的查询与管理功能，可用的模块与权限以您所在企业的授权为准。',
          '我们可能根据业务需要更新、调整或暂停部分功能，并将尽可能提前通知。',
        ],
      },
      {
        heading: '账户与使用规范',
        paragraphs: [
          '登录及各项操作须遵守所在企业的规定及相关法律法规。',
          '不得利用本软件从事违法、侵权活动，或干扰系统的正常运行。',
          '禁止以破解、反向工程、抓取数据或其他未经授权的方式访问本软件或其数据。',
        ],
      },
      {
        heading: '免责声明',
        paragraphs: [
          '本软件按「现状」提供。因网络、设备或第三方服务导致的中断或延迟，我们将在合理范围内协助处理，但不承担法律规定以外的责任。',
        ],
      },
    ],
  },
}
