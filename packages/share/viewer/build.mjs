// Bundles the tree page's script and writes the viewer folder that the
// engine copies into every site: index.html, viewer.js, the licences of
// every package in the bundle, and VENDOR.md (which no site carries).
//   node build.mjs OUT_DIR    (run in a folder where `npm ci` has installed the lock)
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) throw new Error('usage: node build.mjs OUT_DIR');
const work = `${out}.tmp`;
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });

const result = await build({
  absWorkingDir: here,
  entryPoints: ['src/viewer.js'],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2019',
  metafile: true,
  legalComments: 'none',
  outfile: join(work, 'viewer.js'),
  logLevel: 'warning',
});

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

// The packages whose code the bundle holds, by the metafile's inputs.
const names = new Set();
for (const input of Object.keys(result.metafile.inputs)) {
  const at = input.lastIndexOf('node_modules/');
  if (at < 0) continue;
  const parts = input.slice(at + 'node_modules/'.length).split('/');
  names.add(parts[0].startsWith('@') ? `${parts[0]}/${parts[1]}` : parts[0]);
}
const bundled = [...names].sort().map((name) => {
  const dir = join(here, 'node_modules', name);
  const meta = readJson(join(dir, 'package.json'));
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\..*)?$/i.test(f));
  return { name, version: meta.version, license: meta.license ?? 'unknown', text: file ? readFileSync(join(dir, file), 'utf8') : null };
});

const notices = [
  'Third-party software in viewer.js',
  '',
  'The family tree page bundles these packages. Each one is listed with its',
  'version, its licence and the licence text that it ships.',
  '',
];
for (const p of bundled) {
  notices.push('='.repeat(72), `${p.name} ${p.version} (${p.license})`, '='.repeat(72), '');
  notices.push(p.text ? p.text.trimEnd() : `The package ships no licence file; its package.json names ${p.license}.`, '');
}
writeFileSync(join(work, 'THIRD-PARTY-NOTICES.txt'), notices.join('\n'));
copyFileSync(join(here, 'index.html'), join(work, 'index.html'));

const lock = readFileSync(join(here, 'package-lock.json'));
const bundle = readFileSync(join(work, 'viewer.js'));
const esbuildVersion = readJson(join(here, 'node_modules', 'esbuild', 'package.json')).version;
const vendor = [
  '# Tree viewer',
  '',
  'Built from packages/share/viewer by build.mjs: esbuild bundles src/viewer.js',
  'with the npm packages of package-lock.json (`npm ci --ignore-scripts`).',
  '',
  `- esbuild: ${esbuildVersion}`,
  `- package-lock.json sha256: ${sha256(lock)}`,
  `- viewer.js sha256: ${sha256(bundle)}`,
  '',
  '## Bundled packages',
  '',
  ...bundled.map((p) => `- ${p.name} ${p.version} (${p.license})`),
  '',
];
writeFileSync(join(work, 'VENDOR.md'), vendor.join('\n'));

rmSync(out, { recursive: true, force: true });
if (existsSync(out)) throw new Error(`cannot replace ${out}`);
renameSync(work, out);
