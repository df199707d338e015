// tools/release as a maker runs it for both platforms: the Windows installer the build made and a
// Linux program go into one signed manifest, and a file that is not the platform's release is
// refused before anything is written.
//   TOVI_WINDOWS_INSTALLER=build/windows/tovi-setup-V-x86_64.exe TOVI_VERSION=V node --test tests/release
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const BASE = 'https://releases.example/releases/tovi';
const installer = process.env.TOVI_WINDOWS_INSTALLER;
const version = process.env.TOVI_VERSION;
const needsInstaller = installer && version ? {} : { skip: 'TOVI_WINDOWS_INSTALLER and TOVI_VERSION name no built installer' };

let work;
let key;

// Just the headers the tool reads, then the markers a build puts in.
function elfProgram(markers) {
  const head = Buffer.alloc(64);
  head.write('\x7fELF', 0, 'latin1');
  head[4] = 2; // 64-bit
  head[5] = 1; // little-endian
  head.writeUInt16LE(62, 18); // x86-64
  return Buffer.concat([head, Buffer.from(markers, 'latin1')]);
}

function peFile(markers) {
  const head = Buffer.alloc(0x80);
  head.write('MZ', 0, 'latin1');
  head.writeUInt32LE(0x40, 0x3c);
  head.write('PE\0\0', 0x40, 'latin1');
  head.writeUInt16LE(0x8664, 0x44);
  return Buffer.concat([head, Buffer.from(markers, 'latin1')]);
}

function fixture(name, bytes) {
  const path = join(work, name);
  writeFileSync(path, bytes);
  return path;
}

function release(program, out, ...args) {
  const run = spawnSync(
    join(root, 'tools/release'),
    ['--program', program, '--secret-key', key.secret, '--base-url', BASE, '--out', out, ...args],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] },
  );
  return { status: run.status, stderr: run.stderr, made: run.status === 0 ? JSON.parse(run.stdout) : null };
}

// The trusted comment of a valid signature, as minisign reads it back with the public key.
function verifiedComment(file, signature) {
  const run = spawnSync('minisign', ['-V', '-p', key.public, '-m', file, '-x', signature], { encoding: 'utf8' });
  assert.equal(run.status, 0, `minisign refused the signature: ${run.stderr}`);
  return /Trusted comment: (.*)/.exec(run.stdout)[1];
}

before(() => {
  work = mkdtempSync(join(tmpdir(), 'tovi-release-test-'));
  key = { public: join(work, 'maker.pub'), secret: join(work, 'maker.key') };
  const made = spawnSync('minisign', ['-G', '-W', '-p', key.public, '-s', key.secret], { encoding: 'utf8' });
  assert.equal(made.status, 0, `minisign -G failed: ${made.stderr}`);
});

after(() => rmSync(work, { recursive: true, force: true }));

