"""Spectrum files through the package, against what the program's C++ readers give."""

import csv
import io

import numpy as np
import pytest

import veridan


def cli_csv(cli, path, tmp_path):
    """The C++ reader's points of a file, as veridan-cli convert writes them."""
    out = tmp_path / "cli.csv"
    cli("convert", path, "--to", "csv", "-o", out, "--force")
    rows = list(csv.reader(io.StringIO(out.read_text())))
    return np.array([[float(v) for v in r] for r in rows[1:]])


@pytest.fixture
def acquired(cli, tmp_path):
    """A scope spectrum the program wrote from the simulated halogen lamp."""
    path = tmp_path / "lamp.SSM"
    cli("acquire", "--sim", "halogen", "--integration", "20", "-o", path)
    return path


def test_read_gives_what_the_cpp_reader_gives(acquired, cli, tmp_path):
    [s] = veridan.read(acquired)
    assert (s.kind, s.unit, len(s)) == ("scope", "counts", 2051)
    expected = cli_csv(cli, acquired, tmp_path)
    assert np.array_equal(s.wavelength_nm, expected[:, 0].astype(np.float32))
    assert np.array_equal(s.values, expected[:, 1].astype(np.float32))
    assert "Wave:" in s.header["status"]


def test_read_parses_the_text_lines_by_hand(tmp_path):
    # Values worked out by hand from the program's layout: W6 wavelength, E5 value.
    lines = ['" File: hand.ABS', '"  ABS  Wave:500.00nm  Ch:2']
    lines += ["%6.2f  %.4E" % (400 + i, 0.5 + i / 100) for i in range(50)]
    text = "\r\n".join(lines).replace("E+0", "E+00").replace("E-0", "E-00") + "\r\n"
    path = tmp_path / "hand.ABS"
    path.write_bytes(text.encode())
    [s] = veridan.read(path)
    assert s.kind == "absorbance" and s.channel == 2
    assert s.wavelength_nm[[0, 49]] == pytest.approx([400, 449])
    assert s.values[[0, 10, 49]] == pytest.approx([0.5, 0.6, 0.99], rel=1e-6)


@pytest.mark.parametrize("fmt", ["text", "csv", "jcamp", "spc"])
def test_write_matches_the_programs_writer(acquired, cli, tmp_path, fmt):
    [s] = veridan.read(acquired)
    ours = tmp_path / ("ours." + {"text": "SSM", "csv": "csv", "jcamp": "jdx", "spc": "spc"}[fmt])
    veridan.write(ours, s, format=fmt)
    if fmt == "text":
        # The program's file back from our writer: every point and the status line.
        [back] = veridan.read(ours)
        assert np.array_equal(back.values, s.values)
        assert np.array_equal(back.wavelength_nm, s.wavelength_nm)
        assert back.header["status"] == s.header["status"]
        return
    theirs = tmp_path / "theirs"
    cli("convert", acquired, "--to", fmt, "-o", theirs, "--force")
    if fmt == "jcamp":
        # The title line names the file.
        strip = lambda b: [l for l in b.splitlines() if not l.startswith(b"##TITLE")]
        assert strip(ours.read_bytes()) == strip(theirs.read_bytes())
    else:
        assert ours.read_bytes() == theirs.read_bytes()


def test_a_written_spectrum_of_any_length_round_trips(tmp_path):
    nm = np.linspace(300, 800, 101)
    s = veridan.Spectrum(nm, np.sin(nm / 50) + 2, kind="transmission")
    path = tmp_path / "t.TRM"
    veridan.write(path, s)
    [back] = veridan.read(path)
    assert back.kind == "transmission" and back.unit == "percent"
    assert back.values == pytest.approx(s.values, rel=1e-4)
    assert back.wavelength_nm == pytest.approx(nm, abs=0.005)


def test_episodic_capture_reads_as_a_matrix_with_elapsed_times(cli, tmp_path):
    base = tmp_path / "run.EP"
    cli("acquire", "--sim", "pattern", "--integration", "5", "--episodes", "6",
        "--delay-ms", "20", "-o", base)
    e = veridan.read(tmp_path / "run.EP1")
    assert isinstance(e, veridan.Episodes)
    assert e.values.shape == (6, 2039) and e.elapsed_ms.shape == (6,)
    assert e.elapsed_ms[0] == 0 and np.all(np.diff(e.elapsed_ms) >= 20)
    # The same numbers as the program's own export of the capture.
    out = tmp_path / "run.csv"
    cli("episodes", tmp_path / "run.EP1", "--to", "csv", "-o", out)
    rows = list(csv.reader(io.StringIO(out.read_text())))
    table = np.array([[float(v) for v in r] for r in rows[1:]])
    assert np.allclose(table[:, 0], e.wavelength_nm, atol=0.0006)  # 3 decimals
    assert np.allclose(table[:, 1:].T, e.values, rtol=1e-6)
    assert e[2].values.shape == (2039,)
    # Exported as the program exports it.
    e.export(tmp_path / "ours.csv")
    assert (tmp_path / "ours.csv").read_bytes() == out.read_bytes()
    veridan.write(tmp_path / "ours.h5", e)
    assert (tmp_path / "ours.h5").read_bytes()[:8] == b"\x89HDF\r\n\x1a\n"
    with pytest.raises(ValueError, match="skip"):
        e.export(tmp_path / "none.csv", skip=6)


