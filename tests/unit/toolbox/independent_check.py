#!/usr/bin/env python3
"""Trains a model with veridan-cli, then predicts unknown mixtures three ways: through the
toolbox library's command interface, with `veridan-cli pls predict`, and here with scipy's
MAT reader and numpy from the model's documented fields. All must agree within 1e-5
relative. Exit 77 (skip) without scipy."""
import ctypes
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from scipy.io import loadmat
except ImportError:
    print("scipy/numpy not available")
    sys.exit(77)

cli, library = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(5)
wl = np.arange(400.0, 700.0 + 1e-9, 2.0)
bands = [(480.0, 25.0), (560.0, 30.0), (610.0, 15.0)]


def spectrum(conc):
    a = 0.01 + sum(0.04 * c * np.exp(-0.5 * ((wl - m) / s) ** 2) for c, (m, s) in zip(conc, bands))
    return a + rng.normal(0, 2e-3, wl.size)


def write(path, y):
    with open(path, "w") as f:
        f.write('"%s"\n"simulated standard"\n' % os.path.basename(path))
        for x, v in zip(wl, y):
            f.write("%.4f %.8e\n" % (x, v))


def close(a, b, what):
    a, b = float(a), float(b)
    if abs(a - b) > 1e-5 * max(abs(a), abs(b)) + 1e-12:
        print("%s: %r differs from %r" % (what, a, b))
        sys.exit(1)


with tempfile.TemporaryDirectory() as d:
    files, rows = [], []
    for i in range(15):
        conc = rng.uniform(0, 10, 3)
        path = os.path.join(d, "std%02d.ABS" % i)
        write(path, spectrum(conc))
        files.append(path)
        rows.append("std%02d.ABS,%.6f,%.6f" % (i, conc[0], conc[1]))
    with open(os.path.join(d, "values.csv"), "w") as f:
        f.write("file,Alpha,Beta\n" + "\n".join(rows) + "\n")
    # The toolbox reads models from its own folder only.
    os.environ["VERIDAN_ROOT"] = d
    os.makedirs(os.path.join(d, "EVRI"))
    model_path = os.path.join(d, "EVRI", "KVModel.mat")
    subprocess.run([cli, "pls", "train", "--spectra", *files, "--values",
                    os.path.join(d, "values.csv"), "--components", "4", "--autoscale",
                    "--range", "450:650", "--step", "1", "-o", model_path], check=True,
                   stdout=subprocess.DEVNULL)

    m = loadmat(model_path)["model"][0, 0]
    axis = m["axisscale"].ravel()
    inc = m["include"].ravel().astype(int) - 1
    xmean, xscale, ymean = (m[k].ravel() for k in ("xmean", "xscale", "ymean"))
    W, P, B, scorevar = m["W"], m["P"], m["B"], m["scorevar"].ravel()
    R = W @ np.linalg.inv(P.T @ W)

    tb = ctypes.CDLL(library)
    tb.evristart.argtypes = [ctypes.c_char_p]
    tb.issuecommand.argtypes = [ctypes.c_char_p]
    tb.issuecommand.restype = ctypes.c_char_p
    if tb.evristart(b"solo_predictor") != 0:
        print("toolbox did not start")
        sys.exit(1)
    plain = lambda c: tb.issuecommand((":plain;model='%s';%s" % (model_path, c)).encode()).decode()
    if plain("model.detail.label{2,2};") != "Alpha\nBeta\n" or \
            plain("model.datasource{2}.include_size(2);") != "2":
        print("labels or output count wrong")
        sys.exit(1)

    unknowns = []
    for i in range(4):
        path = os.path.join(d, "unknown%d.ABS" % i)
        y = spectrum(rng.uniform(0, 10, 3))
        write(path, y)
        unknowns.append((path, np.loadtxt(path, skiprows=2)[:, 1]))
    out = subprocess.run([cli, "pls", "predict", "--model", model_path] + [u[0] for u in unknowns],
                         check=True, capture_output=True, text=True).stdout.splitlines()

    for (path, y), line in zip(unknowns, out):
        x = np.interp(axis[inc], wl, y)
        xs = (x - xmean) / xscale
        t = xs @ R
        expected = list(ymean + xs @ B) + [np.sum(t ** 2 / scorevar), np.sum((xs - t @ P.T) ** 2)]

        values = ",".join("%.17g" % v for v in y) + ","
        waves = ",".join("%.1f" % v for v in wl) + ","
        cmd = ("data='<obj class=\"dso\"><data class=\"numeric\">%s</data><axisscale><set><mode>2"
               "</mode><name>Wavelength (nm)</name><content class=\"numeric\">%s</content></set>"
               "</axisscale></obj>';model='%s';pred=data|model;pred.prediction;pred.T2;pred.Q;"
               % (values, waves, model_path))
        answer = tb.issuecommand(cmd.encode()).decode()
        if ')">' not in answer:
            print("no answer marker: " + answer)
            sys.exit(1)
        got = [float(v) for v in answer.split(')">', 1)[1].split("<", 1)[0].split(",")]
        if len(got) != 4:
            print("expected 4 numbers: " + answer)
            sys.exit(1)
        for g, e, name in zip(got, expected, ["Alpha", "Beta", "T2", "Q"]):
            close(g, e, "toolbox " + name)
        words = line.split()
        cli_values = [float(words[i]) for i in (2, 4, 6, 8)]
        for g, e, name in zip(cli_values, expected, ["Alpha", "Beta", "T2", "Q"]):
            close(g, e, "pls predict " + name)
print("toolbox, pls predict and numpy agree")
