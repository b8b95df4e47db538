// Spectra written by other programs: JCAMP-DX, SPC and text tables (and the program's own text
// files), read into wavelength-ordered points in nanometres. One reader for every place that
// takes a spectrum file: the command line, the open command, library folders, model standards
// and the Python package.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veridan::files {

enum class ForeignFormat { Jcamp, Spc, TextTable, ProgramText };
// "JCAMP-DX", "SPC", "text table", "Veridan text".
const char* ForeignFormatName(ForeignFormat format);

// The X axis a file was written on. Only these can become wavelengths.
enum class ForeignXUnit { Nanometres, Micrometres, Wavenumber, RamanShift };
// "nm", "um", "cm-1", "Raman shift cm-1".
const char* ForeignXUnitName(ForeignXUnit unit);

struct ForeignReadOptions {
  // Laser wavelength of Raman spectra; without it a Raman-shift axis is refused.
  std::optional<double> excitationNm;
};

struct ForeignSpectrum {
  std::string title;
  std::vector<double> xNm;      // rising wavelengths
  std::vector<double> y;        // value at each wavelength, factors applied
  std::vector<double> xSource;  // the same points on the file's own X axis
  ForeignXUnit xUnit = ForeignXUnit::Nanometres;
  std::string yQuantity;  // as the file names it: "ABSORBANCE", "counts", "Transmission" ...
  // The file's descriptive fields in file order (label, value), for display and for headers
  // of files written from this spectrum.
  std::vector<std::pair<std::string, std::string>> header;
};

struct ForeignFile {
  ForeignFormat format = ForeignFormat::TextTable;
  std::vector<ForeignSpectrum> spectra;  // empty when error is set: no partial result
  std::string error;
  // Refused only for want of ForeignReadOptions::excitationNm (a Raman-shift axis).
  bool needsExcitation = false;
  bool ok() const { return error.empty(); }
};

// Reads `path`, choosing the format by content with the extension as a hint. `error` is one
// line that starts with the path ("/data/a.jdx: line 12: ...").
ForeignFile ReadForeignSpectra(const std::filesystem::path& path,
                               const ForeignReadOptions& options = {});

// The same for bytes already in memory; `name` (a file name) gives the extension hint, and
// the error does not name a file.
ForeignFile ParseForeignSpectra(std::string_view bytes, std::string_view name,
                                const ForeignReadOptions& options = {});

// The reader ParseForeignSpectra takes for these bytes: SPC or JCAMP-DX by content (or an
// .spc name), the program's own text format by the program's file names, else a text table.
ForeignFormat DetectSpectrumFormat(std::string_view bytes, std::string_view name);

// True when these bytes are another program's spectrum file: JCAMP-DX or SPC by content or
// name, or a table by its extension. The program's own files, and files of names it does not
// know, are read with the program's text rules.
bool IsForeignSpectrumFile(std::string_view bytes, std::string_view name);

// Extensions the readers recognise as foreign spectra (lower case, with the dot):
// ".jdx" ".dx" ".jcm" ".spc" ".csv" ".txt" ".tsv".
bool IsForeignSpectrumExtension(const std::filesystem::path& path);

}  // namespace veridan::files
