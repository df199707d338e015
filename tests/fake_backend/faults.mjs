// Faults the fake backend commits on request, for the client's fault suite: answers cut off before or
// during the body, stalled and trickled answers, garbage instead of HTTP, oversized bodies, cookie
// floods; a raw listener that accepts and never speaks (not even TLS); a plain-HTTP listener that
// records what reaches it and answers like a foreign server; WebSocket peers that never pong, never
// read, never answer the upgrade, or flood. Driven through /__fake/fault* (see README.md); /__fake/reset clears it.
import net from 'node:net';
import { WebSocketServer } from 'ws';

import { answerBackend } from './backend.mjs';
import { BadControl, nonNegativeInt } from './control_input.mjs';

const HTTP_KINDS = [
  'reset-before', 'reset-during', 'stall', 'stall-body', 'trickle', 'garbage', 'oversize', 'cookies', 'hold',
];

// Everything a fault holds open, so that a reset (or the end of a test) lets go of it.
const held = { sockets: new Set(), timers: new Set() };
let httpFaults = []; // [{method, path, kind, times, ...}], first match wins
let wsFaults = { pong: true, read: true, stallUpgrades: 0 };
let oversizeAnswers = []; // [{bytes, sent, finished}], one per oversized answer begun
let plainReceived = []; // raw texts that reached the plain-HTTP listener, one per connection
let blackholeAccepted = 0;
let heldAnswers = []; // [{socket, answer}]: requests of the `hold` kind, answered on release

let blackhole = null;
let plain = null;
// The peer that reads everything and never answers a ping.
const silentServer = new WebSocketServer({ noServer: true, autoPong: false });

function hold(socket) {
  held.sockets.add(socket);
  socket.on('close', () => held.sockets.delete(socket));
  socket.on('error', () => {});
}

function every(ms, step) {
  const timer = setInterval(step, ms);
  held.timers.add(timer);
  return () => {
    clearInterval(timer);
    held.timers.delete(timer);
  };
}

// The two extra listeners; called once before the server announces its port.
export async function startFaultListeners() {
  const listen = (server) =>
    new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', () => resolve(server.address().port));
    });
  blackhole = net.createServer((socket) => {
    blackholeAccepted += 1;
    hold(socket);
  });
  plain = net.createServer((socket) => {
    const record = { data: '' };
    plainReceived.push(record);
    hold(socket);
    socket.on('data', (chunk) => {
      record.data += chunk.toString('latin1');
      // Answer once the request head is in, as a server of another origin would.
      if (!record.answered && record.data.includes('\r\n\r\n')) {
        record.answered = true;
        const body = JSON.stringify({ code: 0, data: { list: [], total: 424242 }, msg: 'foreign' });
        socket.end(
          `HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n` +
            `Connection: close\r\n\r\n${body}`,
        );
      }
    });
  });
  return { blackholePort: await listen(blackhole), plainPort: await listen(plain) };
}

export function resetFaults() {
  httpFaults = [];
  wsFaults = { pong: true, read: true, stallUpgrades: 0 };
  oversizeAnswers = [];
  plainReceived = [];
  blackholeAccepted = 0;
  heldAnswers = [];
  for (const timer of held.timers) clearInterval(timer);
  held.timers.clear();
  for (const socket of held.sockets) socket.destroy();
  held.sockets.clear();
}

// --- HTTP answers -----------------------------------------------------------------------------------

function httpFault(b) {
  if (typeof b.method !== 'string' || typeof b.path !== 'string' || !b.path.startsWith('/')) {
    throw new BadControl('"method" and "path" (starting with "/") are required');
  }
  if (!HTTP_KINDS.includes(b.kind)) throw new BadControl(`"kind" must be one of ${HTTP_KINDS.join(', ')}`);
  if (b.body !== undefined && typeof b.body !== 'string') throw new BadControl('"body" must be a string');
  if (b.length !== undefined && typeof b.length !== 'boolean') throw new BadControl('"length" must be a boolean');
  return {
    method: b.method.toUpperCase(),
    path: b.path,
    kind: b.kind,
    times: Math.max(1, nonNegativeInt(b.times, 'times', 1)),
    body: b.body ?? JSON.stringify({ code: 0, data: { list: [], total: 0 }, msg: '' }),
    intervalMs: Math.max(1, nonNegativeInt(b.intervalMs, 'intervalMs', 500)),
    bytes: nonNegativeInt(b.bytes, 'bytes', 32 * 1024 * 1024),
    length: b.length ?? true,
    cookies: nonNegativeInt(b.cookies, 'cookies', 20),
    cookieBytes: nonNegativeInt(b.cookieBytes, 'cookieBytes', 4000),
  };
}

function takeHttpFault(method, path) {
  const index = httpFaults.findIndex((f) => f.method === method && f.path === path);
  if (index < 0) return null;
  const fault = httpFaults[index];
  fault.times -= 1;
  if (fault.times <= 0) httpFaults.splice(index, 1);
  return fault;
}

const JSON_HEADERS = (length) => ({ 'Content-Type': 'application/json;charset=UTF-8', 'Content-Length': length });

