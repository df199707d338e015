// Answers for the bare window of the memory benchmark: the page as a signed-in operator sees it,
// with a list of 100 rows like the demo backend's, and no push events. Injected at document start.
(() => {
  const senders = ['1069000011', '1069000033', '1069000055', '1069000077', '95566'];
  const rows = [];
  const now = Date.now();
  for (let i = 0; i < 100; i++) {
    const id = 50320 - i;
    const code = String(100000 + ((id * 7919) % 900000));
    rows.push({
      id,
      tel: `13${String(800000000 + ((id * 104729) % 199999999)).padStart(9, '0')}`,
      sendTel: senders[id % senders.length],
      type: String(1 + (id % 3)),
      content: `【星云支付】您的验证码为：${code}，5分钟内有效，请勿泄露给他人。`,
      createTime: now - i * 7 * 60 * 1000,
      ownerId: 100 + (id % 3),
    });
  }
  const ok = (data) => ({ code: 0, data, msg: 'ok' });
  let handlers = 0;
  const answers = {
    sms_session: () => ok(true),
    sms_list: () => ok({ list: rows, total: 320 }),
    sms_get_notice: () => ok(false),
    lookup_dept_list: () => ok([]),
    lookup_dict_list: () => ok([]),
    'plugin:event|listen': () => ++handlers,
    'plugin:event|unlisten': () => null,
    'plugin:app|version': () => '0.1.6',
    'plugin:updater|check': () => null,
  };
  window.addEventListener('tovi:invoke', (e) => {
    const { id, cmd } = JSON.parse(e.detail);
    const answer = answers[cmd];
    const reply = answer ? { id, ok: true, value: answer() } : { id, ok: false, error: `no ${cmd} here` };
    setTimeout(() => window.dispatchEvent(new CustomEvent('tovi:reply', { detail: JSON.stringify(reply) })), 0);
  });
})();
