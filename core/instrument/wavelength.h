// Pixel <-> wavelength for every channel, the common multi-graph axis (channel 0), and the
// ways coefficients get in: settings, coefficient files and the coefficient dialog.
#pragma once

#include <array>
#include <string>

#include "core/state/context.h"

namespace veridan::instrument {

// Wavelength in nm of `pixel` on `channel` (0 = common axis). A channel above 8 shows
// "Veridan problem" and returns channel 1's start wavelength.
float PixelWavelength(state::Context& ctx, int channel, int pixel);
// Same computation without the error box; channel must be 0..8.
float PixelWavelength(const state::InstrumentState& st, int channel, int pixel);
// PixelWavelength of every pixel of `channel` (0 = the common axis), recomputed only when the
// channel's coefficients change; valid until the next call for the same channel.
const std::array<float, kSpectrumLength>& PixelWavelengths(const state::InstrumentState& st,
                                                           int channel);
std::string PixelWavelengthText(const state::InstrumentState& st, int channel, int pixel);

// Nearest pixel of a wavelength (may lie outside 0..2050; callers range-check).
int WavelengthPixel(const state::InstrumentState& st, int channel, float nm);

// Fractional pixel of a wavelength; nullopt-like: returns false when the quadratic has no
// real root.
bool FractionalPixel(const state::InstrumentState& st, int channel, float nm, double& pixel);

// The last pixel the channel really has: the MicroNIR's pixel count - 1 while its link has
// configured channel 1 (its rows beyond stay empty), else 2050.
int LastRealPixel(const state::InstrumentState& st, int channel);

// Linearly interpolated value of the channel's current result at `nm`; 0 with
// WavelengthOutOfRange set when it falls outside pixels 0..LastRealPixel. On a short detector
// (the MicroNIR) the last real value holds up to the next pixel, so no empty row is mixed in.
float ValueAtWavelength(state::InstrumentState& st, int channel, float nm);

void SetupCommonAxis(state::InstrumentState& st);

// Reads spec1.tss..spec8.tss from the install folder, asking before each installs.
void InstallCoefficientFiles(state::Context& ctx);

// Seam to the unit's EEPROM for the coefficient dialog: writes channel 1's set in unit scale.
// Returns false when the EEPROM could not be written; `error` then says why.
class CoefficientEepromWriter {
 public:
  virtual ~CoefficientEepromWriter() = default;
  virtual bool WriteUnitCoefficients(state::Context& ctx,
                                     const state::WavelengthCoefficients& unitScale,
                                     std::string& error) = 0;
};

// Menu handlers.
void Unitcalibrationcoef1Click(state::Context& ctx, CoefficientEepromWriter* eeprom);
void RamanlaserforCM1Xaxis1Click(state::Context& ctx);
void asRamanCM11Click(state::Context& ctx);
void asWavelength1Click(state::Context& ctx);

// Unit scale (label, EEPROM, files, dialog) <-> program scale (twice the pixel index).
state::WavelengthCoefficients UnitToProgramScale(const state::WavelengthCoefficients& unit);
state::WavelengthCoefficients ProgramToUnitScale(const state::WavelengthCoefficients& prog);

}  // namespace veridan::instrument
