// Conversion of spectrum files to CSV, SPC and JCAMP-DX, and file inspection.
#include "cli/convert.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/convert_foreign.h"
#include "common/atomic_file.h"
#include "common/number_format.h"
#include "common/output_file.h"
#include "common/text.h"

namespace veridan::cli {

namespace {

using common::Lower;

// Text other than the three named forms gives Auto, so "auto" needs no test of its own. The check
// on --jcamp-form has already turned misspellings away on the command line; a caller that fills
// ConvertOptions directly gets Auto for them without a message.
files::JcampForm ParseJcampForm(const std::string& text) {
  const std::string t = Lower(text);
  if (t == "xydata") return files::JcampForm::XyData;
  if (t == "xypoints") return files::JcampForm::XyPoints;
  if (t == "peaktable") return files::JcampForm::PeakTable;
  return files::JcampForm::Auto;
}

// Every spectrum file an input names: the file itself, or the folder's recognised files in
// name order (not descending into subfolders).
std::vector<std::filesystem::path> Expand(const std::string& input, std::ostream& log,
                                          bool& failed) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  const std::filesystem::path p(input);
  if (std::filesystem::is_directory(p, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(p, ec)) {
      // In a folder a file must be recognised by one of these two tests, and the others are passed
      // over without a message. A path named directly skips the tests and is left for the readers
      // to accept or refuse.
      if (e.is_regular_file(ec) && (files::KindOfPath(e.path()) != files::SpectrumKind::Unknown ||
                                    files::IsForeignSpectrumExtension(e.path())))
        out.push_back(e.path());
    }
    if (ec) {
      log << input << ": " << ec.message() << "\n";
      failed = true;
    }
    // directory_iterator promises no particular order, so sorting is what makes the order of
    // conversion and of the printed results repeatable.
    std::sort(out.begin(), out.end());
  } else if (std::filesystem::exists(p, ec)) {
    out.push_back(p);
  } else {
    // A missing path sets `failed` and yields an empty list instead of stopping, so the remaining
    // inputs are still handled and the exit code stays non-zero.
    log << input << ": no such file or folder\n";
    failed = true;
  }
  return out;
}

}  // namespace

// Serves both as the validator of --to and as the parser in RunConvert, so a name added here is
// accepted in both places at once. The extensions "jdx" and "dx" also stand for Jcamp.
std::optional<OutputFormat> ParseFormat(const std::string& text) {
  const std::string t = Lower(text);
  if (t == "ssm") return OutputFormat::Ssm;
  if (t == "csv") return OutputFormat::Csv;
  if (t == "spc") return OutputFormat::Spc;
  if (t == "jcamp" || t == "jdx" || t == "dx") return OutputFormat::Jcamp;
  return std::nullopt;
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// here when a format is added. Without a case of its own, a new format would get ".SSM".
const char* FormatExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::Csv:
      return ".csv";
    case OutputFormat::Spc:
      return ".spc";
    case OutputFormat::Jcamp:
      return ".jdx";
    case OutputFormat::Ssm:
      break;
  }
  return ".SSM";
}

// The points pass through ForOtherTools first, so the three writers start from the same prepared
// data. Ssm throws std::invalid_argument: that layout comes from ToProgramLayout, and RunConvert
// branches on the format before calling this. `title` and `form` matter to JCAMP-DX alone.
std::string Encode(const files::SpectrumData& data, OutputFormat format, files::JcampForm form,
                   const std::string& title) {
  const files::SpectrumData points = files::ForOtherTools(data);
  switch (format) {
    case OutputFormat::Csv:
      return files::ToCsv(points);
    case OutputFormat::Spc:
      return files::ToSpc(points);
    case OutputFormat::Jcamp:
      return files::ToJcamp(points, title, form);
    case OutputFormat::Ssm:
      break;
  }
  throw std::invalid_argument("the text format is written by the program itself");
}

// For example, data/run.SSM with an empty `dir` and Spc gives data/run.SSM.spc, and with `dir`
// "out" it gives out/run.SSM.spc. The source folder is not carried into `dir`, so files of the
// same name from two folders share one target.
std::filesystem::path ConvertedName(const std::filesystem::path& input,
                                    const std::filesystem::path& dir, OutputFormat format) {
  const auto folder = dir.empty() ? input.parent_path() : dir;
  return folder / (input.filename().string() + FormatExtension(format));
}