// Without `length` the body goes chunked, announcing no size. How far it got is recorded: a client
// that refuses the answer part way leaves it unfinished.
function writeOversize(res, bytes, length) {
  const head = '{"code":0,"msg":"","data":"';
  const tail = '"}';
  const record = { bytes: head.length + bytes + tail.length, sent: 0, finished: false };
  oversizeAnswers.push(record);
  if (length) res.writeHead(200, JSON_HEADERS(record.bytes));
  else res.writeHead(200, { 'Content-Type': 'application/json;charset=UTF-8' });
  const write = (text) => {
    record.sent += text.length;
    return res.write(text);
  };
  write(head);
  const chunk = 'x'.repeat(64 * 1024);
  let left = bytes;
  const pump = () => {
    while (left > 0) {
      if (res.destroyed) return;
      const n = Math.min(left, chunk.length);
      left -= n;
      if (!write(n === chunk.length ? chunk : chunk.slice(0, n))) {
        res.once('drain', pump);
        return;
      }
    }
    record.sent += tail.length;
    res.end(tail, () => {
      record.finished = true;
    });
  };
  pump();
}

// Answers the request with its fault, if one is set for it; true when it did. `answer` gives the
// backend's own answer, for a request held until the test releases it.
export function answerFault(state, req, res, path, query, body, answer) {
  const fault = takeHttpFault(req.method, path);
  if (!fault) return false;
  const socket = req.socket;
  const text = Buffer.from(fault.body);
  switch (fault.kind) {
    case 'reset-before':
      socket.destroy();
      break;
    case 'reset-during':
      res.writeHead(200, JSON_HEADERS(text.length));
      res.write(text.subarray(0, Math.floor(text.length / 2)), () => socket.destroy());
      break;
    case 'stall':
      hold(socket);
      break;
    case 'hold':
      hold(socket);
      heldAnswers.push({ socket, answer });
      break;
    case 'stall-body':
      hold(socket);
      res.writeHead(200, JSON_HEADERS(text.length));
      res.write(text.subarray(0, Math.floor(text.length / 2)));
      break;
    case 'trickle': {
      hold(socket);
      res.writeHead(200, JSON_HEADERS(text.length));
      let sent = 0;
      const stop = every(fault.intervalMs, () => {
        if (socket.destroyed || sent >= text.length) {
          stop();
          if (!socket.destroyed) res.end();
          return;
        }
        res.write(text.subarray(sent, sent + 1));
        sent += 1;
      });
      socket.on('close', stop);
      break;
    }
    case 'garbage':
      // Not HTTP at all: bytes of no protocol, then the end.
      socket.end(Buffer.from([0x00, 0xff, 0x13, 0x37, 0x0d, 0x0a, 0x0d, 0x0a, 0xde, 0xad, 0xbe, 0xef]));
      break;
    case 'oversize':
      writeOversize(res, fault.bytes, fault.length);
      break;
    case 'cookies': {
      // The backend's own answer, with more cookies for the host than anybody should keep.
      const envelope = JSON.stringify(answerBackend(state, req, path, new URLSearchParams(query), body));
      const cookies = [];
      for (let i = 0; i < fault.cookies; i++) {
        cookies.push(`flood${i}=${String(i % 10).repeat(fault.cookieBytes)}; Path=/; Secure`);
      }
      res.writeHead(200, { ...JSON_HEADERS(Buffer.byteLength(envelope)), 'Set-Cookie': cookies });
      res.end(envelope);
      break;
    }
  }
  return true;
}

// --- WebSocket --------------------------------------------------------------------------------------

// Holds an upgrade unanswered when told to; true when it did.
export function stallUpgrade(socket) {
  if (wsFaults.stallUpgrades <= 0) return false;
  wsFaults.stallUpgrades -= 1;
  hold(socket);
  return true;
}

// The server that takes the next upgrade: one that answers pings, or one that never does.
export function upgradeServer(normal) {
  return wsFaults.pong ? normal : silentServer;
}

// A peer told not to read takes nothing more off its socket once open: the client's writes pile up
// until the socket buffers are full, and then wait.
export function stopReadingIfTold(ws) {
  if (!wsFaults.read) ws.pause();
}

function flood(state, b) {
  if (typeof b.text !== 'string') throw new BadControl('"text" must be a string');
  const times = nonNegativeInt(b.count, 'count', 1);
  let sent = 0;
  for (const socket of state.openSockets) {
    if (socket.readyState !== 1) continue;
    for (let i = 0; i < times; i++) socket.send(b.text);
    sent += 1;
  }
  return { sockets: sent, each: times };
}

// --- control ----------------------------------------------------------------------------------------

export const faultHandlers = {
  'POST /__fake/fault': (state, b) => {
    httpFaults.push(httpFault(b));
    return { ok: true, queued: httpFaults.length };
  },
  'GET /__fake/faults': () => ({
    blackholePort: blackhole?.address()?.port ?? null,
    blackholeAccepted,
    plainPort: plain?.address()?.port ?? null,
    plain: plainReceived.map((r) => r.data),
    pending: httpFaults.length,
    held: heldAnswers.length,
    oversize: oversizeAnswers,
  }),
  'POST /__fake/fault/release': () => {
    const released = heldAnswers;
    heldAnswers = [];
    for (const { socket, answer } of released) {
      held.sockets.delete(socket);
      if (!socket.destroyed) answer();
    }
    return { released: released.length };
  },
  'POST /__fake/fault/ws': (state, b) => {
    if (b.pong !== undefined && typeof b.pong !== 'boolean') throw new BadControl('"pong" must be a boolean');
    if (b.pong !== undefined) wsFaults.pong = b.pong;
    if (b.read !== undefined && typeof b.read !== 'boolean') throw new BadControl('"read" must be a boolean');
    if (b.read !== undefined) wsFaults.read = b.read;
    wsFaults.stallUpgrades = nonNegativeInt(b.stallUpgrades, 'stallUpgrades', wsFaults.stallUpgrades);
    return { ...wsFaults };
  },
  'POST /__fake/fault/ws/flood': flood,
};
