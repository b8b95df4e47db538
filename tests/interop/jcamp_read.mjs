// Reads a JCAMP-DX file with an independent reader (the npm package jcampconverter) and
// compares every point with the CSV written from the same spectrum file.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const [jdxPath, csvPath, modulesDir] = process.argv.slice(2);
const require = createRequire(pathToFileURL(modulesDir + '/'));
const { convert } = await import(pathToFileURL(require.resolve('jcampconverter')).href);

const result = convert(readFileSync(jdxPath, 'latin1'));
const spectra = result.flatten.flatMap((entry) => entry.spectra);
if (spectra.length !== 1) {
  console.error(`${jdxPath}: the reader found ${spectra.length} spectra`);
  process.exit(1);
}
const { x, y } = spectra[0].data;
const rows = readFileSync(csvPath, 'latin1').trim().split(/\r?\n/).slice(1)
  .map((line) => line.split(',').map(Number));
if (x.length !== rows.length) {
  console.error(`${jdxPath}: ${x.length} points read, ${rows.length} expected`);
  process.exit(1);
}
const yFactor = spectra[0].yFactor ?? 1;
for (let i = 0; i < rows.length; i++) {
  const [ex, ey] = rows[i];
  const tolX = 1e-4 * Math.max(1, Math.abs(ex));
  const tolY = 1e-4 * Math.max(1e-6, Math.abs(ey));
  // Transmission is listed in percent with YFACTOR 0.01: compare what the reader reports.
  const gotY = y[i];
  const wantY = ey * (yFactor === 0.01 ? 0.01 : 1);
  if (Math.abs(x[i] - ex) > tolX || Math.abs(gotY - wantY) > Math.max(tolY, 1e-9)) {
    console.error(`${jdxPath}: point ${i} reads (${x[i]}, ${gotY}), expected (${ex}, ${wantY})`);
    process.exit(1);
  }
}
console.log(`${jdxPath}: ${rows.length} points read back`);
