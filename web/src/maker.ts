// The maker's public contact details shown by the footer, the documents and the About panel.
export const maker = {
  name: '禾朔软件',
  site: 'https://heshuo.example.com/',
  rightsNotice: '© 2026 禾朔软件 版权所有',
  supportEmail: 'support@heshuo.example.com',
  phone: '400-000-0000',
  wechat: 'heshuo-support',
}
