// The backend's own behaviour when nothing is scripted: the yudao-dialect endpoints under
// /admin-api/, answered as that backend does (HTTP 200 with an envelope, its error codes and texts).
import { users } from './sample_data.mjs';
import * as cardQueries from './tel_info.mjs';

const ok = (data) => ({ code: 0, data, msg: '' });
const fail = (code, msg) => ({ code, data: null, msg });

// The backend's own error codes and texts.
export const NOT_SIGNED_IN = fail(401, '账号未登录');
const NO_TENANT = fail(400, '请求的租户标识未传递，请进行排查');
const WRONG_TENANT = fail(403, '您无权访问该租户的数据');
const BAD_CREDENTIALS = fail(1002000000, '登录失败，账号密码不正确');
const UNKNOWN_REFRESH = fail(400, '无效的刷新令牌');
const EXPIRED_REFRESH = fail(401, '刷新令牌已过期');
const CARD_NOT_FOUND = fail(1040001000, '电话卡不存在');
const CARD_TEL_TAKEN = fail(1040001001, '电话卡号码已存在');
const badParam = (what) => fail(400, `请求参数不正确:${what}`);
const badParamType = (name) => fail(400, `请求参数类型错误:${name}`);
const missingParam = (name) => fail(400, `请求参数缺失:${name}`);

class Reject extends Error {
  constructor(envelope) {
    super(envelope.msg);
    this.envelope = envelope;
  }
}

// --- request helpers ------------------------------------------------------------------------------

function header(req, name) {
  const value = req.headers[name.toLowerCase()];
  return Array.isArray(value) ? value[0] : value;
}

function bearerToken(req, query) {
  const auth = header(req, 'authorization');
  if (auth && auth.startsWith('Bearer ')) return auth.slice('Bearer '.length).trim();
  // The backend also takes the token as a query parameter.
  return query.get('token') || null;
}

function jsonBody(body) {
  try {
    const value = JSON.parse(body);
    if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  } catch {
    // fall through
  }
  throw new Reject(fail(400, '请求参数不正确:请求体不是有效的 JSON 对象'));
}

const INT32_MAX = 2147483647;

// An integer query parameter the way the backend binds it: absent -> fallback, garbage -> 400.
function intParam(query, name, fallback) {
  if (!query.has(name)) return fallback;
  const text = query.get(name);
  if (text === '') return null;
  if (!/^-?\d+$/.test(text)) throw new Reject(badParamType(name));
  const value = Number(text);
  if (!Number.isSafeInteger(value)) throw new Reject(badParamType(name));
  return value;
}

function paging(query) {
  const pageNo = intParam(query, 'pageNo', 1);
  const pageSize = intParam(query, 'pageSize', 10);
  if (pageNo === null) throw new Reject(badParam('页码不能为空'));
  if (pageSize === null) throw new Reject(badParam('每页条数不能为空'));
  if (pageNo > INT32_MAX) throw new Reject(badParamType('pageNo'));
  if (pageSize > INT32_MAX) throw new Reject(badParamType('pageSize'));
  if (pageNo < 1) throw new Reject(badParam('页码最小值为 1'));
  if (pageSize < 1) throw new Reject(badParam('每页条数最小值为 1'));
  if (pageSize > 100) throw new Reject(badParam('每页条数最大值为 100'));
  return { pageNo, pageSize };
}

function page(records, { pageNo, pageSize }) {
  const start = (pageNo - 1) * pageSize;
  return { list: records.slice(start, start + pageSize), total: records.length };
}

// Text filters match as "contains", identifiers exactly; an empty value does not filter.
const contains = (value, filter) => !filter || (value ?? '').includes(filter);

function idFilter(query, name) {
  const text = query.get(name) ?? '';
  if (text === '') return null;
  if (!/^-?\d+$/.test(text)) throw new Reject(badParamType(name));
  return Number(text);
}

function requireText(body, key, label) {
  const value = body[key];
  if (typeof value !== 'string' || value.trim() === '') throw new Reject(badParam(`${label}不能为空`));
  return value;
}

function optionalText(body, key) {
  return typeof body[key] === 'string' ? body[key] : '';
}

function integerField(body, key, label) {
  const value = body[key];
  if (value === undefined || value === null) return null;
  if (!Number.isInteger(value)) throw new Reject(badParamType(label));
  return value;
}

function findCardByTel(state, body) {
  const tel = requireText(body, 'tel', '手机号');
  const card = state.data.cards.find((c) => c.tel === tel);
  if (!card) throw new Reject(CARD_NOT_FOUND);
  return card;
}

// --- endpoints ------------------------------------------------------------------------------------