// CLI11 keeps references to the fields of `o` and fills them during parsing, so `o` must outlive
// the parse. An option that is not given leaves the default of its field in place.
CLI::App* AddConvertCommand(CLI::App& app, ConvertOptions& o) {
  auto* cmd = app.add_subcommand(
      "convert",
      "Convert spectrum files to another format, one file or every such file of a folder: the "
      "program's text files (.SSM .ABS .TRM .IRR .REF .DRK .LIB .TS .icf .cal, KVDark<n>, "
      "KVRef<n>) and other programs' JCAMP-DX (.jdx .dx .jcm), SPC (.spc) and text tables "
      "(.csv .tsv .txt), whose X axis becomes nanometres. "
      "Formats: csv (comma-separated, header row, one row per point), spc (the SPC binary "
      "format the program exports: X array, one subfile), jcamp (JCAMP-DX 4.24, "
      "##XYDATA=(X++(Y..Y)) for equally spaced points, else ##PEAK TABLE=(XY..XY), which "
      "common JCAMP-DX readers load; ##XYPOINTS=(XY..XY) on request), ssm (the program's "
      "text layout, .SSM/.ABS/.TRM by the values: other programs' spectra are resampled onto "
      "at most 2051 evenly spaced points, and the command says so). CSV and "
      "JCAMP-DX are provided for other spectroscopy tools; numbers are always written with a "
      "decimal point. Each output is named after its input plus .csv, .spc, .jdx or .SSM; a "
      "file holding several spectra writes NAME-1.EXT, NAME-2.EXT and so on.");
  cmd->add_option("inputs", o.inputs, "Spectrum files or folders")->required();
  cmd->add_option("--to", o.to, "Output format: csv, spc, jcamp or ssm")
      ->check([](const std::string& s) {
        // CLI11 takes an empty string from a check as "valid" and any other text as the error to
        // show.
        return ParseFormat(s) ? "" : "expected csv, spc, jcamp or ssm";
      });
  cmd->add_option("-o,--output", o.output,
                  "Output file (one input file) or folder (default: beside each input)");
  cmd->add_option("--jcamp-form", o.jcampForm,
                  "JCAMP-DX data form: auto (XYDATA when the X values are equally spaced, "
                  "else PEAK TABLE), xydata, xypoints, peaktable")
      ->check(CLI::IsMember({"auto", "xydata", "xypoints", "peaktable"}, CLI::ignore_case));
  // The check refuses zero and negative numbers, so 0 in `excitation` still means that the option
  // was not given.
  cmd->add_option("--excitation", o.excitation,
                  "Excitation (laser) wavelength in nm of Raman spectra, whose Raman-shift axis "
                  "needs it to become wavelengths")
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--force", o.force, "Replace output files that already exist");
  cmd->add_flag("--json", o.json,
                "Print a JSON array on standard output, one object per converted file: "
                "\"input\", \"output\"");
  return cmd;
}

CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& o) {
  auto* cmd = app.add_subcommand(
      "info",
      "Describe spectrum files: for the program's files kind, channel, number of points, "
      "wavelength (or time) range and the radiometric unit code; for other programs' files "
      "(JCAMP-DX, SPC, text tables) the format and, per spectrum, title, points, range in nm "
      "and in the file's own X unit, and the quantity of the values.");
  cmd->add_option("inputs", o.inputs, "Spectrum files or folders")->required();
  cmd->add_option("--excitation", o.excitation,
                  "Excitation (laser) wavelength in nm of Raman spectra")
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--json", o.json,
                "Print a JSON array on standard output, one object per file: \"path\", "
                "\"kind\", \"channel\" (0 when not recorded), \"points\", \"first\", "
                "\"last\" (X range), \"x_unit\", \"values\", \"unit_code\"; for other "
                "programs' files \"path\", \"format\" and \"spectra\", each with \"title\", "
                "\"points\", \"first_nm\", \"last_nm\", \"x_unit\", \"first_source\", "
                "\"last_source\", \"quantity\", \"header\" (label and value pairs)");
  return cmd;
}

