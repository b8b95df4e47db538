"""The program's arithmetic through the package, against hand values and published ones."""

import numpy as np
import pytest

import veridan


def test_absorbance_hand_values():
    # ratios 0.1, 1, 0 (no logarithm), below 0 (no logarithm); a reference equal to its dark
    # takes sample - dark as the ratio: 10 -> -1.
    a = veridan.absorbance([110, 1010, 10, 5, 20], [10] * 5, [1010, 1010, 1010, 1010, 10])
    assert a == pytest.approx([1.0, 0.0, 0.0, 0.0, -1.0], abs=1e-6)


def test_transmission_hand_values():
    t = veridan.transmission([110, 1010, 12], [10, 10, 10], [1010, 1010, 10])
    # The last reference equals its dark: it counts one more, so (12 - 10) / 1.
    assert t == pytest.approx([10.0, 100.0, 200.0], rel=1e-6)


def test_irradiance_hand_values():
    e = veridan.irradiance([110, 5, 1010], [0.01, 0.01, 0.002], dark=[10, 10, 10])
    assert e == pytest.approx([1.0, 0.0, 2.0], rel=1e-6)


def test_arithmetic_keeps_spectrum_objects():
    nm = np.linspace(400, 700, 50)
    s = veridan.Spectrum(nm, np.full(50, 110.0), channel=3)
    a = veridan.absorbance(s, np.full(50, 10.0), np.full(50, 1010.0))
    assert isinstance(a, veridan.Spectrum) and a.kind == "absorbance" and a.channel == 3
    assert a.values == pytest.approx(np.ones(50), abs=1e-6)
    with pytest.raises(ValueError, match="values"):
        veridan.absorbance([1, 2], [1], [1, 2])


NM = np.arange(360.0, 831.0, 1.0)


@pytest.mark.parametrize("illuminant", ["D65", "A", "F2"])
def test_perfect_white_is_l100_a0_b0(illuminant):
    # A 100 % transmission is the reference white itself: L* = 100, a* = b* = 0.
    r = veridan.cielab(veridan.Spectrum(NM, np.full(NM.size, 100.0), "transmission"),
                       illuminant=illuminant)
    assert (r["L"], r["a"], r["b"]) == pytest.approx((100, 0, 0), abs=0.01)


def test_neutral_grey_lightness_by_the_cie_formula():
    # Y = 50 of Yn = 100: L* = 116 (0.5)^(1/3) - 16 = 76.0693.
    r = veridan.cielab(np.full(NM.size, 50.0), wavelength_nm=NM)
    assert r["L"] == pytest.approx(116 * 0.5 ** (1 / 3) - 16, abs=0.01)
    assert abs(r["a"]) < 0.01 and abs(r["b"]) < 0.01


def test_unknown_illuminant_is_refused():
    with pytest.raises(ValueError, match="D65"):
        veridan.cielab(np.full(NM.size, 50.0), "D99", wavelength_nm=NM)


def planck(nm, kelvin):
    c2 = 1.4388e7  # nm K, the second radiation constant
    return 1e15 / nm**5 / (np.exp(c2 / (nm * kelvin)) - 1)


def test_equal_energy_light_is_at_one_third():
    c = veridan.chromaticity(np.full(NM.size, 1.0), wavelength_nm=NM)
    assert (c["x"], c["y"]) == pytest.approx((1 / 3, 1 / 3), abs=1e-4)


@pytest.mark.parametrize("kelvin, x, y", [
    # CIE illuminant A (2856 K) and a 6504 K blackbody: published chromaticities.
    (2856, 0.44757, 0.40745),
    (6504, 0.31352, 0.32363),
])
def test_blackbody_chromaticity_and_cct(kelvin, x, y):
    e = veridan.Spectrum(NM, planck(NM, kelvin), "irradiance")
    c = veridan.chromaticity(e)
    assert (c["x"], c["y"]) == pytest.approx((x, y), abs=5e-4)
    assert veridan.cct(e) == pytest.approx(kelvin, abs=kelvin * 0.003)
    # On the Planckian locus by definition.
    assert abs(c["duv"]) < 5e-4


