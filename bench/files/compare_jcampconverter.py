"""Reads the same 20,000-point JCAMP-DX file (DIF/DUP) and 100-subfile SPC file with the
program's reader (bench_foreign) and with the npm readers jcampconverter and spc-parser under
node, and prints the time per point of each and their ratio. The files are written by
make_foreign_inputs.py with an encoder of its own.

Usage: python3 bench/files/compare_jcampconverter.py BUILD_DIR"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES = os.path.join(HERE, "..", "..", "tools", "node", "node_modules")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    folder = tempfile.mkdtemp(prefix="veridan-bench-foreign-")
    subprocess.run([sys.executable, os.path.join(HERE, "make_foreign_inputs.py"), folder], check=True)
    jcamp = os.path.join(folder, "difdup_20000.jdx")
    spc = os.path.join(folder, "multi_100.spc")
    env = dict(os.environ, VERIDAN_BENCH_JCAMP=jcamp, VERIDAN_BENCH_SPC=spc)
    result = subprocess.run(
        [os.path.join(build, "bench", "files", "bench_foreign"), "--benchmark_format=json",
         "--benchmark_min_time=0.5", "--benchmark_repetitions=5"],
        env=env, check=True, capture_output=True, text=True)
    runs = [b for b in json.loads(result.stdout)["benchmarks"]
            if b.get("run_type", "iteration") == "iteration"]

    # Best of the repetitions: the machine's other load only ever adds time.
    def ns_per_point(name):
        return min(b["ns_per_point"] for b in runs if b["name"].split("/")[0] == name) * 1e9

    node = subprocess.run(["node", os.path.join(HERE, "time_node_readers.mjs"), MODULES, jcamp, spc],
                          check=True, capture_output=True, text=True)
    theirs = json.loads(node.stdout)
    ours_j, ours_s = ns_per_point("BM_ReadJcampDifDup"), ns_per_point("BM_ReadSpc100Subfiles")
    print(f"JCAMP-DX DIF/DUP, 20000 points: program {ours_j:7.2f} ns/point, "
          f"jcampconverter {theirs['jcamp_ns_per_point']:7.2f} ns/point, "
          f"{theirs['jcamp_ns_per_point'] / ours_j:5.1f}x")
    print(f"SPC, 100 subfiles x 1024 points: program {ours_s:7.2f} ns/point, "
          f"spc-parser {theirs['spc_ns_per_point']:7.2f} ns/point, "
          f"{theirs['spc_ns_per_point'] / ours_s:5.1f}x")


if __name__ == "__main__":
    main()