// Expands the inputs into one list first, then converts file by file. The whole list must exist
// before the first write, because each target is compared with it so that no input is overwritten.
// A failure in one file sets `failed` and the loop goes on with the next.
int RunConvert(const ConvertOptions& o, std::ostream& out, std::ostream& log) {
  // The fallback to Csv can be reached only by a caller that bypasses the check on --to.
  const auto format = ParseFormat(o.to).value_or(OutputFormat::Csv);
  const auto form = ParseJcampForm(o.jcampForm);
  bool failed = false;
  std::vector<std::filesystem::path> inputs;
  bool anyFolder = false;
  for (const auto& in : o.inputs) {
    std::error_code ec;
    // Remembered separately because a folder holding a single spectrum file also yields one input,
    // yet -o must then still mean a folder.
    anyFolder = anyFolder || std::filesystem::is_directory(in, ec);
    for (auto& p : Expand(in, log, failed)) inputs.push_back(std::move(p));
  }
  // An empty list has its own exit code, 2, even when it is empty because a named path does not
  // exist. Nothing is printed on `out` in this case, not even an empty JSON array.
  if (inputs.empty()) {
    log << "No spectrum files to convert.\n";
    return 2;
  }
  // -o names the file itself only for a single input file.
  const bool outputIsFile = !o.output.empty() && !anyFolder && inputs.size() == 1 &&
                            !std::filesystem::is_directory(o.output);
  if (!o.output.empty() && !outputIsFile) {
    std::error_code ec;
    std::filesystem::create_directories(o.output, ec);
  }
  files::ForeignReadOptions readOptions;
  // Left unset at 0, so that the reader can tell "not given" from a real wavelength.
  if (o.excitation > 0) readOptions.excitationNm = o.excitation;
  nlohmann::json converted = nlohmann::json::array();
  // Writes one output unless it exists (without --force) or is an input; false when it was
  // not written.
  const auto write = [&](const std::filesystem::path& input, const std::filesystem::path& target,
                         const std::string& bytes, nlohmann::json extra) {
    // `inputs` holds the expanded files, so a target is compared with the whole run's inputs and
    // not just with the file being converted.
    if (auto refusal = common::OutputRefusal(target, inputs, o.force); !refusal.empty()) {
      log << refusal << "\n";
      return false;
    }
    try {
      common::WriteFileAtomic(target, bytes);
    } catch (const std::exception& e) {
      log << input.string() << ": " << e.what() << "\n";
      return false;
    }
    // `extra` may already carry "spectrum" or "resampled_points". JSON objects are collected and
    // printed together at the end to form one array, while plain paths are printed as soon as each
    // file is written.
    if (o.json) {
      extra["input"] = input.string();
      extra["output"] = target.string();
      converted.push_back(std::move(extra));
    } else {
      out << target.string() << "\n";
    }
    return true;
  };
  for (const auto& input : inputs) {
    // Foreign files can hold several spectra and have their own reader, so they are finished
    // inside this branch; the code after it deals with the program's own text files.
    if (!IsProgramTextFile(input)) {
      const auto f = files::ReadForeignSpectra(input, readOptions);
      if (!f.ok()) {
        log << f.error << "\n";
        failed = true;
        continue;
      }
      const int count = static_cast<int>(f.spectra.size());
      // `k` counts from 1 because it is also the number shown to the user, in the "spectrum" key,
      // the log line and the file name.
      for (int k = 1; k <= count; ++k) {
        const auto& spectrum = f.spectra[static_cast<std::size_t>(k - 1)];
        const files::SpectrumData d = files::ToSpectrumData(spectrum);
        std::filesystem::path target;
        std::string bytes;
        nlohmann::json extra = nlohmann::json::object();
        if (count > 1) extra["spectrum"] = k;
        // ToProgramLayout throws for spectra that are too short or too narrow. Catching inside the
        // loop drops that one spectrum and still converts the others of the same file.
        try {
          if (format == OutputFormat::Ssm) {
            const auto layout = ToProgramLayout(d, spectrum.title);
            // ConvertedName cannot be used here, as the extension depends on the values: run.jdx
            // holding absorbance becomes run.jdx.ABS. A file named with -o keeps its name exactly
            // as given.
            target = outputIsFile ? std::filesystem::path(o.output)
                                  : (o.output.empty() ? input.parent_path()
                                                      : std::filesystem::path(o.output)) /
                                        (input.filename().string() + ProgramExtension(d));
            bytes = layout.text;
            // Resampling changes the points, so it is reported, and on `log` to keep `out` to
            // paths or JSON. The line comes before the write, so it also appears when the write is
            // then refused.
            log << input.string() << (count > 1 ? " spectrum " + std::to_string(k) : "")
                << ": resampled " << d.x.size() << " points onto " << layout.points
                << " points from " << common::FormatGeneral(layout.first) << " to "
                << common::FormatGeneral(layout.last) << " nm in steps of "
                << common::FormatGeneral(layout.step) << " nm (the program's text layout)\n";
            extra["resampled_points"] = layout.points;
          } else {
            target = outputIsFile ? std::filesystem::path(o.output)
                                  : ConvertedName(input, o.output, format);
            bytes = Encode(d, format, form, spectrum.title);
          }
        } catch (const std::exception& e) {
          log << input.string() << ": " << e.what() << "\n";
          failed = true;
          continue;
        }
        // The numbering applies to a file named with -o as well: out.csv for an input of three
        // spectra becomes out-1.csv, out-2.csv and out-3.csv.
        if (!write(input, NumberedName(target, k, count), bytes, std::move(extra))) failed = true;
      }
      continue;
    }
    // There is nothing to convert here, but it counts as a failure, so a folder of mixed files
    // converted to ssm returns 1 even if its foreign files succeed.
    if (format == OutputFormat::Ssm) {
      log << input.string() << ": already in the program's text format\n";
      failed = true;
      continue;
    }
    const auto target =
        outputIsFile ? std::filesystem::path(o.output) : ConvertedName(input, o.output, format);
    // Never over the file being converted (or another input), --force or not.
    if (auto refusal = common::OutputRefusal(target, inputs, o.force); !refusal.empty()) {
      log << refusal << "\n";
      failed = true;
      continue;
    }
    // Reading starts after the target has been accepted, so a refused file costs no parsing.
    // `write` repeats the refusal test just before it writes.
    const auto r = files::ReadSpectrumData(input);
    if (!r.data) {
      log << input.string() << ": " << r.error << "\n";
      failed = true;
      continue;
    }
    std::string bytes;
    try {
      bytes = Encode(*r.data, format, form, input.filename().string());
    } catch (const std::exception& e) {
      log << input.string() << ": " << e.what() << "\n";
      failed = true;
      continue;
    }
    if (!write(input, target, bytes, nlohmann::json::object())) failed = true;
  }
  // Printed even when some or all conversions failed, so `out` then still holds a valid array, if
  // need be an empty one.
  if (o.json) out << converted.dump(2) << "\n";
  return failed ? 1 : 0;
}

