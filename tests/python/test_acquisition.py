"""Acquisition through the package against the simulated units (sim/README.md)."""

import logging
import threading
import time

import numpy as np
import pytest

import veridan

# The test pattern: raw word i of frame k of unit u is 4 i + 1000 u + 100 (k mod 8); delivered
# pixel p is raw word p plus the 0, 1 or 2 dummy words of the detector clock.
PIXELS = np.arange(100, 2000)


def pattern_frame(values, unit):
    """Frame number (mod 8) of one test-pattern spectrum of `unit`."""
    rest = values[PIXELS] - 4 * PIXELS - 1000 * unit
    assert np.all(rest == rest[0]), "not one frame of the test pattern"
    assert rest[0] % 100 in (0, 4, 8) and 0 <= rest[0] < 800, rest[0]
    return int(rest[0] // 100)


def test_one_unit_delivers_counts_on_its_own_wavelength_axis(home):
    veridan.simulator(scene="pattern")
    with veridan.Spectrometer.first(install_dir=home) as s:
        nm = s.wavelengths()
        counts = s.intensities()
        assert counts.dtype == np.float64 and counts.shape == (2051,)
        pattern_frame(counts, unit=1)
        # Unit 1: nm = 351 + 0.301 p - 1e-5 p^2.
        p = np.arange(2048)
        assert nm[:2048] == pytest.approx(351 + 0.301 * p - 1e-5 * p**2, abs=0.01)
        # A copy: the next spectrum does not change what the caller holds.
        kept = counts.copy()
        s.intensities()
        assert np.array_equal(kept, counts)


def test_eeprom_names_the_unit_and_its_coefficients(home):
    veridan.simulator(scene="pattern", units=2)
    with veridan.Spectrometer(2, install_dir=home) as s:
        e = s.eeprom()
    assert e["model"] == "SIM-2048"
    assert e["serial"] == "S0002"
    # Unit 2: nm = 352 + 0.302 p - 1e-5 p^2; the unit stores it over half the pixel index.
    assert e["pixel_coefficients"] == pytest.approx((352, 0.302, -1e-5, 0), rel=1e-9, abs=1e-12)
    assert e["coefficients"] == pytest.approx((352, 0.604, -4e-5, 0), rel=1e-9, abs=1e-12)


def test_settings_reach_the_unit(home):
    veridan.simulator(scene="halogen", noise=False)
    with veridan.Spectrometer(install_dir=home) as s:
        s.integration_time_ms = 10
        short = s.intensities()
        s.integration_time_ms = 40
        assert s.integration_time_ms == 40
        long = s.intensities()
        # Counts above the dark bias grow with the exposure (33/31 ms steps of the unit).
        bias = 1000
        ratio = (long[1000] - bias) / (short[1000] - bias)
        assert ratio == pytest.approx(4.0, rel=0.05)
        s.scans_to_average = 3
        s.boxcar = 2
        assert (s.scans_to_average, s.boxcar) == (3, 2)
        assert s.intensities().shape == (2051,)
        for bad in (0, 65501):
            with pytest.raises(ValueError):
                s.integration_time_ms = bad
        with pytest.raises(ValueError):
            s.boxcar = 5
        with pytest.raises(ValueError):
            s.trigger_mode = "sometimes"


def test_external_trigger_waits_without_the_library_time_out(home):
    # Armed for an external trigger, an exposure never times out in the library: only the
    # caller's own time limit ends the wait.
    veridan.simulator(scene="pattern", units=2, fault="never-ready", fault_after=12)
    with veridan.Spectrometer(install_dir=home) as s:
        s.trigger_mode = "external"
        assert s.trigger_mode == "external"
        with pytest.raises(veridan.TimeoutError, match="within 1.5"):
            for _ in range(40):
                s.intensities(timeout=1.5)


def test_a_closed_spectrometer_leaves_no_external_trigger_behind(home):
    veridan.simulator(scene="pattern", units=2)
    with veridan.Spectrometer(install_dir=home) as s:
        s.trigger_mode = "external"
    # A fresh open takes every unit's first scan with the library triggering.
    veridan.simulator(scene="pattern", units=2)
    with veridan.Spectrometer(2, install_dir=home) as s:
        assert s.trigger_mode == "software"
        pattern_frame(s.intensities(timeout=5), unit=2)


def test_gain_where_the_unit_has_it(home):
    # The simulated unit text carries "f1 g2": a gain table, level 2 set.
    veridan.simulator(scene="halogen")
    with veridan.Spectrometer(install_dir=home) as s:
        assert s.gain == 2
        s.gain = 4
        assert s.gain == 4
        with pytest.raises(ValueError):
            s.gain = 6


def test_gain_refused_with_two_units(home):
    veridan.simulator(scene="halogen", units=2)
    with veridan.Spectrometer(1, install_dir=home) as s:
        with pytest.raises(veridan.DeviceError, match="one unit"):
            s.gain = 3


def test_continuous_spectra_come_in_order_with_none_dropped(home):
    veridan.simulator(scene="pattern")
    with veridan.Spectrometer(install_dir=home) as s:
        s.integration_time_ms = 2
        readings = list(s.spectra(n=40))
    assert len(readings) == 40
    frames = [pattern_frame(r.intensities, unit=1) for r in readings]
    steps = [(b - a) % 8 for a, b in zip(frames, frames[1:])]
    assert steps == [1] * 39, frames
    stamps = [r.timestamp for r in readings]
    assert stamps == sorted(stamps)
    assert abs(stamps[-1] - time.time()) < 60


def test_a_slow_consumer_loses_nothing(home):
    veridan.simulator(scene="pattern")
    with veridan.Spectrometer(install_dir=home) as s:
        s.integration_time_ms = 1
        frames = []
        for r in s.spectra(n=12):
            frames.append(pattern_frame(r.intensities, unit=1))
            time.sleep(0.01)  # ten exposures' time
    assert [(b - a) % 8 for a, b in zip(frames, frames[1:])] == [1] * 11


def test_two_units_in_two_threads(home):
    veridan.simulator(scene="pattern", units=2)
    found = {}
    errors = []

    def take(s, unit):
        try:
            found[unit] = [pattern_frame(r.intensities, unit) for r in s.spectra(n=25)]
        except Exception as e:  # reported by the main thread
            errors.append(e)

    with veridan.Spectrometer(1, install_dir=home) as a, veridan.Spectrometer(2) as b:
        a.integration_time_ms = b.integration_time_ms = 3
        threads = [threading.Thread(target=take, args=(a, 1)),
                   threading.Thread(target=take, args=(b, 2))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
    assert not errors
    for unit in (1, 2):
        assert [(y - x) % 8 for x, y in zip(found[unit], found[unit][1:])] == [1] * 24


def test_the_gil_is_released_while_waiting(home):
    veridan.simulator(scene="halogen")
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    with veridan.Spectrometer(install_dir=home) as s:
        s.integration_time_ms = 300
        s.intensities()
        t = threading.Thread(target=count)
        t.start()
        s.intensities()
        stop.set()
        t.join()
    assert len(ticks) > 50


def test_simulated_light_and_sample_give_the_dye_absorbance(home):
    # The dye sample: A(nm) = 1.0 + 0.5 exp(-(nm - 520)^2 / (2 25^2)).
    veridan.simulator(scene="halogen", noise=False)
    with veridan.Spectrometer(install_dir=home) as s:
        s.integration_time_ms = 50
        nm = s.wavelengths()
        veridan.light(False)
        dark = s.intensities()
        veridan.light(True)
        veridan.sample(False)
        reference = s.intensities()
        assert veridan.sample(True)
        sample = s.intensities()
    a = veridan.absorbance(sample, dark, reference)
    expected = 1.0 + 0.5 * np.exp(-((nm - 520) ** 2) / (2 * 25**2))
    band = (nm > 450) & (nm < 650)
    assert a[band] == pytest.approx(expected[band], abs=0.02)


@pytest.mark.parametrize("fault", ["never-ready", "bulk-fails", "short-read"])
def test_faults_while_acquiring_become_timeouts(home, fault):
    # The start-up takes its first scans before the fault starts.
    veridan.simulator(scene="halogen", fault=fault, fault_after=12)
    with veridan.Spectrometer(install_dir=home) as s:
        s.integration_time_ms = 5
        with pytest.raises(veridan.TimeoutError, match="channel 1"):
            for _ in range(40):
                s.intensities(timeout=1)


@pytest.mark.parametrize("fault, text", [
    ("open-fails", "no spectrometer"),
    ("access-denied", "udev"),
    ("never-ready", "Startup problem on chan1"),
])
def test_faults_at_open_become_exceptions_with_the_library_text(home, fault, text):
    veridan.simulator(scene="halogen", fault=fault)
    with pytest.raises(veridan.DeviceError, match=text):
        veridan.Spectrometer(install_dir=home)


def test_unplugged_unit_times_out_after_its_frames(home):
    veridan.simulator(scene="pattern", fault="unplug", fault_after=12)
    with veridan.Spectrometer(install_dir=home) as s:
        s.integration_time_ms = 5
        delivered = 0
        with pytest.raises(veridan.TimeoutError):
            for _ in range(40):
                s.intensities(timeout=1)
                delivered += 1
    assert 1 <= delivered < 12


def test_a_unit_pulled_out_and_plugged_in_again(home):
    veridan.simulator(scene="pattern")
    with veridan.Spectrometer(install_dir=home) as s:
        s.integration_time_ms = 5
        pattern_frame(s.intensities(), unit=1)
        veridan.plug(1, False)
        with pytest.raises(veridan.TimeoutError):
            s.intensities(timeout=1)
        veridan.plug(1, True)
        # The library reopens it at its port; the first tries may still time out.
        for _ in range(20):
            try:
                pattern_frame(s.intensities(timeout=1), unit=1)
                break
            except veridan.TimeoutError:
                pass
        else:
            pytest.fail("the unit did not come back")


def test_timeout_error_is_also_the_builtin_one():
    assert issubclass(veridan.TimeoutError, TimeoutError)
    assert issubclass(veridan.TimeoutError, veridan.DeviceError)
    assert issubclass(veridan.NoSpectrometerError, veridan.DeviceError)


def test_without_simulator_or_hardware_there_is_no_spectrometer(home, monkeypatch):
    monkeypatch.delenv("KVD_SIM", raising=False)
    veridan.simulator(None)
    with pytest.raises(veridan.NoSpectrometerError, match="no spectrometer"):
        veridan.Spectrometer.first(install_dir=home)
    assert veridan.list_devices(install_dir=home) == []


def test_a_channel_without_unit_is_refused(home):
    veridan.simulator(scene="pattern", units=2)
    with pytest.raises(veridan.NoSpectrometerError, match="channel 3"):
        veridan.Spectrometer(3, install_dir=home)
    with pytest.raises(ValueError):
        veridan.Spectrometer(9, install_dir=home)


def test_the_context_manager_closes_on_an_exception(home):
    veridan.simulator(scene="pattern")
    with pytest.raises(KeyError):
        with veridan.Spectrometer(install_dir=home) as s:
            s.intensities()
            raise KeyError("script failed")
    with pytest.raises(veridan.DeviceError, match="closed"):
        s.intensities()
    # Closed means the library can be opened again, even with another simulator.
    veridan.simulator(scene="pattern", units=2)
    assert [d["channel"] for d in veridan.list_devices(install_dir=home)] == [1, 2]


def test_a_channel_is_opened_once(home):
    veridan.simulator(scene="pattern")
    with veridan.Spectrometer(install_dir=home):
        with pytest.raises(veridan.DeviceError, match="already open"):
            veridan.Spectrometer(1)
        with pytest.raises(veridan.DeviceError):
            veridan.simulator(scene="halogen")


def test_simulator_arguments_are_checked():
    for kwargs in ({"scene": "moonlight"}, {"units": 0}, {"sample": "purple"},
                   {"fault": "gremlins"}):
        with pytest.raises(ValueError):
            veridan.simulator(**dict({"scene": "halogen"}, **kwargs))
    veridan.simulator(None)
    with pytest.raises(veridan.DeviceError, match="no simulator"):
        veridan.light(True)


def test_library_messages_go_to_logging(home, caplog):
    # A first start finds new units and says so in an information box.
    veridan.simulator(scene="pattern", units=2)
    with caplog.at_level(logging.INFO, logger="veridan"):
        with veridan.Spectrometer(1, install_dir=home) as s:
            s.intensities()
    assert any("USB devices = 2" in r.getMessage() for r in caplog.records)


def test_an_unusable_second_unit_is_named(home):
    veridan.simulator(scene="halogen", units=2, fault="access-denied", fault_unit=2)
    with pytest.raises(veridan.DeviceError, match="chan 2 permission denied"):
        veridan.Spectrometer(1, install_dir=home)
