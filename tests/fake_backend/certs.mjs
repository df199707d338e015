// Makes the throw-away test CA and the server certificate (localhost, 127.0.0.1) with the openssl
// command, so no private key ever lives in the repository.
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// True when the certificate file exists and stays valid for at least another day.
function stillValid(certFile, cwd) {
  if (!existsSync(certFile)) return false;
  try {
    openssl(['x509', '-in', certFile, '-noout', '-checkend', '86400'], cwd);
    return true;
  } catch {
    return false;
  }
}

// Returns absolute paths { caFile, certFile, keyFile } inside `dir`. A state dir that already holds a
// valid set is reused, so a demo backend restarted on a fixed port keeps the CA its clients trust.
export function ensureCertificates(dir) {
  const caFile = path.resolve(dir, 'ca.pem');
  const caKey = path.resolve(dir, 'ca.key');
  const certFile = path.resolve(dir, 'server.pem');
  const keyFile = path.resolve(dir, 'server.key');
  if (stillValid(caFile, dir) && stillValid(certFile, dir) && existsSync(keyFile)) {
    return { caFile, certFile, keyFile };
  }

  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...ec, '-keyout', caKey, '-out', caFile, '-days', '30', '-sha256',
           '-subj', '/CN=tovi fake backend test CA',
           '-addext', 'basicConstraints=critical,CA:TRUE',
           '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);

  const csr = path.resolve(dir, 'server.csr');
  const ext = path.resolve(dir, 'server.ext');
  openssl(['req', ...ec, '-keyout', keyFile, '-out', csr, '-subj', '/CN=localhost'], dir);
  writeFileSync(ext, [
    'basicConstraints=CA:FALSE',
    'keyUsage=critical,digitalSignature,keyEncipherment',
    'extendedKeyUsage=serverAuth',
    'subjectAltName=DNS:localhost,IP:127.0.0.1',
    '',
  ].join('\n'));
  openssl(['x509', '-req', '-in', csr, '-CA', caFile, '-CAkey', caKey, '-CAcreateserial',
           '-out', certFile, '-days', '30', '-sha256', '-extfile', ext], dir);
  return { caFile, certFile, keyFile };
}
