// The user's export wavelength grid per channel: defaults from the wavelength calibration,
// validation, and the quick-save file naming.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/state/instrument_state.h"

namespace veridan::files {

struct ExportGrid {
  float Start = 0, Increment = 0, End = 0;
};

// The wavelengths of a grid. Text layouts stop before the end wavelength; SPC files include it
// when the accumulated x reaches it exactly. A grid that cannot advance yields what it has.
enum class GridEnd { Exclusive, Inclusive };
// A bound on any grid, so a damaged setting cannot exhaust memory.
inline constexpr std::size_t kMaxGridPoints = 1000000;
std::vector<float> ExportGridPoints(const ExportGrid& grid, GridEnd end, std::size_t maxPoints);

// Point-count limit of a channel's default grid: 512 for detector type 5, 1024 for type 6,
// otherwise 2050.
int ExportPointLimit(const state::InstrumentState& st, int channel);

// A pixel's wavelength exact to 0.01 nm, as the dialog shows it.
double ExportPixelWavelength(const state::InstrumentState& st, int channel, int pixel);

float DefaultExportStart(const state::InstrumentState& st, int channel);
float DefaultExportEnd(const state::InstrumentState& st, int channel, int limit);
float DefaultExportIncrement(float start, float end, int limit);
ExportGrid DefaultExportGrid(const state::InstrumentState& st, int channel);

// The messages the dialog shows before it may close, in order; empty when the grid is valid.
std::vector<std::string> ValidateExportGrid(const state::InstrumentState& st, int channel,
                                            const ExportGrid& grid);

// Quick save: the base name (at most two trailing digits dropped) and the extension (from the
// first point on) of the last saved file name, and the path proposed for counter `counter`
// (the last path unchanged while the counter is 0).
struct QuickSaveName {
  std::string Base, Extension;
};
QuickSaveName SplitQuickSaveName(const std::string& fileName);
std::string ProposeQuickSaveName(const std::string& lastFileName, int counter);

}  // namespace veridan::files
