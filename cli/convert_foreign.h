// "convert" and "info" for spectra of other programs (JCAMP-DX, SPC, text tables): several
// spectra per file, the source X unit beside the nanometres, and the program's own text
// layout as a target.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/convert.h"
#include "core/files/foreign_spectra.h"

namespace veridan::cli {

// True when the program reads `path` with its own text-file rules (not as a foreign file).
bool IsProgramTextFile(const std::filesystem::path& path);

// Describes a foreign file on `out` (or into `json`); false with the error on `log`.
bool DescribeForeign(const std::filesystem::path& path, const files::ForeignReadOptions& options,
                     bool asJson, nlohmann::json& json, std::ostream& out, std::ostream& log);

// Output path of spectrum `index` (1-based) of `count` converted from `input`: the name
// ConvertedName (or `outputFile`) gives, with "-<index>" before its extension when count > 1.
std::filesystem::path NumberedName(const std::filesystem::path& base, int index, int count);

// The text file of the program's export layout for points on any axis: resampled linearly
// onto an even grid of at most 2051 points with a step of 1, 2 or 5 times a power of ten.
struct ProgramLayout {
  std::string text;
  std::size_t points = 0;
  double first = 0, last = 0, step = 0;
};
ProgramLayout ToProgramLayout(const files::SpectrumData& data, const std::string& fileLine);
// ".SSM", ".ABS" or ".TRM" by the kind of the points.
const char* ProgramExtension(const files::SpectrumData& data);

}  // namespace veridan::cli
