#!/usr/bin/env python3
"""Trains with `veridan-cli pls train` on standards measured every 2 nm, without --step, and
compares its leave-one-out RMSECV with a PLS1 by NIPALS written here in numpy on the same
spectra as they are: the model must use the spectra's own axis, not a 1 nm resampling of it.
Exit 77 (skip) without numpy."""
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    print("numpy not available")
    sys.exit(77)

cli = sys.argv[1]
rng = np.random.default_rng(11)
wl = np.arange(400.0, 700.0 + 1e-9, 2.0)
bands = [(470.0, 20.0), (540.0, 25.0), (600.0, 12.0), (650.0, 30.0)]
n, components = 14, 4


def nipals_pls1(X, y, a):
    """Regression vector and offsets of a mean-centred PLS1 with `a` components."""
    xm, ym = X.mean(axis=0), y.mean()
    E, f = X - xm, y - ym
    W, P, q = [], [], []
    for _ in range(a):
        w = E.T @ f
        w /= np.linalg.norm(w)
        t = E @ w
        tt = t @ t
        p = E.T @ t / tt
        c = f @ t / tt
        E = E - np.outer(t, p)
        f = f - c * t
        W.append(w), P.append(p), q.append(c)
    W, P, q = np.array(W).T, np.array(P).T, np.array(q)
    b = W @ np.linalg.solve(P.T @ W, q)
    return xm, ym, b


with tempfile.TemporaryDirectory() as d:
    conc = rng.uniform(0, 10, (n, len(bands)))
    X = np.array([0.02 + sum(0.03 * c * np.exp(-0.5 * ((wl - m) / s) ** 2)
                             for c, (m, s) in zip(row, bands)) for row in conc])
    X += rng.normal(0, 3e-3, X.shape)
    y = conc[:, 0]
    files = []
    for i in range(n):
        path = os.path.join(d, "std%02d.ABS" % i)
        with open(path, "w") as f:
            f.write('"%s"\n"simulated standard"\n' % os.path.basename(path))
            for x, v in zip(wl, X[i]):
                f.write("%.2f %.8e\n" % (x, v))
        files.append(path)
    # The values as the files hold them (8 significant digits).
    X = np.array([np.loadtxt(p, skiprows=2)[:, 1] for p in files])
    with open(os.path.join(d, "values.csv"), "w") as f:
        f.write("file,Alpha\n" + "".join("std%02d.ABS,%.9g\n" % (i, y[i]) for i in range(n)))
    out = subprocess.run([cli, "pls", "train", "--spectra", *files, "--values",
                          os.path.join(d, "values.csv"), "--components", str(components),
                          "-o", os.path.join(d, "m.mat")],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    got = {}
    for line in out:
        words = line.split()
        if len(words) == 2 and words[0].isdigit():
            got[int(words[0])] = float(words[1])
    if "step 2 nm" not in out[-1]:
        print("the model is not on the spectra's 2 nm axis: " + out[-1])
        sys.exit(1)
    for a in range(1, components + 1):
        press = 0.0
        for i in range(n):
            keep = np.arange(n) != i
            xm, ym, b = nipals_pls1(X[keep], y[keep], a)
            press += (ym + (X[i] - xm) @ b - y[i]) ** 2
        want = np.sqrt(press / n)
        if a not in got or abs(got[a] - want) > 1e-5 * want:
            print("RMSECV with %d components: %r, numpy NIPALS %r" % (a, got.get(a), want))
            sys.exit(1)
print("RMSECV on the spectra's own axis agrees with numpy NIPALS")