def test_light_far_from_the_locus_has_duv_and_no_cct():
    # A green line at 530 nm: far above the locus (Duv > 0.05), so no CCT is defined.
    green = 1000 * np.exp(-((NM - 530) ** 2) / (2 * 5**2))
    c = veridan.chromaticity(green, wavelength_nm=NM)
    assert c["duv"] > 0.05 and c["cct_k"] is None
    assert c["dominant_nm"] == pytest.approx(530, abs=2)


def test_peaks_of_two_gaussians():
    nm = np.linspace(400, 800, 2051)
    sigma = 5.0
    y = 10 + 1000 * np.exp(-((nm - 550) ** 2) / (2 * sigma**2)) \
        + 500 * np.exp(-((nm - 700) ** 2) / (2 * sigma**2))
    found = veridan.peaks(veridan.Spectrum(nm, y), threshold=0.2)
    assert [round(p["wavelength_nm"]) for p in found] == [550, 700]
    fwhm = 2 * np.sqrt(2 * np.log(2)) * sigma  # 11.774 nm
    for p in found:
        assert p["fwhm_nm"] == pytest.approx(fwhm, abs=0.3)
        assert p["centroid_nm"] == pytest.approx(round(p["wavelength_nm"]), abs=0.2)


def test_pls_recovers_concentrations_of_a_two_component_mixture(tmp_path):
    nm = np.linspace(400, 700, 151)
    band1 = np.exp(-((nm - 480) ** 2) / (2 * 20**2))
    band2 = np.exp(-((nm - 600) ** 2) / (2 * 30**2))
    rng = np.random.default_rng(7)
    c = rng.uniform(0, 2, size=(12, 2))
    standards = [veridan.Spectrum(nm, 0.1 + a * band1 + b * band2, "absorbance") for a, b in c]
    model = veridan.pls.train(standards, c[:, 0], components=2, labels=["c1"])
    assert model.components == 2 and model.labels == ["c1"]
    unknown = veridan.Spectrum(nm, 0.1 + 0.7 * band1 + 1.3 * band2, "absorbance")
    y, t2, q = veridan.pls.predict(model, unknown)
    assert y[0] == pytest.approx(0.7, abs=1e-6)
    assert q == pytest.approx(0.0, abs=1e-9)
    # The model file written and read back predicts the same.
    model.save(tmp_path / "m.mat")
    again = veridan.pls.load(tmp_path / "m.mat")
    assert veridan.pls.predict(again, unknown)[0][0] == pytest.approx(y[0], abs=1e-12)


def test_pls_refuses_what_cannot_be_fitted():
    nm = np.linspace(400, 700, 20)
    with pytest.raises(ValueError):
        veridan.pls.train([veridan.Spectrum(nm, np.ones(20))], [1.0], components=1)


WIDE = np.arange(300.0, 901.0, 0.5)


def test_watts_of_a_flat_spectrum():
    flat = veridan.Spectrum(WIDE, np.full(WIDE.size, 0.01), "irradiance")
    # 0.01 W/m2/nm over 300 nm (the values are single floats, as in the program).
    assert veridan.watts(flat, 400, 700) == pytest.approx(3.0, rel=1e-6)
    assert veridan.watts(flat) == pytest.approx(6.0, rel=1e-6)
    with pytest.raises(ValueError, match="cover"):
        veridan.watts(flat, 250, 700)


def test_par_of_a_flat_spectrum_by_the_photon_constants():
    # Photons per joule at wavelength nm: nm 1e-9 / (h c); in umol: / N_A * 1e6.
    h, c, na = 6.62607015e-34, 299792458.0, 6.02214076e23
    e = 0.01
    expected = e * 1e-9 / (h * c) / na * 1e6 * (700**2 - 400**2) / 2
    assert veridan.par(np.full(WIDE.size, e), wavelength_nm=WIDE) == pytest.approx(expected,
                                                                               rel=1e-6)


def test_lux_of_green_light_at_the_photopic_peak():
    # 1 W/m2 in a narrow band at 555 nm, where V = 1: 683 lx by the definition of the lumen.
    sigma = 1.0
    line = np.exp(-((WIDE - 555) ** 2) / (2 * sigma**2)) / (sigma * np.sqrt(2 * np.pi))
    assert veridan.lux(line, wavelength_nm=WIDE) == pytest.approx(683, rel=0.005)
    with pytest.raises(ValueError, match="400..700"):
        veridan.lux(line[WIDE > 450], wavelength_nm=WIDE[WIDE > 450])
