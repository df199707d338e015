// Releases for the client's update service: the release manifest at /releases/tovi/latest.json and
// release files under /releases/tovi/, scripted through /__fake/updates/*. These requests are kept
// apart from the backend's recorded requests, since every start of the page checks for an update.
//
// Unscripted, the manifest offers the running version (read from config/tovi.conf.json): no update.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { open } from 'node:fs/promises';

import { BadControl, nonNegativeInt } from './control_input.mjs';

export const MANIFEST_PATH = '/releases/tovi/latest.json';
const RELEASES_PREFIX = '/releases/';
const CHUNK = 64 * 1024;

const runningVersion = JSON.parse(readFileSync(new URL('../../config/tovi.conf.json', import.meta.url), 'utf8')).version;

export class Releases {
  constructor() {
    this.startTime = new Date();
    this.reset();
  }

  reset() {
    this.releaseHeld();
    this.manifest = {
      status: 200,
      headers: null,
      body: JSON.stringify({ version: runningVersion, notes: '', pub_date: this.startTime.toISOString(), platforms: {} }),
    };
    this.files = new Map(); // path -> how to serve it
    this.requests = []; // [{method, path, headers}]
    this.downloads = []; // one per file request: {path, size, sent, held, done, aborted}
    this.holds = [];
  }

  // Lets every held download go on.
  releaseHeld() {
    const waiting = this.holds ?? [];
    this.holds = [];
    for (const resolve of waiting) resolve();
    return waiting.length;
  }

  waitForRelease() {
    return new Promise((resolve) => this.holds.push(resolve));
  }
}

// --- serving --------------------------------------------------------------------------------------

function send(res, status, headers, body = '') {
  res.writeHead(status, [...headers.flat(), 'Content-Length', String(Buffer.byteLength(body))]);
  res.end(body);
}

// Resolves when the response can take more, or has closed.
function drained(res) {
  return new Promise((resolve) => {
    const done = () => {
      res.off('drain', done);
      res.off('close', done);
      resolve();
    };
    res.on('drain', done);
    res.on('close', done);
  });
}

async function sendFile(releases, req, res, entry, record) {
  let closed = false;
  res.on('close', () => {
    closed = true;
    record.aborted = !record.done;
  });
  const file = await open(entry.file);
  try {
    const { size } = await file.stat();
    record.size = size;
    const headers = ['Content-Type', 'application/octet-stream'];
    if (!entry.noLength) headers.push('Content-Length', String(size));
    res.writeHead(entry.status, headers);
    const end = entry.truncateAt ?? size;
    const buffer = Buffer.alloc(CHUNK);
    let offset = 0;
    while (offset < end && !closed) {
      if (entry.holdAt !== null && offset === entry.holdAt && !record.released) {
        record.held = true;
        await releases.waitForRelease();
        record.held = false;
        record.released = true;
        continue;
      }
      const limit = entry.holdAt !== null && offset < entry.holdAt ? entry.holdAt : end;
      const { bytesRead } = await file.read(buffer, 0, Math.min(CHUNK, limit - offset), offset);
      if (bytesRead === 0) break;
      const chunk = Buffer.from(buffer.subarray(0, bytesRead));
      if (entry.tamperAt !== null && entry.tamperAt >= offset && entry.tamperAt < offset + bytesRead) {
        chunk[entry.tamperAt - offset] ^= 0xff;
      }
      offset += bytesRead;
      record.sent = offset;
      if (!res.write(chunk)) await drained(res);
    }
    if (closed) return;
    if (offset < size) {
      // Cut off: the connection ends before the whole file (or the chunked body's end).
      record.done = true;
      res.socket.destroy();
      return;
    }
    record.done = true;
    res.end();
  } finally {
    await file.close();
  }
}

