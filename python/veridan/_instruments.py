"""Spectrometers through the device library, and the simulated instruments."""

import collections
import os

from . import _veridan

Reading = collections.namedtuple("Reading", ["timestamp", "intensities"])
Reading.__doc__ = """One spectrum of ``Spectrometer.spectra()``: ``timestamp`` (seconds since
the epoch, when it was delivered) and ``intensities`` (counts, numpy float64)."""


def _install_dir(install_dir):
    return os.fspath(install_dir) if install_dir is not None else ""


def list_devices(install_dir=None):
    """The units the device library finds (hardware, or the selected simulator), as dicts with
    ``channel``, ``first_nm`` and ``last_nm``. Empty when there is none."""
    return _veridan.list_devices(_install_dir(install_dir))


class Spectrometer:
    """One spectrometer unit, on its channel (1..8) of the device library.

    Opening starts the library the way the program does (settings from the install folder,
    first scans, the unit's EEPROM); the last unit closed closes it. Use it in a ``with``
    block, or call close(). Nothing the program keeps (kv.ini, dark and reference memory) is
    changed. Raises NoSpectrometerError when there is no unit on that channel."""

    def __init__(self, channel=1, install_dir=None):
        self._impl = _veridan._Spectrometer(int(channel), _install_dir(install_dir))

    @classmethod
    def first(cls, install_dir=None):
        """The unit on channel 1 (the first one the library finds)."""
        return cls(1, install_dir)

    def close(self):
        """Closes this unit (the library with the last one). Safe to call twice."""
        self._impl.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "open" if self._impl.is_open else "closed"
        return "<Spectrometer channel %d, %s>" % (self._impl.channel, state)

    @property
    def channel(self):
        return self._impl.channel

    @property
    def integration_time_ms(self):
        """Integration time in ms (1..65500; raised to the detector's shortest time)."""
        return self._impl.integration_time_ms

    @integration_time_ms.setter
    def integration_time_ms(self, ms):
        self._impl.integration_time_ms = int(ms)

    @property
    def scans_to_average(self):
        """Frames the library averages per spectrum (1..1000), for every unit."""
        return self._impl.scans_to_average

    @scans_to_average.setter
    def scans_to_average(self, n):
        self._impl.scans_to_average = int(n)

    @property
    def boxcar(self):
        """Pixel boxcar smoothing level in the library (0..4), for every unit."""
        return self._impl.boxcar

    @boxcar.setter
    def boxcar(self, level):
        self._impl.boxcar = int(level)

    @property
    def trigger_mode(self):
        """"software" (the library triggers each exposure) or "external" (the unit waits for
        its trigger input; intensities() then waits for as long as its timeout allows)."""
        return self._impl.trigger_mode

    @trigger_mode.setter
    def trigger_mode(self, mode):
        self._impl.trigger_mode = str(mode)

    @property
    def gain(self):
        """Electronic gain level 1..5, or None when the unit has no gain potentiometers."""
        return self._impl.gain

    @gain.setter
    def gain(self, level):
        self._impl.gain = int(level)

    def wavelengths(self):
        """Wavelength in nm of every pixel (2051 values), from the unit's coefficients."""
        return self._impl.wavelengths()

    def intensities(self, timeout=None):
        """One finished spectrum in counts: a new float64 array of 2051 values. Raises
        TimeoutError when the library's read-out time (or ``timeout`` seconds) passes."""
        return self._impl.intensities(float(timeout or 0))

    def spectra(self, n=None, timeout=None):
        """Iterates over the spectra of continuous acquisition, each a Reading(timestamp,
        intensities): every spectrum the unit delivers, in order, none dropped (the unit waits
        while the consumer is slow). ``n`` spectra, or for ever when None."""
        self._impl.begin_stream()
        try:
            count = 0
            wait = float(timeout or 0)
            while n is None or count < n:
                stamp, values = self._impl.next(wait)
                count += 1
                yield Reading(stamp, values)
        finally:
            self._impl.end_stream()

    def eeprom(self):
        """What the unit's EEPROM holds: ``model``, ``serial``, ``text`` (the unit text record),
        ``coefficients`` (c0, c1, c2, c3 as stored, in the unit's scale of half the pixel
        index: nm = c0 + c1 (p/2) + c2 (p/2)^2 + c3 (p/2)^3), ``pixel_coefficients`` (the same
        per pixel p, as wavelengths() uses them), ``coefficient_records`` (the record texts)
        and ``detector_type``."""
        return self._impl.eeprom()


def simulator(scene="halogen", units=1, sample=None, noise=True, fault=None, fault_unit=1,
              fault_after=-1, replug_ms=10000):
    """Selects simulated spectrometers for the next open (nothing may be open).

    ``scene``: pattern, halogen, led, hgar, sun, uvlamp, raman, libs[:Fe,Cu,...] or
    mixture[:c1,c2,c3]; None switches back to hardware. ``units``: 1..8. ``sample``: the sample
    put in by sample(True): dye, red, green, blue, amber, solution[:c], mixture[:c1,c2,c3].
    ``noise``: shot and read noise. ``fault``: never-ready, bulk-fails, short-read, open-fails,
    access-denied, unplug or replug on unit ``fault_unit`` after ``fault_after`` frames."""
    _veridan.simulator(scene, int(units), sample, bool(noise), fault, int(fault_unit),
                       int(fault_after), int(replug_ms))


def light(on=None):
    """Switches the simulated lamp on or off (None: leaves it); returns whether it is on."""
    return _veridan.light(on)


def sample(in_path=None, name=None):
    """Puts the simulated sample into the light path (True) or takes it out (False); ``name``
    changes which sample it is. Returns whether it is in."""
    return _veridan.sample(in_path, name)


def plug(unit, plugged=True):
    """Unplugs simulated unit ``unit`` (``plugged=False``: every transfer fails and it leaves
    the bus) or plugs it in again at the same port; the library reopens it there."""
    _veridan.plug(int(unit), bool(plugged))


def fire_trigger():
    """Sends every simulated unit an external trigger pulse (trigger_mode "external")."""
    _veridan.fire_trigger()