function login(state, { body, tenantId }) {
  const b = jsonBody(body);
  const username = requireText(b, 'username', '登录账号');
  const password = requireText(b, 'password', '密码');
  const user = users.find((u) => u.username === username && u.password === password);
  if (!user) return BAD_CREDENTIALS;
  return ok(state.issueTokens(user.id, tenantId));
}

function logout(state, { token }) {
  const entry = token ? state.accessTokens.get(token) : null;
  if (entry) {
    state.accessTokens.delete(token);
    if (entry.refreshToken) state.refreshTokens.delete(entry.refreshToken);
  }
  // The backend's handlers answer success(true) here, as for deletions.
  return ok(true);
}

function refreshToken(state, { query }) {
  const refresh = query.get('refreshToken');
  if (refresh === null) return missingParam('refreshToken');
  const entry = state.refreshTokens.get(refresh);
  if (!entry) return UNKNOWN_REFRESH;
  // The access tokens issued on this refresh token go in any case.
  state.dropAccessTokensOf(refresh);
  state.refreshTokens.delete(refresh);
  if (entry.expiresAt <= Date.now()) return EXPIRED_REFRESH;
  return ok(state.issueTokens(entry.userId, entry.tenantId));
}

function permissionInfo(state, { session }) {
  const user = users.find((u) => u.id === session.userId) ?? users[0];
  return ok({
    user: { id: user.id, nickname: user.nickname, avatar: '', deptId: user.deptId },
    roles: ['super_admin'],
    permissions: ['*:*:*'],
  });
}

function smsPage(state, { query }) {
  const paged = paging(query);
  const tel = query.get('tel') ?? '';
  const sendTel = query.get('sendTel') ?? '';
  const type = query.get('type') ?? '';
  const content = query.get('content') ?? '';
  const ownerId = idFilter(query, 'ownerId');
  const matches = state.data.sms
    .filter((m) => contains(m.tel, tel) && contains(m.sendTel, sendTel) && contains(m.content, content))
    .filter((m) => !type || m.type === type)
    .filter((m) => ownerId === null || m.ownerId === ownerId)
    .sort((a, b) => b.id - a.id);
  return ok(page(matches, paged));
}

function cardPage(state, { query }) {
  const paged = paging(query);
  const tel = query.get('tel') ?? '';
  const iccid = query.get('iccid') ?? '';
  const ownerId = idFilter(query, 'ownerId');
  const flag = (name) => query.get(name) === 'true';
  const matches = state.data.cards
    .filter((c) => contains(c.tel, tel) && contains(c.iccid, iccid))
    .filter((c) => ownerId === null || c.ownerId === ownerId)
    .sort((a, b) => b.id - a.id);
  const result = page(matches, paged);
  result.list = result.list.map((card) => {
    const item = { ...card };
    const uses = state.data.sms.filter((m) => m.tel === card.tel);
    if (flag('queryBindCount')) item.bindCount = card.id % 5;
    if (flag('showLastUse')) item.lastUseTime = uses.length ? uses[uses.length - 1].createTime : null;
    if (flag('queryLastUseDate')) {
      item.lastUseDate = uses.length ? new Date(uses[uses.length - 1].createTime).toISOString().slice(0, 10) : null;
    }
    if (flag('queryQQPf')) item.qqPf = false;
    return item;
  });
  return ok(result);
}

function cardCreate(state, { body, session }) {
  const b = jsonBody(body);
  const tel = requireText(b, 'tel', '手机号');
  if (state.data.cards.some((c) => c.tel === tel)) return CARD_TEL_TAKEN;
  const now = Date.now();
  const user = users.find((u) => u.id === session.userId);
  state.data.cards.push({
    id: state.data.nextCardId++,
    tel,
    iccid: optionalText(b, 'iccid'),
    deviceStatus: 'online',
    provider: null,
    balance: integerField(b, 'balance', 'balance'),
    balanceTime: now,
    remark: optionalText(b, 'remark'),
    status: 0,
    ownerId: user ? user.deptId : null,
    createTime: now,
  });
  return ok(true);
}

function cardUpdate(state, { body }) {
  const b = jsonBody(body);
  const id = integerField(b, 'id', 'id');
  if (id === null) return badParam('编号不能为空');
  const card = state.data.cards.find((c) => c.id === id);
  if (!card) return CARD_NOT_FOUND;
  const tel = requireText(b, 'tel', '手机号');
  if (state.data.cards.some((c) => c.tel === tel && c.id !== id)) return CARD_TEL_TAKEN;
  card.tel = tel;
  card.iccid = optionalText(b, 'iccid');
  card.remark = optionalText(b, 'remark');
  const balance = integerField(b, 'balance', 'balance');
  if (balance !== null) {
    card.balance = balance;
    card.balanceTime = Date.now();
  }
  return ok(true);
}

