// The "convert" and "info" commands of veridan-cli: the system's spectrum text files turned
// into CSV, SPC or JCAMP-DX, and a short description of a file.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/files/spectrum_data.h"

namespace CLI {
class App;
}

namespace veridan::cli {

enum class OutputFormat { Ssm, Csv, Spc, Jcamp };

// "ssm", "csv", "spc", "jcamp" (any case); nullopt otherwise.
std::optional<OutputFormat> ParseFormat(const std::string& text);
// File extension written for a format: ".csv", ".spc", ".jdx" (".SSM" for the text format).
const char* FormatExtension(OutputFormat format);
// The bytes of `data` in `format` (not Ssm).
std::string Encode(const files::SpectrumData& data, OutputFormat format, files::JcampForm form,
                   const std::string& title);

struct ConvertOptions {
  std::vector<std::string> inputs;  // files or folders
  std::string to = "csv";
  std::string output;  // a file for one input file, else a folder; default beside the input
  std::string jcampForm = "auto";
  double excitation = 0;  // nm; 0: none given (Raman-shift files are then refused)
  bool force = false;
  bool json = false;
};

struct InfoOptions {
  std::vector<std::string> inputs;
  double excitation = 0;
  bool json = false;
};

CLI::App* AddConvertCommand(CLI::App& app, ConvertOptions& options);
CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& options);

// Converted files are listed on `out`, problems on `log`. 0 when every file converted, 1 when
// some failed, 2 when there was nothing to convert.
int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& log);
// 0 when every file was read, 1 otherwise (including a folder without spectrum files).
int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& log);

// Output path of `input` converted to `format` into folder `dir` (the input's own folder when
// empty): the whole input name plus the format's extension, so run.SSM and run.ABS differ.
std::filesystem::path ConvertedName(const std::filesystem::path& input,
                                    const std::filesystem::path& dir, OutputFormat format);

}  // namespace veridan::cli
