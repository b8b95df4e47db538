// Times jcampconverter and spc-parser under node on files already in memory: best of several
// passes, printed as JSON nanoseconds per point.
// Usage: node time_node_readers.mjs MODULES JCAMP SPC
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const [modulesDir, jcampPath, spcPath] = process.argv.slice(2);
const require = createRequire(pathToFileURL(modulesDir + '/'));
const load = async (name) => import(pathToFileURL(require.resolve(name)).href);
const { convert } = await load('jcampconverter');
const { parse } = await load('spc-parser');

function best(run, passes) {
  let points = 0;
  let bestNs = Infinity;
  for (let p = 0; p < passes; p++) {
    const start = process.hrtime.bigint();
    points = run();
    bestNs = Math.min(bestNs, Number(process.hrtime.bigint() - start));
  }
  return bestNs / points;
}
const text = readFileSync(jcampPath, 'latin1');
const bytes = readFileSync(spcPath);
const jcamp = best(() => convert(text).flatten[0].spectra[0].data.x.length, 40);
const spc = best(() => parse(bytes).spectra.reduce((n, s) => n + s.variables.x.data.length, 0), 40);
console.log(JSON.stringify({ jcamp_ns_per_point: jcamp, spc_ns_per_point: spc }));
