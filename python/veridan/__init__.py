"""Veridan for Python: array spectrometers, spectrum files and the program's arithmetic.

Instruments
    list_devices()                 the units the device library finds
    Spectrometer(channel=1)        one unit; a context manager (closes on exit)
    Spectrometer.first()           the first unit found
      .integration_time_ms, .scans_to_average, .boxcar, .trigger_mode, .gain
      .wavelengths()               nm of every pixel, from the unit's coefficients
      .intensities()               one finished spectrum in counts (float64 copy)
      .spectra(n=None)             every spectrum of continuous acquisition, with timestamps
      .eeprom()                    model, serial and coefficients stored in the unit
    DeviceError, TimeoutError, NoSpectrometerError
                                   failures, carrying the library's own texts; the library's
                                   other messages go to the "veridan" logger

Simulator (no hardware needed)
    simulator(scene="halogen", units=1, sample=None, noise=True, fault=None)
                                   simulated units for the next open; simulator(None): hardware
    light(on), sample(in_path)     the simulated lamp and sample while a unit is open
    plug(unit, plugged)            unplugs a simulated unit or plugs it in again
    fire_trigger()                 an external trigger pulse on the simulated units

Files
    read(path)                     Spectrum objects (or an Episodes capture) from any file the
                                   program reads: its own, JCAMP-DX, SPC, CSV and text tables
    write(path, spectrum, format="text"|"csv"|"jcamp"|"spc")

Arithmetic (the program's own functions)
    absorbance, transmission, irradiance, watts, par, lux, cielab, chromaticity, cct, peaks,
    pls.train, pls.predict

Example::

    import veridan
    veridan.simulator(scene="halogen")
    with veridan.Spectrometer.first() as s:
        s.integration_time_ms = 20
        counts = s.intensities()
        nm = s.wavelengths()
"""

from ._veridan import DeviceError, NoSpectrometerError, TimeoutError  # noqa: F401
from ._spectrum import Episodes, Spectrum, read, write  # noqa: F401
from ._instruments import (  # noqa: F401
    Reading,
    Spectrometer,
    fire_trigger,
    light,
    list_devices,
    plug,
    sample,
    simulator,
)
from ._arithmetic import (  # noqa: F401
    absorbance,
    cct,
    chromaticity,
    cielab,
    irradiance,
    lux,
    par,
    peaks,
    pls,
    transmission,
    watts,
)

__all__ = [
    "DeviceError", "TimeoutError", "NoSpectrometerError",
    "Spectrometer", "Reading", "list_devices", "simulator", "light", "sample", "plug",
    "fire_trigger",
    "Spectrum", "Episodes", "read", "write",
    "absorbance", "transmission", "irradiance", "watts", "par", "lux",
    "cielab", "chromaticity", "cct", "peaks", "pls",
]
