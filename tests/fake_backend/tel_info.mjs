// The phone-card side of the fake backend beyond the card list itself: the sample answers of the
// binding, bill, bill-by-SMS and number-test queries, and the control that makes any phone-card
// endpoint fail or wait, so every failure path and busy state of the page can be shown.
import { receiveSms } from './backend.mjs';
import { BadControl } from './control_input.mjs';

export const TEL_INFO_PREFIX = '/admin-api/sms/tel-info/';
const ENDPOINTS = ['pageWithTrade', 'create', 'update', 'delete', 'telQuery', 'telBill', 'telBillSms', 'telTest'];

const ok = (data) => ({ code: 0, data, msg: '' });

// --- per-state bookkeeping -------------------------------------------------------------------------

// Everything here goes back to the start with the rest of the state; held requests are answered
// then, so that nothing waits for a release that can no longer come.
export function resetTelInfo(state) {
  for (const held of state.telInfo?.held ?? []) held.release();
  state.telInfo = {
    failures: [], // { endpoint, code, msg, times }
    holds: [], // { endpoint, times }
    held: [], // { endpoint, release }
    // Cards with a device bound; the others get a binding request sent when asked.
    bound: new Set(state.data.cards.filter((card) => card.id % 3 !== 0).map((card) => card.id)),
  };
}

function take(list, endpoint) {
  const index = list.findIndex((entry) => entry.endpoint === endpoint);
  if (index < 0) return null;
  const entry = list[index];
  entry.times -= 1;
  if (entry.times <= 0) list.splice(index, 1);
  return entry;
}

// How a phone-card request is answered when the control API scripted it: a failure envelope in place
// of the handler's answer, and/or a wait until released. Null for anything else.
export function scriptedTelInfo(state, path) {
  if (!path.startsWith(TEL_INFO_PREFIX)) return null;
  const endpoint = path.slice(TEL_INFO_PREFIX.length);
  const failure = take(state.telInfo.failures, endpoint);
  const hold = take(state.telInfo.holds, endpoint);
  if (!failure && !hold) return null;
  const envelope = failure ? { code: failure.code, data: null, msg: failure.msg } : null;
  if (!hold) return { envelope, released: null };
  const released = new Promise((release) => state.telInfo.held.push({ endpoint, release }));
  return { envelope, released };
}

// --- sample answers --------------------------------------------------------------------------------

const CARRIER_NUMBERS = { 中国移动: '10086', 中国联通: '10010', 中国电信: '10000' };

export function telQuery(state, card) {
  const { bound } = state.telInfo;
  if (!bound.has(card.id)) {
    // The binding request goes out; the device is bound from now on.
    bound.add(card.id);
    return ok(true);
  }
  return ok({
    tel: card.tel,
    iccid: card.iccid,
    deviceId: `DEV-${card.id}`,
    deviceName: card.remark,
    bindTime: card.createTime,
    lastHeartbeat: card.deviceStatus === 'online' ? Date.now() : null,
  });
}

export function telBill(state, card) {
  card.balanceTime = Date.now();
  return ok((card.balance ?? 0).toFixed(2));
}

// The carrier answers the balance-query message with one of its own, which lands in the card's
// history.
export function telBillSms(state, card) {
  const provider = card.provider ?? '中国移动';
  receiveSms(state, {
    tel: card.tel,
    sendTel: CARRIER_NUMBERS[provider] ?? '10086',
    type: '2',
    content: `【${provider}】尊敬的客户，您的账户余额为${(card.balance ?? 0).toFixed(2)}元。`,
    ownerId: card.ownerId,
  });
  return ok(`已向${card.tel}发送余额查询短信`);
}

export function telTest(state, tel) {
  const card = state.data.cards.find((c) => c.tel === tel);
  const statusText = ['正常', '停机', '欠费', '离线'];
  return ok({
    code: card ? 0 : 1,
    desc: card ? statusText[card.status] ?? '未知' : '空号',
    number: tel,
    extend: { isp: '1', prov: '广东', city: '深圳', isp_name: card?.provider ?? '中国移动' },
  });
}

