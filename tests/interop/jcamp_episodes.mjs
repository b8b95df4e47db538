// Reads an episodic capture's JCAMP-DX export with an independent reader (the npm package
// jcampconverter) and compares every block with the matching column of the CSV matrix written
// from the same capture.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const [jdxPath, csvPath, modulesDir] = process.argv.slice(2);
const require = createRequire(pathToFileURL(modulesDir + '/'));
const { convert } = await import(pathToFileURL(require.resolve('jcampconverter')).href);

const result = convert(readFileSync(jdxPath, 'latin1'));
const spectra = result.flatten.flatMap((entry) => entry.spectra);
const rows = readFileSync(csvPath, 'latin1').trim().split(/\r?\n/);
const episodes = rows[0].split(',').length - 1;
if (spectra.length !== episodes) {
  console.error(`${jdxPath}: the reader found ${spectra.length} spectra, ${episodes} expected`);
  process.exit(1);
}
const values = rows.slice(1).map((line) => line.split(',').map(Number));
for (let e = 0; e < episodes; e++) {
  const { x, y } = spectra[e].data;
  if (x.length !== values.length) {
    console.error(`${jdxPath}: block ${e + 1} has ${x.length} points, ${values.length} expected`);
    process.exit(1);
  }
  for (let i = 0; i < values.length; i++) {
    const ex = values[i][0], ey = values[i][e + 1];
    if (Math.abs(x[i] - ex) > 1e-3 || Math.abs(y[i] - ey) > 1e-5 * Math.max(1, Math.abs(ey))) {
      console.error(`${jdxPath}: block ${e + 1} point ${i} reads (${x[i]}, ${y[i]}), expected (${ex}, ${ey})`);
      process.exit(1);
    }
  }
}
console.log(`${jdxPath}: ${episodes} blocks of ${values.length} points read back`);