function cardDelete(state, { query }) {
  if (!query.has('id')) return missingParam('id');
  const id = idFilter(query, 'id');
  const index = id === null ? -1 : state.data.cards.findIndex((c) => c.id === id);
  if (index < 0) return CARD_NOT_FOUND;
  state.data.cards.splice(index, 1);
  return ok(true);
}

// The four queries about one number; their sample answers live with the rest of the phone-card
// scripting.
const telQuery = (state, { body }) => cardQueries.telQuery(state, findCardByTel(state, jsonBody(body)));
const telBill = (state, { body }) => cardQueries.telBill(state, findCardByTel(state, jsonBody(body)));
const telBillSms = (state, { body }) => cardQueries.telBillSms(state, findCardByTel(state, jsonBody(body)));
const telTest = (state, { body }) => cardQueries.telTest(state, requireText(jsonBody(body), 'tel', '手机号'));

// method, path, whether a signed-in session is needed, handler
const routes = [
  ['POST', '/admin-api/system/auth/login', false, login],
  ['POST', '/admin-api/system/auth/logout', false, logout],
  ['POST', '/admin-api/system/auth/refresh-token', false, refreshToken],
  ['GET', '/admin-api/system/auth/get-permission-info', true, permissionInfo],
  ['GET', '/admin-api/system/notify-message/get-unread-count', true, (s) => ok(s.data.unreadCount)],
  ['GET', '/admin-api/system/dept/simple-list', true, (s) => ok(s.data.departments)],
  ['GET', '/admin-api/system/dict-data/simple-list', true, (s) => ok(s.data.dictData)],
  ['GET', '/admin-api/sms/tel-info/pageWithTrade', true, cardPage],
  ['POST', '/admin-api/sms/tel-info/create', true, cardCreate],
  ['PUT', '/admin-api/sms/tel-info/update', true, cardUpdate],
  ['DELETE', '/admin-api/sms/tel-info/delete', true, cardDelete],
  ['POST', '/admin-api/sms/tel-info/telQuery', true, telQuery],
  ['POST', '/admin-api/sms/tel-info/telBill', true, telBill],
  ['POST', '/admin-api/sms/tel-info/telBillSms', true, telBillSms],
  ['POST', '/admin-api/sms/tel-info/telTest', true, telTest],
  ['GET', '/admin-api/sms/info/page', true, smsPage],
];

// The answer envelope for one backend request, or a promise of it for a held one. `query` is a
// URLSearchParams, `body` the raw text.
export function answerBackend(state, req, path, query, body) {
  const tenantText = header(req, 'tenant-id') ?? '';
  if (!/^\d+$/.test(tenantText)) return NO_TENANT;
  const tenantId = Number(tenantText);

  const token = bearerToken(req, query);
  const session = state.session(token);
  const route = routes.find(([m, p]) => m === req.method && p === path);
  const needsSession = route ? route[2] : true;
  if (needsSession && !session) return NOT_SIGNED_IN;
  if (session && session.tenantId !== null && session.tenantId !== tenantId) return WRONG_TENANT;

  if (!route) {
    if (routes.some(([, p]) => p === path)) {
      return fail(405, `请求方法不正确:Request method '${req.method}' is not supported`);
    }
    return fail(404, `请求地址不存在:${path}`);
  }
  const handle = () => {
    try {
      return route[3](state, { req, query, body, token, session, tenantId });
    } catch (e) {
      if (e instanceof Reject) return e.envelope;
      return fail(500, `系统异常:${e.message}`);
    }
  };
  // A phone-card request the control API scripted: failed, or held until released (an answer
  // to wait for).
  const scripted = cardQueries.scriptedTelInfo(state, path);
  if (!scripted) return handle();
  if (!scripted.released) return scripted.envelope;
  return scripted.released.then(() => scripted.envelope ?? handle());
}

// Adds one received message, as if the service had just received it.
export function receiveSms(state, fields) {
  const card = state.data.cards[0];
  const sms = {
    id: state.data.nextSmsId++,
    tel: fields.tel ?? card?.tel ?? '13800000000',
    sendTel: fields.sendTel ?? '1069000011',
    type: fields.type ?? '1',
    content: fields.content ?? `【星云支付】您的验证码为：${String(100000 + (Date.now() % 900000))}，5分钟内有效。`,
    createTime: fields.createTime ?? Date.now(),
    ownerId: fields.ownerId !== undefined ? fields.ownerId : card?.ownerId ?? null,
  };
  state.data.sms.push(sms);
  state.data.unreadCount += 1;
  return sms;
}