// A card like the sample ones, its fields following from its id.
function generatedCard(state) {
  const id = state.data.nextCardId++;
  const providers = ['中国移动', '中国联通', '中国电信', null];
  const now = Date.now();
  return {
    id,
    tel: `166${String(id * 7919 % 100000000).padStart(8, '0')}`,
    iccid: `8986${String(id).padStart(16, '0')}`,
    deviceStatus: id % 13 === 5 ? 'offline' : 'online',
    provider: providers[id % providers.length],
    balance: id % 17 === 0 ? null : ((id * 37) % 20000) / 100,
    balanceTime: id % 11 === 0 ? null : now - (id % 20) * 24 * 60 * 60 * 1000,
    remark: id % 19 === 0 ? null : `机房-${String(id % 40).padStart(2, '0')}`,
    status: id % 9 === 4 ? 1 : id % 11 === 7 ? 2 : id % 13 === 5 ? 3 : 0,
    ownerId: [103, 104, 105, 106][id % 4],
    createTime: now,
  };
}

// --- control API -----------------------------------------------------------------------------------

// The handlers under /__fake/tel-info/.
export function telInfoControl() {
  const endpointOf = (b, required = true) => {
    if (b.endpoint === undefined && !required) return null;
    if (!ENDPOINTS.includes(b.endpoint)) {
      throw new BadControl(`"endpoint" must be one of ${ENDPOINTS.join(', ')}`);
    }
    return b.endpoint;
  };
  const timesOf = (b) => {
    if (b.times === undefined) return 1;
    if (!Number.isInteger(b.times) || b.times < 1) throw new BadControl('"times" must be a positive integer');
    return b.times;
  };
  return {
    // The next request(s) of the endpoint get a failure envelope (HTTP 200) instead of the answer.
    'POST /__fake/tel-info/fail': (state, b) => {
      const endpoint = endpointOf(b);
      const code = b.code ?? 500;
      if (!Number.isInteger(code) || code === 0) throw new BadControl('"code" must be a non-zero integer');
      if (b.msg !== undefined && typeof b.msg !== 'string') throw new BadControl('"msg" must be a string');
      state.telInfo.failures.push({ endpoint, code, msg: b.msg ?? '系统异常', times: timesOf(b) });
      return { ok: true };
    },
    // The next request(s) of the endpoint wait, unanswered, until released.
    'POST /__fake/tel-info/hold': (state, b) => {
      state.telInfo.holds.push({ endpoint: endpointOf(b), times: timesOf(b) });
      return { ok: true };
    },
    // Answers the waiting requests (of one endpoint, or all); `{"released": n}`.
    'POST /__fake/tel-info/release': (state, b) => {
      const endpoint = endpointOf(b, false);
      const released = state.telInfo.held.filter((h) => endpoint === null || h.endpoint === endpoint);
      state.telInfo.held = state.telInfo.held.filter((h) => !released.includes(h));
      for (const held of released) held.release();
      return { released: released.length };
    },
    // The requests waiting now, per endpoint.
    'GET /__fake/tel-info/held': (state) => {
      const held = {};
      for (const h of state.telInfo.held) held[h.endpoint] = (held[h.endpoint] ?? 0) + 1;
      return { held };
    },
    // The cards as the backend holds them, newest first.
    'GET /__fake/tel-info/cards': (state) => [...state.data.cards].sort((a, b) => b.id - a.id),
    // Adds `count` more generated cards (for pages of 100); `{"total": n}`.
    'POST /__fake/tel-info/generate': (state, b) => {
      if (!Number.isInteger(b.count) || b.count < 1 || b.count > 10000) {
        throw new BadControl('"count" must be an integer from 1 to 10000');
      }
      for (let i = 0; i < b.count; i++) state.data.cards.push(generatedCard(state));
      return { total: state.data.cards.length };
    },
  };
}
