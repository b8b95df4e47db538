"""Spectrum objects and the file readers and writers of the program."""

import os

import numpy as np

from . import _veridan


class Spectrum:
    """One spectrum: ``wavelength_nm`` and ``values`` (numpy float64 arrays of equal length),
    ``kind`` ("scope", "absorbance", "transmission", "irradiance", "reference", "dark", ...),
    ``unit`` of the values ("counts", "absorbance", "percent", "W/m2/nm", ...), ``header`` (what
    the file said about itself) and ``channel`` (0 when not known)."""

    def __init__(self, wavelength_nm, values, kind="scope", unit=None, header=None, channel=0):
        self.wavelength_nm = np.asarray(wavelength_nm, dtype=np.float64)
        self.values = np.asarray(values, dtype=np.float64)
        if self.wavelength_nm.shape != self.values.shape or self.values.ndim != 1:
            raise ValueError("wavelength_nm and values must be one-dimensional and equally long")
        self.kind = kind
        self.unit = unit if unit is not None else _default_unit(kind)
        self.header = dict(header or {})
        self.channel = int(channel)

    def __len__(self):
        return len(self.values)

    def __repr__(self):
        span = ""
        if len(self):
            span = " %.2f..%.2f nm" % (self.wavelength_nm[0], self.wavelength_nm[-1])
        return "<Spectrum %s, %d points%s, %s>" % (self.kind, len(self), span, self.unit)


class Episodes:
    """An episodic capture: ``values`` (episodes x pixels), ``elapsed_ms`` (one per episode),
    ``wavelength_nm`` (one per pixel column), ``header`` and ``channel``."""

    def __init__(self, wavelength_nm, values, elapsed_ms, header=None, channel=0, path=None):
        self.path = path
        self.wavelength_nm = np.asarray(wavelength_nm, dtype=np.float64)
        self.values = np.asarray(values, dtype=np.float64)
        self.elapsed_ms = np.asarray(elapsed_ms, dtype=np.float64)
        self.header = dict(header or {})
        self.channel = int(channel)
        self.kind = "episodes"

    def __len__(self):
        return len(self.elapsed_ms)

    def __getitem__(self, i):
        """Episode ``i`` as a Spectrum (counts or the capture's mode)."""
        return Spectrum(self.wavelength_nm, self.values[i], kind="scope",
                        header=dict(self.header, elapsed_ms=float(self.elapsed_ms[i])),
                        channel=self.channel)

    def __repr__(self):
        return "<Episodes %d x %d points>" % self.values.shape

    def export(self, path, format=None, skip=0, trace_nm=None):
        """Writes the capture file this was read from for other tools, as ``veridan-cli
        episodes`` does: "csv" (a matrix, wavelength rows and one column per episode; with
        ``trace_nm`` the values at those wavelengths against time), "jcamp" (one block per
        episode) or "hdf5"; the format follows the name (.csv .jdx .h5) when not given.
        ``skip`` episodes at the start are left out."""
        if not self.path:
            raise ValueError("only a capture read from its file can be exported")
        path = os.fspath(path)
        if format is None:
            ext = os.path.splitext(path)[1].lower()
            format = {".jdx": "jcamp", ".dx": "jcamp", ".h5": "hdf5", ".hdf5": "hdf5"}.get(
                ext, "csv")
        _veridan.export_episodes(self.path, path, format, int(skip), list(trace_nm or []))


_UNITS = {"scope": "counts", "dark": "counts", "reference": "counts", "library": "counts",
          "absorbance": "absorbance", "transmission": "percent", "irradiance": "W/m2/nm"}


def _default_unit(kind):
    return _UNITS.get(kind, "")


def _make(d):
    if d["type"] == "episodes":
        return Episodes(d["wavelength_nm"], d["values"], d["elapsed_ms"], d["header"],
                        d["channel"], d["path"])
    return Spectrum(d["wavelength_nm"], d["values"], d["kind"], d["unit"], d["header"],
                    d["channel"])


def read(path, excitation_nm=None):
    """Reads a spectrum file and returns a list of Spectrum objects (one per spectrum in the
    file), or an Episodes object for an episodic capture (``*.EP1`` ...).

    The program's own text files (.SSM .ABS .TRM .IRR .REF .DRK .LIB .TS .icf .cal, KVDark<n>,
    KVRef<n>) are read with the program's rules; other programs' files (JCAMP-DX, SPC single
    and multi-spectrum, CSV/TSV/whitespace tables) with the reader of the open command, the X
    axis turned into nanometres (a Raman-shift axis needs ``excitation_nm``; the file's own X
    values stay in ``header["x_source"]``). Raises ValueError naming the file and what is wrong
    with it."""
    items = [_make(d) for d in _veridan.read(os.fspath(path), excitation_nm)]
    if len(items) == 1 and isinstance(items[0], Episodes):
        return items[0]
    return items


_FORMATS = ("text", "csv", "jcamp", "spc")


def write(path, spectrum, format=None, title="", jcamp_form="auto"):
    """Writes ``spectrum`` (a Spectrum) to ``path`` in ``format``: "text" (the program's own
    layout, the default for .SSM .ABS .TRM .IRR ... names), "csv", "jcamp" (JCAMP-DX 4.24;
    ``jcamp_form`` auto, xydata, xypoints or peaktable) or "spc". The format follows the
    file name's extension when not given. The file is replaced whole or not at all. An
    Episodes capture is exported with Episodes.export() ("csv", "jcamp", "hdf5")."""
    if isinstance(spectrum, Episodes):
        return spectrum.export(path, format)
    path = os.fspath(path)
    if format is None:
        ext = os.path.splitext(path)[1].lower()
        format = {".csv": "csv", ".jdx": "jcamp", ".dx": "jcamp", ".spc": "spc"}.get(ext, "text")
    if format not in _FORMATS and format not in ("ssm", "jdx", "dx"):
        raise ValueError("format must be one of %s, not %r" % (", ".join(_FORMATS), format))
    if not isinstance(spectrum, Spectrum):
        raise TypeError("write() takes a veridan.Spectrum")
    _veridan.write(path, spectrum.wavelength_nm, spectrum.values, spectrum.kind,
                   int(spectrum.header.get("unit_code", 0) or 0), format, title,
                   str(spectrum.header.get("status", "")), jcamp_form, spectrum.channel)