@pytest.mark.parametrize("content, why", [
    (b"", "points"),
    (b"\x00\x01garbage\xff" * 50 + b"\n", "not a pair of numbers"),
    (b"400 1\n" * 10, "only 10 points"),
])
def test_unreadable_files_are_refused_with_their_reason(tmp_path, content, why):
    path = tmp_path / "bad.SSM"
    path.write_bytes(content)
    with pytest.raises(ValueError, match=why):
        veridan.read(path)


def test_missing_files_and_bad_arguments(tmp_path):
    with pytest.raises(ValueError, match="no such file"):
        veridan.read(tmp_path / "none.SSM")
    s = veridan.Spectrum([1, 2, 3], [1, 2, 3])
    with pytest.raises(ValueError, match="format"):
        veridan.write(tmp_path / "x.SSM", s, format="xls")
    with pytest.raises(ValueError):
        veridan.Spectrum([1, 2], [1, 2, 3])
    with pytest.raises(ValueError, match="finite"):
        veridan.write(tmp_path / "x.csv", veridan.Spectrum([1, 2], [1, np.nan]))


def test_a_failed_write_keeps_the_earlier_file(tmp_path):
    path = tmp_path / "keep.csv"
    path.write_text("earlier")
    with pytest.raises(ValueError):
        veridan.write(path, veridan.Spectrum([1.0, 2.0], [np.inf, 1.0]), format="csv")
    assert path.read_text() == "earlier"


@pytest.mark.parametrize("fmt, name", [("csv", "s.csv"), ("jcamp", "s.jdx"), ("spc", "s.spc")])
def test_other_programs_formats_round_trip(tmp_path, fmt, name):
    nm = np.linspace(400, 700, 301)
    s = veridan.Spectrum(nm, 0.2 + np.exp(-((nm - 550) ** 2) / 800), kind="absorbance")
    veridan.write(tmp_path / name, s, format=fmt)
    [back] = veridan.read(tmp_path / name)
    assert back.kind == "absorbance"
    assert back.wavelength_nm == pytest.approx(nm, abs=1e-3)
    assert back.values == pytest.approx(s.values, rel=1e-5)


def test_a_hand_made_jcamp_file_with_compressed_data(tmp_path):
    # "A0" is 10 in SQZ digits; in DIF digits "J" is +1, "%" is +0 and "K" is +2. The second
    # line's first value repeats the last of the first line (the Y check, "A4" = 14).
    text = """##TITLE=hand
##JCAMP-DX=5.01
##DATA TYPE=UV/VIS SPECTRUM
##XUNITS=NANOMETERS
##YUNITS=ABSORBANCE
##XFACTOR=1
##YFACTOR=0.01
##FIRSTX=500
##LASTX=507
##DELTAX=1
##NPOINTS=8
##XYDATA=(X++(Y..Y))
500A0JJ%K
504A4JJK
##END=
"""
    path = tmp_path / "hand.jdx"
    path.write_text(text)
    [s] = veridan.read(path)
    assert s.header["format"] == "JCAMP-DX" and s.kind == "absorbance"
    assert s.wavelength_nm == pytest.approx(np.arange(500, 508))
    # 10, 11, 12, 12, 14 then 14 (check), 15, 16, 18; times YFACTOR.
    assert s.values == pytest.approx(np.array([10, 11, 12, 12, 14, 15, 16, 18]) * 0.01)


def test_wavenumbers_become_rising_nanometres(tmp_path):
    path = tmp_path / "ir.csv"
    path.write_text("wavenumber_cm-1,absorbance\n" +
                    "".join("%d,%g\n" % (w, w / 1e4) for w in range(4000, 3600, -10)))
    [s] = veridan.read(path)
    # 1e7 / wavenumber, in rising order: 4000 cm-1 is 2500 nm.
    assert s.wavelength_nm[0] == pytest.approx(2500)
    assert s.wavelength_nm[-1] == pytest.approx(1e7 / 3610)
    assert s.values[0] == pytest.approx(0.4) and np.all(np.diff(s.wavelength_nm) > 0)
