// The test-control API under /__fake/: scripts answers, reads back traffic, drives the WebSockets.
// Its requests are never recorded as backend requests.
import { WebSocket } from 'ws';
import { receiveSms } from './backend.mjs';
import { BadControl, nonNegativeInt } from './control_input.mjs';
import { faultHandlers, resetFaults } from './faults.mjs';
import { users } from './sample_data.mjs';
import { telInfoControl } from './tel_info.mjs';
import { answerReleaseControl } from './updates.mjs';

function parse(body) {
  if (body.trim() === '') return {};
  let value;
  try {
    value = JSON.parse(body);
  } catch (e) {
    throw new BadControl(`body is not JSON: ${e.message}`);
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new BadControl('body must be a JSON object');
  return value;
}

function queueEntry(b) {
  if (typeof b.method !== 'string' || typeof b.path !== 'string' || !b.path.startsWith('/')) {
    throw new BadControl('"method" and "path" (starting with "/") are required');
  }
  if (b.path.includes('?')) throw new BadControl('"path" is matched without its query: leave the query out');
  let headers = null;
  if (b.headers !== undefined && b.headers !== null) {
    const valid =
      Array.isArray(b.headers) &&
      b.headers.every((h) => Array.isArray(h) && h.length === 2 && h.every((x) => typeof x === 'string'));
    if (!valid) throw new BadControl('"headers" must be a list of [name, value] string pairs');
    headers = b.headers;
  }
  if (b.body !== undefined && b.body !== null && typeof b.body !== 'string') {
    throw new BadControl('"body" must be a string (the raw answer text)');
  }
  const status = nonNegativeInt(b.status, 'status', 200);
  if (status < 100 || status > 999) throw new BadControl('"status" must be from 100 to 999');
  return {
    method: b.method.toUpperCase(),
    path: b.path,
    status,
    headers,
    body: b.body ?? '',
    delayMs: nonNegativeInt(b.delayMs, 'delayMs', 0),
    drop: b.drop === true,
    times: Math.max(1, nonNegativeInt(b.times, 'times', 1)),
  };
}

// Sockets whose closing has begun no longer count as open.
function openSockets(state) {
  return [...state.openSockets].filter((socket) => socket.readyState === WebSocket.OPEN);
}

function sendToAll(state, text) {
  const sockets = openSockets(state);
  for (const socket of sockets) socket.send(text);
  return sockets.length;
}

// Close codes a peer may send in a close frame.
const sendableCloseCode = (code) =>
  (code >= 1000 && code <= 1014 && ![1004, 1005, 1006].includes(code)) || (code >= 3000 && code <= 4999);

const handlers = {
  'POST /__fake/reset': (state) => {
    state.reset();
    resetFaults();
    state.releases?.reset();
    return { ok: true };
  },
  'POST /__fake/queue': (state, b) => {
    state.queue.push(queueEntry(b));
    return { ok: true, queued: state.queue.length };
  },
  'GET /__fake/requests': (state) => state.requests,
  'GET /__fake/quiet': (state) => ({
    idleMs: state.lastRequestAt === null ? null : Date.now() - state.lastRequestAt,
    requests: state.requests.length,
  }),
  'POST /__fake/ws/refuse': (state, b) => {
    const status = nonNegativeInt(b.status, 'status', 200);
    if (status < 100 || status > 999) throw new BadControl('"status" must be from 100 to 999');
    if (b.body !== undefined && typeof b.body !== 'string') throw new BadControl('"body" must be a string');
    state.refusals.push({ status, body: b.body ?? '', times: Math.max(1, nonNegativeInt(b.times, 'times', 1)) });
    return { ok: true };
  },
  'POST /__fake/ws/push': (state, b) => {
    if (typeof b.text !== 'string') throw new BadControl('"text" must be a string');
    return { sent: sendToAll(state, b.text) };
  },
  'POST /__fake/ws/close': (state, b) => {
    const code = nonNegativeInt(b.code, 'code', 1000);
    if (!sendableCloseCode(code)) throw new BadControl(`"code" ${code} cannot be sent in a close frame`);
    const reason = typeof b.reason === 'string' ? b.reason : '';
    if (Buffer.byteLength(reason) > 123) throw new BadControl('"reason" is longer than 123 bytes');
    const sockets = openSockets(state);
    for (const socket of sockets) socket.close(code, reason);
    return { closed: sockets.length };
  },
  'POST /__fake/ws/drop': (state) => {
    let dropped = 0;
    for (const socket of [...state.openSockets]) {
      socket.terminate();
      state.openSockets.delete(socket);
      dropped += 1;
    }
    return { dropped };
  },
  'GET /__fake/ws': (state) => ({
    open: openSockets(state).length,
    connections: state.wsConnections,
    received: state.wsReceived,
  }),
  'POST /__fake/tokens': (state, b) => {
    for (const key of ['accessToken', 'refreshToken']) {
      if (b[key] !== undefined && (typeof b[key] !== 'string' || b[key] === '')) {
        throw new BadControl(`"${key}" must be a non-empty string`);
      }
    }
    state.seedTokens(b);
    return state.tokenState();
  },
  'GET /__fake/state': (state) => state.tokenState(),
  // Extras beyond the tests' contract, for the harness and the demo run:
  // a signed-in session without a recorded backend request,
  'POST /__fake/login': (state, b) => {
    const username = typeof b.username === 'string' ? b.username : 'admin';
    const user = users.find((u) => u.username === username);
    if (!user) throw new BadControl(`no user "${username}"`);
    return state.issueTokens(user.id, null);
  },
  // and a newly received SMS announced to every open socket as the service does.
  'POST /__fake/sms': (state, b) => {
    const sms = receiveSms(state, b);
    const text = JSON.stringify({ type: 'REC_SMS', content: JSON.stringify(sms) });
    const sent = sendToAll(state, text);
    return { id: sms.id, sent, sentAt: Date.now() };
  },
  // Faults on request (faults.mjs).
  ...faultHandlers,
  ...telInfoControl(),
};

// Returns [status, json] for one control request.
export function answerControl(state, method, path, body) {
  const release = answerReleaseControl(state.releases, method, path, body);
  if (release) return release;
  const handler = handlers[`${method} ${path}`];
  if (!handler) return [404, { error: `no control endpoint ${method} ${path}` }];
  try {
    return [200, handler(state, parse(body))];
  } catch (e) {
    if (e instanceof BadControl) return [400, { error: e.message }];
    return [500, { error: String(e?.stack ?? e) }];
  }
}
