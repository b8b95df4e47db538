"""The program's arithmetic over numpy arrays and Spectrum objects."""

import numpy as np

from . import _veridan
from ._spectrum import Spectrum


def _values(x):
    return x.values if isinstance(x, Spectrum) else np.asarray(x, dtype=np.float64)


def _like(template, values, kind, unit):
    if isinstance(template, Spectrum):
        return Spectrum(template.wavelength_nm, values, kind, unit, channel=template.channel)
    return values


def absorbance(sample, dark, reference):
    """Absorbance -log10((sample - dark) / (reference - dark)) per pixel, as the absorbance mode
    computes it: where reference - dark is not above 0 the ratio is sample - dark itself, and
    a ratio without a logarithm (not above 0) gives 0. Arrays or Spectrum objects; returns the
    same kind."""
    a = _veridan.absorbance(_values(sample), _values(dark), _values(reference))
    return _like(sample, a, "absorbance", "absorbance")


def transmission(sample, dark, reference):
    """Transmission in percent, 100 (sample - dark) / (reference - dark), as the transmission
    mode computes it (a reference equal to its dark counts one count more)."""
    t = _veridan.transmission(_values(sample), _values(dark), _values(reference))
    return _like(sample, t, "transmission", "percent")


def irradiance(counts, calibration, dark=None):
    """Calibrated spectrum calibration x (counts - dark), negative results 0, as the
    radiometric mode computes it; ``calibration`` holds the conversion factor of every pixel
    (W/m2/nm per count for the integration time used)."""
    d = np.zeros(0) if dark is None else _values(dark)
    e = _veridan.irradiance(_values(counts), _values(calibration), d)
    return _like(counts, e, "irradiance", "W/m2/nm")


def watts(irradiance, start_nm=None, end_nm=None, wavelength_nm=None):
    """Irradiance in W/m2 of a spectrum in W/m2/nm: the 1 nm trapezoid integral over every whole
    nm from ``start_nm`` to ``end_nm`` (default: the whole spectrum), as the radiometric readout
    integrates its band."""
    x, y = _xy(irradiance, wavelength_nm)
    return _veridan.watts(x, y, start_nm, end_nm)


def par(irradiance, start_nm=400, end_nm=700, wavelength_nm=None):
    """Photosynthetically active radiation in umol/m2/s: the photon flux of a spectrum in
    W/m2/nm over 400..700 nm (nm / (h c N_A) per watt), as the PAR readout gives it."""
    x, y = _xy(irradiance, wavelength_nm)
    return _veridan.par(x, y, float(start_nm), float(end_nm))


def lux(irradiance, wavelength_nm=None, tables=None):
    """Illuminance in lux of a spectrum in W/m2/nm: 683 lm/W times the integral weighted by the
    CIE photopic curve (the program's photopic.dat) over the range it covers, at least 400..700
    nm, as the lux readout gives it."""
    x, y = _xy(irradiance, wavelength_nm)
    return _veridan.lux(x, y, tables or "")


def _xy(spectrum, wavelength_nm):
    if isinstance(spectrum, Spectrum):
        return spectrum.wavelength_nm, spectrum.values
    if wavelength_nm is None:
        raise TypeError("give a Spectrum, or the values with wavelength_nm=")
    return np.asarray(wavelength_nm, dtype=np.float64), np.asarray(spectrum, dtype=np.float64)


def cielab(transmission, illuminant="D65", wavelength_nm=None, tables=None):
    """CIE L*a*b* (with C*, h, X, Y, Z, x, y) of a transmission or reflectance spectrum in
    percent under ``illuminant`` (A, B, C, D50, D55, D65, D75, F1..F12), from the program's
    colorimetry table, as the colour window computes it."""
    x, y = _xy(transmission, wavelength_nm)
    return _veridan.cielab(x, y, str(illuminant), tables or "")


def chromaticity(irradiance, wavelength_nm=None, tables=None):
    """CIE 1931 X, Y, Z and x, y, CIE 1960 u, v, dominant wavelength and purity, and the
    correlated colour temperature ``cct_k`` of an emission spectrum, as the light colour window
    computes them."""
    x, y = _xy(irradiance, wavelength_nm)
    return _veridan.chromaticity(x, y, tables or "")


def cct(irradiance, wavelength_nm=None, tables=None):
    """Correlated colour temperature in kelvin (the nearest Planckian point in CIE 1960 u, v)."""
    return chromaticity(irradiance, wavelength_nm, tables)["cct_k"]


def peaks(spectrum, threshold=0.5, wavelength_nm=None):
    """Every peak left to right, as the peak tool finds and measures it: dicts with ``pixel``,
    ``wavelength_nm``, ``value``, ``centroid_nm``, ``fwhm_nm``, ``area`` (above the baseline,
    nm x value) and ``base`` (None where the peak's feet are not both found). ``threshold`` is
    the fraction between the smallest positive value and the largest."""
    x, y = _xy(spectrum, wavelength_nm)
    return _veridan.peaks(x, y, float(threshold))


class _Pls:
    """Partial least squares models, as the chemometrics toolbox trains and predicts them.

    ``pls.train(spectra, values, components=1, autoscale=False, labels=None)`` with
    ``spectra`` a list of Spectrum objects on one wavelength axis (or a 2-D array with
    ``wavelength_nm=``) and ``values`` one row per spectrum; ``pls.predict(model, spectrum)``
    gives (values, T2, Q); ``pls.load(path)`` reads a model file, ``model.save(path)`` writes one.
    """

    @staticmethod
    def train(spectra, values, components=1, autoscale=False, labels=None, wavelength_nm=None):
        if wavelength_nm is None:
            if not spectra or not all(isinstance(s, Spectrum) for s in spectra):
                raise TypeError("give Spectrum objects, or a 2-D array with wavelength_nm=")
            axis = spectra[0].wavelength_nm
            for s in spectra:
                if s.wavelength_nm.shape != axis.shape or np.any(s.wavelength_nm != axis):
                    raise ValueError("the standards must share one wavelength axis")
            X = np.vstack([s.values for s in spectra])
        else:
            axis = np.asarray(wavelength_nm, dtype=np.float64)
            X = np.asarray(spectra, dtype=np.float64)
        Y = np.asarray(values, dtype=np.float64)
        if Y.ndim == 1:
            Y = Y.reshape(-1, 1)
        if Y.shape[0] != X.shape[0]:
            raise ValueError("one row of values per spectrum is needed")
        return _veridan.pls_train(X, Y, list(axis), list(labels or []), int(components),
                                  bool(autoscale))

    @staticmethod
    def predict(model, spectrum, wavelength_nm=None):
        x, y = _xy(spectrum, wavelength_nm)
        return _veridan.pls_predict(model, x, y)

    @staticmethod
    def load(path):
        import os
        return _veridan.pls_load(os.fspath(path))


pls = _Pls()
