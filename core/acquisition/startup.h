// Opening and closing the instrument: settings, stores, library, per-channel first scans, and
// the one shutdown sequence every exit path runs.
#pragma once

#include "core/acquisition/acquisition.h"

namespace veridan::acquisition {

// Said at a start that found no spectrometer: what to check, and how to try the program on
// the simulated one.
inline constexpr const char* kNoInstrumentText =
    "No spectrometer was found.\r\rCheck that the unit is connected and powered, and the "
    "interface chosen under Setup > Hardware.\r\rTo try the program without one, start it on "
    "the simulated spectrometer: KVD_SIM=halogen veridan, or put [Simulator] Scene=halogen in "
    "kv.ini in the install folder.";

// Settings, exit hook, stores and library open; outcome in DeviceReady, DeviceOpen,
// DisplayFrozen and ScanBusy.
void StartDevice(Acquisition& acq);

// First run after installation: opens the library that StartDevice skipped.
void InitChannelsStep0(Acquisition& acq);
// Per-channel first scan and set-up; runs only when DeviceReady is set.
void InitChannelSetup(Acquisition& acq);
// Both, in order.
void InitChannels(Acquisition& acq);

// Saves settings and dark/reference memory, frees the stores, closes the library and ends
// the application. Runs once; later calls return at once.
// `askNothing`: the end comes from outside (a TERM or HUP signal, the desktop session ending),
// with nobody to answer: the "Exiting program... " box is not shown, everything else is done.
void ShutdownProgram(Acquisition& acq, bool askNothing = false);

}  // namespace veridan::acquisition
