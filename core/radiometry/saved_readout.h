// The integrated readouts of a saved irradiance spectrum, as the main window gives them for a
// live one: the spectrum is laid on a channel of its own range and converted to the chosen
// unit with the radiometer's constants, then integrated by ComputeReadout (and PhotonWeights
// for photons). Used by `veridan-cli radiometry`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/files/spectrum_data.h"

namespace veridan::radiometry {

enum class ReadoutUnit { Watt, Uwatt, Umol, Lux, Footcandle };

// "watt", "uwatt", "umol", "lux", "fc"; nullopt for any other name.
std::optional<ReadoutUnit> ReadoutUnitFromName(const std::string& name);

struct SavedReadoutRequest {
  ReadoutUnit unit = ReadoutUnit::Watt;
  int startNm = 400, endNm = 700;  // the watt range (lux always spans its own)
  // Folder holding photopic.dat (lux) and KVRQE.dat (YPF and PPE).
  std::filesystem::path tablesDir;
};

struct SavedReadout {
  std::string label;  // as the window shows it, trailing blanks removed ("LUX:", "PAR:")
  double value = 0;
  std::optional<double> ypf, ppe;  // photons only, when the spectrum reaches their band
  double firstNm = 0, lastNm = 0;  // the spectrum's range
};

// nullopt with `error` set when the spectrum is not irradiance in W/m2/nm or uW/cm2/nm for a
// unit it cannot be converted to, does not cover the range, or a table is missing.
std::optional<SavedReadout> SavedSpectrumReadout(const files::SpectrumData& data,
                                                 const SavedReadoutRequest& request,
                                                 std::string& error);

}  // namespace veridan::radiometry
