// The radiometer calibration against a standard lamp, and calibration set files (.CAL) that
// pack the calibration settings with every channel's ICF.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/radiometry/radiometry.h"

namespace veridan::radiometry {

// Low-signal limit (counts) below which a lamp pixel gets no calibration, by electronics.
int LowSignalLimit(int spectroVer);
// Lamp counts at 370 nm below which a UV calibration is warned about.
int UvWarningLimit(int spectroVer);
// A lamp spectrum (counts above the dark) whose highest pixel stays below this many times the
// low-signal limit is taken for a lamp that is off or blocked.
inline constexpr int kLampAboveDarkFactor = 10;
// The refusal of such a lamp spectrum (where its highest pixel is, what is needed), or nullopt.
std::optional<std::string> DimLampMessage(const state::InstrumentState& st, int ch,
                                          const Spectrum& lamp);
// "Non-KD", "KD-12", ... by SpectroVer (and SpectroType for version 4).
std::string ModelLabel(int spectroVer, int spectroType);

// "&Radiometer Calibration": dark, lamp, lamp data, kind, trims, UV join, range; writes
// KV<n>.icf and the Cal section and switches to radiometric watts. Every Cancel writes nothing.
void IrradianceCalibration1Click(Radiometer& r);

// "Save or Load Cal &File for attached light receptor !".
void SetupandLoadCalibrationfile1Click(Radiometer& r);

// The two halves of the command, for the command line and tests.
// Writes the set to `file` (replaced atomically); false with `error` when it cannot.
bool SaveCalibrationSet(state::Context& ctx, const std::filesystem::path& file, std::string& error);
// Reads the set from `file`: settings into the state, ICFs into the install folder; the device
// is set to the calibration times. Every ICF is replaced atomically.
bool LoadCalibrationSet(Radiometer& r, const std::filesystem::path& file, std::string& error);

// Longest the set loading waits for one channel to finish a scan before setting its time.
inline constexpr int kCalSetPollLimitMs = 5000;

}  // namespace veridan::radiometry
