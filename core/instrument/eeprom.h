// The unit EEPROM's record map as the main program reads and writes it: coefficients,
// detector and digitizer codes, unit text options, potentiometer values and hot-pixel map.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/device_library_settings.h"
#include "core/instrument/wavelength.h"
#include "core/state/context.h"

namespace veridan::instrument {

using EepromRecord = std::array<std::uint8_t, 32>;

// Record addresses.
inline constexpr std::uint16_t kBootRecord = 0;
inline constexpr std::uint16_t kUnitTextRecord = 32;
inline constexpr std::uint16_t kHotMapRecord1 = 64;
inline constexpr std::uint16_t kHotMapRecord2 = 96;
inline constexpr std::uint16_t kC1Record = 128;
inline constexpr std::uint16_t kC2Record = 160;
inline constexpr std::uint16_t kC3Record = 192;
inline constexpr std::uint16_t kC4Record = 224;
inline constexpr std::uint16_t kPotRecord = 256;

// USB identifiers written into the boot header: the ones the device library looks for first.
inline constexpr std::uint16_t kUnitVendorId = common::kInstrumentVendorId;
inline constexpr std::uint16_t kUnitProductId = common::kInstrumentProductId;

// A text record counts as programmed when its first `count` bytes are in 32..127.
bool RecordProgrammed(const EepromRecord& r, int count = 16);
// Printable characters up to the first byte outside 32..126, padded with blanks to 32.
std::string RecordText(const EepromRecord& r);
// A coefficient record: the value text in the first 31 characters, then `digit` in byte 31.
EepromRecord CoefficientRecord(const std::string& valueText, char digit);
// Record 256: gain x1..x5 then baseline x1..x5, each right-aligned in three characters.
std::string PotRecordText(const state::InstrumentState& st, int channel);
EepromRecord TextRecord(const std::string& text);

// What a unit says about itself, for a program that serves the unit rather than drives it.
struct UnitIdentity {
  bool programmed = false;                  // the coefficient records hold the unit's numbers
  state::WavelengthCoefficients unitScale;  // its coefficients in unit scale
  std::string serial;                       // the word after '#' in the unit text, or ""
};
// Reads the coefficient and unit-text records of the library's current unit, showing and
// writing nothing. `inForce` (unit scale) stands in for a zero linear or quadratic term, as at
// start-up, and for the whole set when the records are blank or cannot be read.
UnitIdentity ReadUnitIdentity(platform::DeviceApi& device,
                              const state::WavelengthCoefficients& inForce);

// Reads channel n's records at start-up (the channel must be the current one of the library).
void ReadUnitEeprom(state::Context& ctx, int channel);
void ImportHotPixelMap(state::Context& ctx, int channel);
// Writes channel 1's records; `unit` is channel 1's set in unit scale.
void WriteUnitEeprom(state::Context& ctx, const state::WavelengthCoefficients& unit);

// The coefficient dialog's way to the unit: WriteUnitEeprom, which reports on its own.
class UnitEepromWriter : public CoefficientEepromWriter {
 public:
  bool WriteUnitCoefficients(state::Context& ctx, const state::WavelengthCoefficients& unitScale,
                             std::string& error) override;
};

}  // namespace veridan::instrument