int RunInfo(const InfoOptions& o, std::ostream& out, std::ostream& log) {
  bool failed = false;
  nlohmann::json described = nlohmann::json::array();
  for (const auto& in : o.inputs) {
    const auto paths = Expand(in, log, failed);
    std::error_code ec;
    // Expand reports missing paths and listing errors itself, but a folder without recognised
    // files is no error to it. Without this test such a folder would give no output and exit code
    // 0.
    if (paths.empty() && std::filesystem::is_directory(in, ec)) {
      log << in << ": no spectrum files in this folder\n";
      failed = true;
    }
    for (const auto& path : paths) {
      if (!IsProgramTextFile(path)) {
        files::ForeignReadOptions readOptions;
        if (o.excitation > 0) readOptions.excitationNm = o.excitation;
        // Foreign files append to the same `described` array, so both sorts of file appear in the
        // order of the inputs.
        if (!DescribeForeign(path, readOptions, o.json, described, out, log)) failed = true;
        continue;
      }
      const auto r = files::ReadSpectrumData(path);
      if (!r.data) {
        log << path.string() << ": " << r.error << "\n";
        failed = true;
        continue;
      }
      const auto& d = *r.data;
      // The range is taken from the extremes and not from the ends, so it runs from low to high
      // whatever the order of the points. Dereferencing `lo` and `hi` needs at least one point.
      const auto [lo, hi] = std::minmax_element(d.x.begin(), d.x.end());
      // The X axis has no unit of its own in the data, so it follows from the kind: time series
      // count milliseconds, dark and reference memories count pixels, and the remaining kinds use
      // nanometres.
      const char* unit = d.kind == files::SpectrumKind::TimeSeries ? "ms"
                         : (d.kind == files::SpectrumKind::DarkMemory ||
                            d.kind == files::SpectrumKind::ReferenceMemory)
                             ? "pixel"
                             : "nm";
      if (o.json) {
        described.push_back({{"path", path.string()},
                             {"kind", files::KindName(d.kind)},
                             {"channel", d.channel},
                             {"points", d.x.size()},
                             {"first", *lo},
                             {"last", *hi},
                             {"x_unit", unit},
                             {"values", files::ValueUnit(d.kind, d.unitCode)},
                             {"unit_code", d.unitCode}});
        continue;
      }
      const std::string shownUnit =
          std::string(unit) == "pixel" ? " (pixels)" : std::string(" ") + unit;
      out << path.string() << "\n";
      out << "  kind: " << files::KindName(d.kind) << "\n";
      // Channel 0 stands for "not recorded" and is put into words here; the JSON form keeps the 0.
      out << "  channel: " << (d.channel ? std::to_string(d.channel) : "not recorded") << "\n";
      out << "  points: " << d.x.size() << "\n";
      out << "  range: " << common::FormatFixed(*lo, 1, 2) << " .. "
          << common::FormatFixed(*hi, 1, 2) << shownUnit << "\n";
      out << "  values: " << files::ValueUnit(d.kind, d.unitCode) << "\n";
      out << "  unit code: "
          << (d.unitCode ? std::to_string(d.unitCode) + " (" + files::UnitCodeName(d.unitCode) + ")"
                         : std::string("none"))
          << "\n";
    }
  }
  if (o.json) out << described.dump(2) << "\n";
  return failed ? 1 : 0;
}

}  // namespace veridan::cli
