// Independent readers (npm jcampconverter and spc-parser) against veridan-cli on the same
// files: the reference points of a JCAMP-DX or SPC file, compared with the CSV files veridan-cli
// wrote from it (one per spectrum). X is compared in nanometres.
// Usage: node foreign_read.mjs jcamp|spc FILE MODULES CSV...
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const [kind, file, modulesDir, ...csvs] = process.argv.slice(2);
const require = createRequire(pathToFileURL(modulesDir + '/'));
const load = async (name) => import(pathToFileURL(require.resolve(name)).href);

// Reference spectra as {x, y, unit} in file order.
let spectra;
if (kind === 'jcamp') {
  const { convert } = await load('jcampconverter');
  const result = convert(readFileSync(file, 'latin1'));
  spectra = result.flatten.flatMap((entry) =>
    entry.spectra.map((s) => ({ x: s.data.x, y: s.data.y, unit: (s.xUnits || '').toUpperCase() })));
} else {
  const { parse } = await load('spc-parser');
  const result = parse(readFileSync(file));
  const code = result.meta.xUnitsType || '';
  spectra = result.spectra.map((s) => ({ x: s.variables.x.data, y: s.variables.y.data,
    unit: String(code).toUpperCase() }));
}
if (spectra.length !== csvs.length) {
  console.error(`${file}: the reference reader found ${spectra.length} spectra, veridan-cli wrote ${csvs.length}`);
  process.exit(1);
}
const toNm = (x, unit) => (/CM|WAVENUMBER/.test(unit) ? 1e7 / x : /MICRO/.test(unit) ? x * 1000 : x);
for (let k = 0; k < spectra.length; k++) {
  const { x, y, unit } = spectra[k];
  const ref = Array.from(x, (v, i) => [toNm(v, unit), y[i]]).sort((a, b) => a[0] - b[0]);
  const rows = readFileSync(csvs[k], 'latin1').trim().split(/\r?\n/).slice(1)
    .map((line) => line.split(',').map(Number));
  if (rows.length !== ref.length) {
    console.error(`${csvs[k]}: ${rows.length} points, the reference reader has ${ref.length}`);
    process.exit(1);
  }
  for (let i = 0; i < rows.length; i++) {
    const [ex, ey] = ref[i];
    const [gx, gy] = rows[i];
    // veridan-cli writes single-precision values: 1e-6 relative covers their rounding.
    if (Math.abs(gx - ex) > 1e-6 * Math.abs(ex) + 1e-9 || Math.abs(gy - ey) > 1e-6 * Math.abs(ey) + 1e-9) {
      console.error(`${csvs[k]}: point ${i} is (${gx}, ${gy}), the reference reader gives (${ex}, ${ey})`);
      process.exit(1);
    }
  }
}
console.log(`${file}: ${spectra.length} spectra agree with the ${kind === 'jcamp' ? 'jcampconverter' : 'spc-parser'} reading`);
