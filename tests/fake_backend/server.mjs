#!/usr/bin/env node
// Entry point of the fake backend: HTTPS and WSS on one loopback port, the control API under
// /__fake/, the yudao-dialect backend everywhere else. Prints {"port":N,"caFile":"..."} when ready.
//
//   node server.mjs [--port N] [--state-dir DIR] [--exit-with-stdin] [--verbose]
//
// --exit-with-stdin: stop when standard input closes, so a test process that dies takes us along.
import https from 'node:https';
import { STATUS_CODES } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { WebSocketServer } from 'ws';

import { answerBackend } from './backend.mjs';
import { ensureCertificates } from './certs.mjs';
import { answerControl } from './control.mjs';
import { answerFault, startFaultListeners, stallUpgrade, stopReadingIfTold, upgradeServer } from './faults.mjs';
import { FakeState } from './state.mjs';
import { Releases, answerRelease } from './updates.mjs';

function parseArgs(argv) {
  const options = { port: 0, stateDir: null, exitWithStdin: false, verbose: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--port') options.port = Number(argv[++i]);
    else if (arg === '--state-dir') options.stateDir = argv[++i];
    else if (arg === '--exit-with-stdin') options.exitWithStdin = true;
    else if (arg === '--verbose') options.verbose = true;
    else {
      process.stderr.write(`fake backend: unknown argument ${arg}\n`);
      process.exit(2);
    }
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
    process.stderr.write('fake backend: --port needs a number from 0 to 65535\n');
    process.exit(2);
  }
  return options;
}

const options = parseArgs(process.argv.slice(2));
const log = options.verbose ? (line) => process.stderr.write(`fake backend: ${line}\n`) : () => {};

let ownStateDir = null;
let stateDir = options.stateDir;
if (stateDir) mkdirSync(stateDir, { recursive: true });
else stateDir = ownStateDir = mkdtempSync(path.join(tmpdir(), 'tovi-fake-backend-'));
const certs = ensureCertificates(stateDir);

const state = new FakeState();
state.releases = new Releases();

// [[name, value], ...] in received order, names as the peer spelled them.
function headerPairs(rawHeaders) {
  const pairs = [];
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) pairs.push([rawHeaders[i], rawHeaders[i + 1]]);
  return pairs;
}

function splitUrl(url) {
  const at = url.indexOf('?');
  return at < 0 ? [url, ''] : [url.slice(0, at), url.slice(at + 1)];
}

function send(res, status, headers, body) {
  const flat = [];
  for (const [k, v] of headers) flat.push(k, v);
  if (!headers.some(([k]) => k.toLowerCase() === 'content-length')) {
    flat.push('Content-Length', String(Buffer.byteLength(body)));
  }
  res.writeHead(status, flat);
  res.end(body);
}

const JSON_TYPE = [['Content-Type', 'application/json;charset=UTF-8']];

function answerScripted(req, res, entry) {
  const reply = () => {
    if (entry.drop) {
      req.socket.destroy();
      return;
    }
    send(res, entry.status, entry.headers ?? JSON_TYPE, entry.body);
  };
  if (entry.delayMs > 0) setTimeout(reply, entry.delayMs);
  else reply();
}

function onRequest(req, res) {
  if (!req.url.startsWith('/__fake/')) state.lastRequestAt = Date.now();
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    const [urlPath, rawQuery] = splitUrl(req.url);
    log(`${req.method} ${req.url}`);

    if (urlPath.startsWith('/__fake/')) {
      const [status, json] = answerControl(state, req.method, urlPath, body);
      send(res, status, JSON_TYPE, JSON.stringify(json));
      return;
    }

    if (answerRelease(state.releases, req, res, urlPath)) return;

    state.requests.push({
      method: req.method,
      path: urlPath,
      query: rawQuery,
      headers: headerPairs(req.rawHeaders),
      body,
    });
    const answer = () => {
      const scripted = state.takeQueued(req.method, urlPath);
      if (scripted) {
        answerScripted(req, res, scripted);
        return;
      }
      const envelope = answerBackend(state, req, urlPath, new URLSearchParams(rawQuery), body);
      if (envelope instanceof Promise) envelope.then((held) => send(res, 200, JSON_TYPE, JSON.stringify(held)));
      else send(res, 200, JSON_TYPE, JSON.stringify(envelope));
    };
    if (answerFault(state, req, res, urlPath, rawQuery, body, answer)) return;
    answer();
  });
}

