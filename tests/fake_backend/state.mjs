// Everything the fake backend remembers between requests: scripted answers, recorded traffic,
// sign-in sessions and the sample data. `reset()` puts all of it back to the start.
import { randomUUID } from 'node:crypto';
import { makeSampleData } from './sample_data.mjs';
import { resetTelInfo } from './tel_info.mjs';

// Lifetimes the backend gives its tokens by default.
export const ACCESS_TOKEN_TTL_MS = 30 * 60 * 1000;
export const REFRESH_TOKEN_TTL_MS = 30 * 24 * 60 * 60 * 1000;

// Tokens look like the backend's: 32 lowercase hex digits.
export function newToken() {
  return randomUUID().replaceAll('-', '');
}

export class FakeState {
  constructor() {
    this.startTime = Date.now();
    // When the last backend request arrived (control requests aside): tests wait for a quiet
    // second before a burst, as the client lets five requests through per second.
    this.lastRequestAt = null;
    this.openSockets = new Set();
    this.reset();
  }

  reset() {
    this.queue = []; // scripted answers, first match wins
    this.requests = []; // recorded backend requests
    this.refusals = []; // scripted answers to WebSocket upgrades
    this.wsConnections = []; // every upgrade attempt since reset
    this.wsReceived = []; // texts and pings received on any socket
    this.accessTokens = new Map(); // token -> { userId, tenantId, refreshToken, expiresAt }
    this.refreshTokens = new Map(); // token -> { userId, tenantId, expiresAt }
    this.data = makeSampleData(this.startTime);
    resetTelInfo(this);
    for (const socket of this.openSockets) socket.terminate();
    this.openSockets.clear();
  }

  // --- scripted answers -------------------------------------------------------------------------

  takeQueued(method, path) {
    const index = this.queue.findIndex((q) => q.method === method && q.path === path);
    if (index < 0) return null;
    const entry = this.queue[index];
    entry.times -= 1;
    if (entry.times <= 0) this.queue.splice(index, 1);
    return entry;
  }

  takeRefusal() {
    const entry = this.refusals[0];
    if (!entry) return null;
    entry.times -= 1;
    if (entry.times <= 0) this.refusals.shift();
    return entry;
  }

  // --- sessions ---------------------------------------------------------------------------------

  // Issues a new access token on `refreshToken` (a new refresh token too when none is given).
  issueTokens(userId, tenantId, refreshToken = null) {
    const now = Date.now();
    if (!refreshToken) {
      refreshToken = newToken();
      this.refreshTokens.set(refreshToken, { userId, tenantId, expiresAt: now + REFRESH_TOKEN_TTL_MS });
    }
    const accessToken = newToken();
    const expiresAt = now + ACCESS_TOKEN_TTL_MS;
    this.accessTokens.set(accessToken, { userId, tenantId, refreshToken, expiresAt });
    return { userId, accessToken, refreshToken, expiresTime: expiresAt };
  }

  // The session of a live access token, or null for a missing, unknown or expired one.
  session(accessToken) {
    if (!accessToken) return null;
    const entry = this.accessTokens.get(accessToken);
    if (!entry || entry.expiresAt <= Date.now()) return null;
    return entry;
  }

  dropAccessTokensOf(refreshToken) {
    for (const [token, entry] of this.accessTokens) {
      if (entry.refreshToken === refreshToken) this.accessTokens.delete(token);
    }
  }

  // Test hook: seed the given tokens (live), or expire them; without a token an expire flag
  // expires every token of that kind.
  seedTokens({ accessToken, refreshToken, expireAccess, expireRefresh, userId = 1 }) {
    const now = Date.now();
    if (refreshToken && !this.refreshTokens.has(refreshToken)) {
      this.refreshTokens.set(refreshToken, { userId, tenantId: null, expiresAt: now + REFRESH_TOKEN_TTL_MS });
    }
    if (accessToken && !this.accessTokens.has(accessToken)) {
      this.accessTokens.set(accessToken, {
        userId,
        tenantId: null,
        refreshToken: refreshToken ?? null,
        expiresAt: now + ACCESS_TOKEN_TTL_MS,
      });
    }
    if (expireAccess) {
      for (const [token, entry] of this.accessTokens) {
        if (!accessToken || token === accessToken) entry.expiresAt = now - 1;
      }
    }
    if (expireRefresh) {
      for (const [token, entry] of this.refreshTokens) {
        if (!refreshToken || token === refreshToken) entry.expiresAt = now - 1;
      }
    }
  }

  tokenState() {
    const now = Date.now();
    const split = (map) => ({
      live: [...map].filter(([, e]) => e.expiresAt > now).map(([t]) => t),
      expired: [...map].filter(([, e]) => e.expiresAt <= now).map(([t]) => t),
    });
    const access = split(this.accessTokens);
    const refresh = split(this.refreshTokens);
    return {
      accessTokens: access.live,
      refreshTokens: refresh.live,
      expiredAccessTokens: access.expired,
      expiredRefreshTokens: refresh.expired,
    };
  }
}
