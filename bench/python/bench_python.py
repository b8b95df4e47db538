# Benchmark of the veridan Python package against its peers in C++.
"""1. Continuous acquisition at 1 ms: spectra per second through Spectrometer.spectra() against
      `veridan-cli acquire --rate` (the program's scan cycle) on the same simulated unit.
      Goal: at least 95 % of the command line's rate.
   2. read() of a 2051-point spectrum file against the C++ reader (bench_files
      BM_ReadSpectrumData, the same function without Python). Goal: within 2x.

Usage: /usr/bin/python3 bench/python/bench_python.py [BUILD_DIR] [SECONDS]
(BUILD_DIR defaults to build/default; the package is taken from BUILD_DIR/python)."""
import json
import os
import subprocess
import sys
import tempfile
import time


def cli_rate(cli, home, seconds):
    env = dict(os.environ, VERIDAN_HOME=home)
    for name in ("KVD_SIM", "KVD_SIM_DEVICES", "KVD_SIM_FAULT"):
        env.pop(name, None)
    out = subprocess.run([cli, "acquire", "--sim", "pattern", "--integration", "1", "--rate",
                          str(seconds), "--json"], env=env, check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)["channels"][0]["per_second"]


def python_rate(veridan, home, seconds):
    veridan.simulator(scene="pattern")
    with veridan.Spectrometer.first(install_dir=home) as s:
        s.integration_time_ms = 1
        stream = s.spectra()
        for _ in range(20):  # as the command line, measured once the unit runs
            next(stream)
        n, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            next(stream)
            n += 1
        elapsed = time.perf_counter() - start
        stream.close()
    return n / elapsed


def cpp_read_us(build):
    program = os.path.join(build, "bench", "files", "bench_files")
    out = subprocess.run([program, "--benchmark_filter=BM_ReadSpectrumData$",
                          "--benchmark_format=json"], check=True, capture_output=True,
                         text=True).stdout
    b = json.loads(out)["benchmarks"][0]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


def python_read_us(veridan, cli, home, folder):
    path = os.path.join(folder, "lamp.SSM")
    env = dict(os.environ, VERIDAN_HOME=home)
    subprocess.run([cli, "acquire", "--sim", "halogen", "-o", path], env=env, check=True,
                   capture_output=True)
    [s] = veridan.read(path)
    assert len(s) == 2051
    best = float("inf")
    for _ in range(5):
        n, start = 500, time.perf_counter()
        for _ in range(n):
            veridan.read(path)
        best = min(best, (time.perf_counter() - start) / n * 1e6)
    return best


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/default")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    sys.path.insert(0, os.path.join(build, "python"))
    import veridan

    cli = os.path.join(build, "cli", "veridan-cli")
    folder = tempfile.mkdtemp(prefix="veridan-bench-python-")
    cli_sps = cli_rate(cli, os.path.join(folder, "cli-home"), seconds)
    py_sps = python_rate(veridan, os.path.join(folder, "py-home"), seconds)
    print("continuous acquisition at 1 ms: veridan-cli %.1f spectra/s, Python spectra() %.1f "
          "spectra/s: %.1f %% (goal >= 95 %%)" % (cli_sps, py_sps, 100 * py_sps / cli_sps))
    cpp = cpp_read_us(build)
    py = python_read_us(veridan, cli, os.path.join(folder, "cli-home"), folder)
    print("read() of a 2051-point file: C++ reader %.1f us, Python %.1f us: %.2fx (goal <= 2x)"
          % (cpp, py, py / cpp))


if __name__ == "__main__":
    main()
