# Benchmark comparison: the library search's scoring against numpy on the same library.
"""Scores the generated 10,000-entry library (bench_applications writes it) with numpy:
gap derivative, mean centring over pixels 16..2036 and the squared correlation, as one matrix
product over entries already transformed (the cached case) and including the reading of
every file (the cold case), and prints the times beside bench_applications' own.

Usage: /usr/bin/python3 bench/applications/compare_numpy.py BUILD_DIR
(the benchmark program is BUILD_DIR/bench/applications/bench_spectral_id)."""
import glob
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy

GAP, FIRST, LAST = 14, 16, 2050 - 14


def transform(y):
    d = y[..., GAP:] - y[..., :-GAP]
    d = d[..., FIRST:LAST + 1]
    return d - d.mean(axis=-1, keepdims=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    program = os.path.join(build, "bench", "applications", "bench_spectral_id")
    folder = os.environ.get("VERIDAN_BENCH_DIR") or tempfile.mkdtemp(prefix="veridan-bench-lib-")
    env = dict(os.environ, VERIDAN_BENCH_DIR=folder)
    result = subprocess.run([program, "--benchmark_format=json", "--benchmark_filter=Library"],
                            env=env, check=True, capture_output=True, text=True)
    ours = {b["name"]: b["real_time"] for b in json.loads(result.stdout)["benchmarks"]}

    files = sorted(glob.glob(os.path.join(folder, "lib", "*.LIB")))
    t0 = time.perf_counter()
    rows = [numpy.loadtxt(f, comments='"', usecols=1, dtype=numpy.float64) for f in files]
    lib = transform(numpy.array(rows))
    t1 = time.perf_counter()
    sample = lib[4321]
    sll = (lib * lib).sum(axis=1)
    t2 = time.perf_counter()
    sls = lib @ sample
    score = sls * sls / (sll * (sample @ sample))
    t3 = time.perf_counter()
    # The peer of the cached search: the transformed matrix kept as an .npy file (float32, as
    # the cache keeps it), loaded and scored; the file is in the page cache as ours is.
    npy = os.path.join(folder, "transformed.npy")
    numpy.save(npy, lib.astype(numpy.float32))
    numpy.load(npy)
    best_npy = None
    for _ in range(5):
        t4 = time.perf_counter()
        m = numpy.load(npy)
        s32 = m[4321]
        msll = numpy.einsum("ij,ij->i", m, m, dtype=numpy.float64)
        msls = m @ s32
        mscore = msls * msls / (msll * float(s32 @ s32))
        t5 = time.perf_counter()
        best_npy = t5 - t4 if best_npy is None else min(best_npy, t5 - t4)
    print("numpy .npy load + scoring (best of 5):    %8.1f ms" % (best_npy * 1000))
    print("entries: %d, best: %s (%.3f)" % (len(files), os.path.basename(files[int(score.argmax())]),
                                           score.max()))
    print("numpy cold (loadtxt + transform + score): %8.1f ms" % ((t1 - t0 + t3 - t1) * 1000))
    print("numpy scoring of transformed entries:     %8.1f ms" % ((t3 - t2) * 1000))
    for name, ms in ours.items():
        print("%-40s %8.1f ms" % (name, ms))


if __name__ == "__main__":
    main()