// Answers a request under /releases/; false for any other path.
export function answerRelease(releases, req, res, urlPath) {
  if (!releases || !urlPath.startsWith(RELEASES_PREFIX)) return false;
  releases.requests.push({ method: req.method, path: urlPath, headers: req.rawHeaders });
  if (req.method !== 'GET') {
    send(res, 405, [['Allow', 'GET']]);
    return true;
  }
  if (urlPath === MANIFEST_PATH) {
    const { status, headers, body } = releases.manifest;
    send(res, status, headers ?? [['Content-Type', 'application/json']], status === 204 ? '' : body);
    return true;
  }
  const entry = releases.files.get(urlPath);
  if (!entry) {
    send(res, 404, [['Content-Type', 'text/plain']], 'no such release file');
    return true;
  }
  if (entry.redirectTo) {
    send(res, 302, [['Location', entry.redirectTo]]);
    return true;
  }
  if (entry.status < 200 || entry.status > 299) {
    send(res, entry.status, [['Content-Type', 'text/plain']], 'release file refused');
    return true;
  }
  const record = { path: urlPath, size: null, sent: 0, held: false, released: false, done: false, aborted: false };
  releases.downloads.push(record);
  sendFile(releases, req, res, entry, record).catch(() => res.destroy());
  return true;
}

// --- control --------------------------------------------------------------------------------------

function status(b, fallback) {
  const value = b.status ?? fallback;
  if (!Number.isInteger(value) || value < 100 || value > 999) throw new BadControl('"status" must be from 100 to 999');
  return value;
}

const controls = {
  // {"json": object} or {"body": raw text}, with "status" (default 200) and "headers" ([[k, v]...]).
  'POST /__fake/updates/manifest': (releases, b) => {
    if (b.body !== undefined && typeof b.body !== 'string') throw new BadControl('"body" must be a string');
    if (b.json !== undefined && (b.json === null || typeof b.json !== 'object')) throw new BadControl('"json" must be an object');
    if (b.headers !== undefined && !Array.isArray(b.headers)) throw new BadControl('"headers" must be a list of pairs');
    releases.manifest = {
      status: status(b, 200),
      headers: b.headers ?? null,
      body: b.json !== undefined ? JSON.stringify(b.json) : (b.body ?? ''),
    };
    return { ok: true };
  },
  // Serves `file` (a path on this machine) at `path`, optionally changed on the way.
  'POST /__fake/updates/file': (releases, b) => {
    if (typeof b.path !== 'string' || !b.path.startsWith(RELEASES_PREFIX) || b.path === MANIFEST_PATH) {
      throw new BadControl(`"path" must start with ${RELEASES_PREFIX} and not be the manifest`);
    }
    if (typeof b.file !== 'string' || !existsSync(b.file) || !statSync(b.file).isFile()) {
      throw new BadControl('"file" must name an existing file');
    }
    if (b.redirectTo !== undefined && typeof b.redirectTo !== 'string') throw new BadControl('"redirectTo" must be a string');
    releases.files.set(b.path, {
      file: b.file,
      status: status(b, 200),
      tamperAt: nonNegativeInt(b.tamperAt, 'tamperAt', null),
      truncateAt: nonNegativeInt(b.truncateAt, 'truncateAt', null),
      holdAt: nonNegativeInt(b.holdAt, 'holdAt', null),
      noLength: b.noLength === true,
      redirectTo: b.redirectTo ?? null,
    });
    return { ok: true };
  },
  'POST /__fake/updates/release': (releases) => ({ released: releases.releaseHeld() }),
  'GET /__fake/updates': (releases) => ({
    requests: releases.requests.map(({ method, path }) => ({ method, path })),
    downloads: releases.downloads,
  }),
};

// [status, json] for a control request of this module; null for any other.
export function answerReleaseControl(releases, method, path, body) {
  const handler = controls[`${method} ${path}`];
  if (!handler || !releases) return null;
  try {
    const parsed = body.trim() === '' ? {} : JSON.parse(body);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new BadControl('body must be a JSON object');
    return [200, handler(releases, parsed)];
  } catch (e) {
    if (e instanceof BadControl || e instanceof SyntaxError) return [400, { error: e.message }];
    return [500, { error: String(e?.stack ?? e) }];
  }
}