// --- WebSocket ------------------------------------------------------------------------------------

const wss = new WebSocketServer({ noServer: true });

// An ordinary HTTP answer to an upgrade request: the connection is not switched.
function refuseUpgrade(socket, status, body) {
  const lines = [`HTTP/1.1 ${status} ${STATUS_CODES[status] ?? 'Unknown'}`];
  if (body) lines.push('Content-Type: text/plain;charset=UTF-8');
  lines.push(`Content-Length: ${Buffer.byteLength(body)}`, 'Connection: close', '', '');
  socket.end(lines.join('\r\n') + body);
}

function onUpgrade(req, socket, head) {
  socket.on('error', () => {});
  const [urlPath, rawQuery] = splitUrl(req.url);
  const record = { url: req.url, headers: headerPairs(req.rawHeaders), accepted: false, status: 101 };
  state.wsConnections.push(record);
  log(`upgrade ${urlPath}`);

  const refusal = state.takeRefusal();
  if (refusal) {
    record.status = refusal.status;
    refuseUpgrade(socket, refusal.status, refusal.body);
    return;
  }
  if (urlPath !== '/infra/ws') {
    record.status = 404;
    refuseUpgrade(socket, 404, '');
    return;
  }
  // A bad token gets a plain, empty 200: the backend's way of saying "not signed in" here.
  const token = new URLSearchParams(rawQuery).get('token');
  if (!state.session(token)) {
    record.status = 200;
    refuseUpgrade(socket, 200, '');
    return;
  }
  if (stallUpgrade(socket)) return;
  upgradeServer(wss).handleUpgrade(req, socket, head, (ws) => {
    record.accepted = true;
    state.openSockets.add(ws);
    ws.on('message', (data, isBinary) => {
      const text = data.toString('utf8');
      state.wsReceived.push({ kind: isBinary ? 'binary' : 'text', data: text });
      if (!isBinary && text === 'ping') ws.send('pong');
    });
    ws.on('ping', (data) => state.wsReceived.push({ kind: 'ping', data: data.toString('utf8') }));
    ws.on('close', () => state.openSockets.delete(ws));
    ws.on('error', () => state.openSockets.delete(ws));
    stopReadingIfTold(ws);
  });
}

// --- start and stop -------------------------------------------------------------------------------

const server = https.createServer(
  { key: readFileSync(certs.keyFile), cert: readFileSync(certs.certFile) },
  onRequest,
);
server.on('upgrade', onUpgrade);
server.on('tlsClientError', () => {}); // a client that distrusts us is not our failure
server.on('error', (e) => {
  process.stderr.write(`fake backend: ${e.message}\n`);
  if (ownStateDir) rmSync(ownStateDir, { recursive: true, force: true });
  process.exit(1);
});

function shutdown() {
  for (const ws of state.openSockets) ws.terminate();
  server.close();
  if (ownStateDir) rmSync(ownStateDir, { recursive: true, force: true });
  process.exit(0);
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);
if (options.exitWithStdin) {
  process.stdin.on('end', shutdown);
  process.stdin.on('error', shutdown);
  process.stdin.resume();
}

await startFaultListeners();
server.listen(options.port, '127.0.0.1', () => {
  const { port } = server.address();
  process.stdout.write(`${JSON.stringify({ port, caFile: certs.caFile })}\n`);
});