describe('the Windows release', needsInstaller, () => {
  it('is the installer the build made, named, signed and entered under windows-x86_64 for its version', () => {
    const out = join(work, 'windows');
    const { status, stderr, made } = release(installer, out, '--platform', 'windows-x86_64', '--notes', '修复若干问题');
    assert.equal(status, 0, stderr);
    const name = `tovi-${version}-windows-x86_64.exe`;
    assert.equal(made.version, version);
    assert.equal(basename(made.file), name);
    assert.ok(readFileSync(made.file).equals(readFileSync(installer)), 'the release file is not the installer');

    const manifest = JSON.parse(readFileSync(made.manifest, 'utf8'));
    assert.equal(manifest.version, version);
    assert.equal(manifest.notes, '修复若干问题');
    assert.deepEqual(Object.keys(manifest.platforms), ['windows-x86_64']);
    const entry = manifest.platforms['windows-x86_64'];
    assert.equal(entry.url, `${BASE}/${name}`);
    assert.equal(entry.signature, readFileSync(made.signature).toString('base64'));
    assert.match(verifiedComment(made.file, made.signature), new RegExp(`^timestamp:\\d+\tfile:${name}\tversion:${version}$`));
  });

  it('shares one manifest with the Linux release of the same version, whichever comes first', () => {
    const program = fixture('tovi', elfProgram(`tovi-release-version=${version}\0`));
    for (const order of [['linux', 'windows'], ['windows', 'linux']]) {
      const out = join(work, `both-${order[0]}-first`);
      const runs = {
        linux: () => release(program, out),
        windows: () => release(installer, out, '--platform', 'windows-x86_64'),
      };
      const made = {};
      for (const platform of order) {
        const run = runs[platform]();
        assert.equal(run.status, 0, run.stderr);
        made[platform] = run.made;
      }
      const manifest = JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8'));
      assert.equal(manifest.version, version);
      assert.deepEqual(Object.keys(manifest.platforms).sort(), ['linux-x86_64', 'windows-x86_64']);
      for (const [platform, platformKey] of [['linux', 'linux-x86_64'], ['windows', 'windows-x86_64']]) {
        const { file, signature } = made[platform];
        assert.deepEqual(manifest.platforms[platformKey], {
          url: `${BASE}/${basename(file)}`,
          signature: readFileSync(signature).toString('base64'),
        });
        assert.match(verifiedComment(file, signature), new RegExp(`\tversion:${version}$`));
      }
    }
  });

  it('takes --version only when it is the one the installer carries', () => {
    const agreeing = release(installer, join(work, 'agreeing'), '--platform', 'windows-x86_64', '--version', version);
    assert.equal(agreeing.status, 0, agreeing.stderr);
    const out = join(work, 'disagreeing');
    const disagreeing = release(installer, out, '--platform', 'windows-x86_64', '--version', '99.0.0');
    assert.equal(disagreeing.status, 1);
    assert.equal(disagreeing.stderr, `release: ${installer} carries version ${version}, not 99.0.0\n`);
    assert.equal(existsSync(out), false);
  });
});

describe('a file that is not the platform release', () => {
  const installerMarks = 'tovi-release-version=0.1.7\0tovi-release-kind=installer\0';
  const cases = [
    {
      what: 'the Windows program itself, not its installer',
      bytes: () => peFile('tovi-release-version=0.1.7\0'),
      args: ['--platform', 'windows-x86_64'],
      error: 'is a program, but the windows-x86_64 release is the Windows installer',
    },
    {
      what: 'the Linux program offered to Windows',
      bytes: () => elfProgram('tovi-release-version=0.1.7\0'),
      args: ['--platform', 'windows-x86_64'],
      error: 'is an x86-64 ELF file, but the windows-x86_64 release is the Windows installer',
    },
    {
      what: 'the Windows installer offered to Linux (the default platform)',
      bytes: () => peFile(installerMarks),
      args: [],
      error: 'is an x86-64 PE file, but the linux-x86_64 release is the Linux program',
    },
    {
      what: 'an installer for another machine',
      bytes: () => {
        const file = peFile(installerMarks);
        file.writeUInt16LE(0xaa64, 0x44);
        return file;
      },
      args: ['--platform', 'windows-x86_64'],
      error: 'is a PE file for another machine, but the windows-x86_64 release is the Windows installer',
    },
    {
      what: 'no executable at all',
      bytes: () => Buffer.from(installerMarks, 'latin1'),
      args: ['--platform', 'windows-x86_64'],
      error: 'is no executable, but the windows-x86_64 release is the Windows installer',
    },
    {
      what: 'a platform the client does not know',
      bytes: () => peFile(installerMarks),
      args: ['--platform', 'windows-arm64'],
      error: '--platform windows-arm64 is none the client knows (linux-x86_64, windows-x86_64)',
    },
  ];
  for (const c of cases) {
    it(`is refused, and nothing is written: ${c.what}`, () => {
      const program = fixture('release-file', c.bytes());
      const out = join(work, 'refused');
      const { status, stderr } = release(program, out, ...c.args);
      assert.equal(status, 1);
      assert.ok(stderr.startsWith('release: ') && stderr.includes(c.error), stderr);
      assert.equal(existsSync(out), false);
    });
  }
});
