# Benchmark comparison: the conversion reader against numpy.loadtxt on the same files.
"""Reads the same 1000 spectrum files with bench_files' reader and with numpy.loadtxt and
prints both times per file and their ratio.

Usage: /usr/bin/python3 bench/files/compare_numpy.py BUILD_DIR
(the benchmark program is BUILD_DIR/bench/files/bench_files)."""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    program = os.path.join(build, "bench", "files", "bench_files")
    folder = tempfile.mkdtemp(prefix="veridan-bench-files-")
    env = dict(os.environ, VERIDAN_BENCH_DIR=folder)
    result = subprocess.run(
        [program, "--benchmark_format=json", "--benchmark_min_time=0.5",
         "--benchmark_repetitions=5"],
        env=env, check=True, capture_output=True, text=True)
    runs = [b for b in json.loads(result.stdout)["benchmarks"]
            if b.get("run_type", "iteration") == "iteration"]

    # Best of the repetitions: the machine's other load only ever adds time.
    def per_call_us(name, clock="real_time"):
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
        return min(b[clock] * scale[b["time_unit"]] for b in runs
                   if b["name"].split("/")[0] == name)

    ours = per_call_us("BM_ReadSpectrumData")
    ours_cpu = per_call_us("BM_ReadSpectrumData", "cpu_time")
    files = sorted(os.path.join(folder, "in", f) for f in os.listdir(os.path.join(folder, "in")))
    # Two header lines (quoted), then "wavelength  value" per pixel.
    # Best of five passes over the files, wall and processor time.
    numpy_us = numpy_cpu = float("inf")
    for _ in range(5):
        start, start_cpu = time.perf_counter(), time.process_time()
        for f in files:
            data = numpy.loadtxt(f, skiprows=2)
            assert data.shape == (2051, 2)
        numpy_us = min(numpy_us, (time.perf_counter() - start) / len(files) * 1e6)
        numpy_cpu = min(numpy_cpu, (time.process_time() - start_cpu) / len(files) * 1e6)

    print(f"write 2051-point file:        {per_call_us('BM_WriteSpectrumFile'):9.1f} us")
    print(f"read, program reader:         {per_call_us('BM_ReadSpectrumFile'):9.1f} us")
    print(f"read, conversion reader:      {ours:9.1f} us per file ({ours_cpu:.1f} us processor)")
    print(f"read, numpy.loadtxt:          {numpy_us:9.1f} us per file ({numpy_cpu:.1f} us processor)")
    print(f"convert 1000 files to CSV:    {per_call_us('BM_Convert1000FilesToCsv') / 1e3:9.1f} ms")
    print(f"numpy.loadtxt / conversion reader: {numpy_us / ours:.1f}x wall, "
          f"{numpy_cpu / ours_cpu:.1f}x processor time")


if __name__ == "__main__":
    main()
