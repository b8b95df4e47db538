// Peak list, LIBS identification and library search on spectrum files.
#include "cli/spectral.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "common/install_dir.h"
#include "common/number_format.h"
#include "core/applications/library_search/library_cache.h"
#include "core/applications/library_search/library_search_app.h"
#include "core/applications/libs/identify.h"
#include "core/applications/libs/libs_app.h"
#include "core/files/spectrum_data.h"
#include "core/peaks/peak_search.h"
#include "core/platform/paths.h"

namespace veridan::cli {

namespace fs = std::filesystem;

namespace {

// Reads a spectrum and logs the reason when it cannot be used. A returned spectrum has at least 5
// points and as many wavelengths as values, which the callers rely on when they index the last
// point or the last two without testing again.
std::optional<files::SpectrumData> Load(const std::string& path, std::ostream& log) {
  const auto read = files::ReadSpectrumData(path);
  if (!read.data) {
    log << path << ": " << read.error << "\n";
    return std::nullopt;
  }
  if (read.data->y.size() < 5 || read.data->x.size() != read.data->y.size()) {
    log << path << ": too few points\n";
    return std::nullopt;
  }
  return read.data;
}

std::string F(double v, int w, int d) {
  return common::FormatFixed(v, w, d);
}

}  // namespace

// Range(0.0, 1.0) accepts both ends, so a threshold of exactly 0 or 1 reaches ListPeaks.
CLI::App* AddPeaksCommand(CLI::App& app, PeaksOptions& o) {
  auto* cmd = app.add_subcommand(
      "peaks",
      "List the peaks of a spectrum file: wavelength, centroid, FWHM, area above the "
      "baseline and the baseline level, as the peak tool measures them.");
  cmd->add_option("spectrum", o.input, "Spectrum file")->required();
  cmd->add_option("--threshold", o.threshold,
                  "Peak threshold as a fraction of the value span (default 0.025)")
      ->check(CLI::Range(0.0, 1.0));
  return cmd;
}

CLI::App* AddLibsCommand(CLI::App& app, LibsOptions& o) {
  auto* cmd = app.add_subcommand(
      "libs",
      "Name the chemical elements whose emission lines match the peaks of a LIBS "
      "spectrum file.");
  // Not marked required, because --sim can supply the spectrum instead. RunLibs itself refuses an
  // empty input.
  cmd->add_option("spectrum", o.input, "Spectrum file (or --sim to capture one)");
  cmd->add_option("--db", o.db,
                  "Element database (default: KVSID.db or KVSID.dat of the install folder, else "
                  "the one shipped with the program)");
  cmd->add_option("--install-dir", o.installDir, "Install folder to take the database from");
  cmd->add_option("--tolerance", o.tolerance, "Match tolerance in nm (default 0.07)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--base-level", o.baseLevel,
                  "Peak threshold as a fraction of the spectrum maximum (default 0.10)")
      ->check(CLI::Range(0.0, 1.0));
  // The three flags that follow are off by default. The first two are negative and are inverted
  // when RunLibs fills ReportOptions, so without flags both Plural and Closest are on.
  cmd->add_flag("--no-plural", o.noPlural, "Also report elements matched at a single peak");
  cmd->add_flag("--no-closest", o.noClosest,
                "Keep every element within tolerance of a peak, not only the closest");
  cmd->add_flag("--by-height", o.byHeight, "Report sorted by peak height instead of wavelength");
  AddMqttOptions(cmd, o.mqtt);
  return cmd;
}

CLI::App* AddSearchCommand(CLI::App& app, SearchOptions& o) {
  auto* cmd = app.add_subcommand(
      "search",
      "Rank the .LIB entries of a library folder by their match with a spectrum file "
      "(squared correlation of gap derivatives).");
  cmd->add_option("spectrum", o.input, "Spectrum file")->required();
  cmd->add_option("--library", o.library, "Library folder holding .LIB files")->required();
  cmd->add_option("--gap", o.gap, "Derivative gap 2..15 (default 14)")->check(CLI::Range(2, 15));
  cmd->add_option("--level", o.level, "Hit level between 0 and 1 (default 0.5)")
      ->check(CLI::Range(0.0, 1.0));
  cmd->add_flag("--no-cache", o.noCache,
                "Transform every entry afresh instead of using the library's cache");
  AddMqttOptions(cmd, o.mqtt);
  return cmd;
}

// Prints one row per peak under a fixed heading and then the count. A spectrum without peaks is no
// failure: it gives the heading, "0 peaks" and code 0.
int RunPeaks(const PeaksOptions& o, std::ostream& out, std::ostream& log) {
  const auto data = Load(o.input, log);
  if (!data) return 1;
  const auto list = peaks::ListPeaks(data->y, data->x, o.threshold);
  out << "pixel  peak_nm  centroid_nm  fwhm_nm  area  base\n";
  for (const auto& p : list) {
    // A dash marks what could not be measured, so that a zero is not taken for a result. The
    // centroid also needs a non-zero Area. The area column itself prints Psd.
    out << p.Pixel << "  " << F(p.PeakNm, 0, 2) << "  "
        << (p.Measured && p.Area != 0 ? F(p.Centroid, 0, 3) : std::string("-")) << "  "
        << (p.Measured ? F(p.FwhmNm, 0, 3) : std::string("-")) << "  "
        << (p.Measured ? F(p.Psd, 0, 3) : std::string("-")) << "  "
        << (p.Measured ? F(p.Base, 0, 3) : std::string("-")) << "\n";
  }
  out << list.size() << " peaks\n";
  return 0;
}

int RunLibs(const LibsOptions& o, std::ostream& out, std::ostream& log) {
  // The first match wins: the --db path, KVSID.db in the install folder, KVSID.dat there, then the
  // shipped KVSID.dat. A --db path is used as given, so a wrong one is reported and not replaced
  // by a default.
  fs::path dbPath = o.db;
  if (dbPath.empty()) {
    const fs::path install = common::ResolveInstallDir(o.installDir);
    if (fs::exists(install / "KVSID.db")) {
      dbPath = install / "KVSID.db";
    } else if (fs::exists(install / "KVSID.dat")) {
      dbPath = install / "KVSID.dat";
    } else {
      // The installed program's own data, not the source tree it was built from.
      dbPath = platform::ShippedDataDir() / "KVSID.dat";
    }
  }
  // The database is read before the input is looked at, so when both are bad the message is about
  // the database.
  const auto db = applications::libs::ReadElementDatabase(dbPath);
  if (!db.Table) {
    log << dbPath.string() << ": " << db.Error << "\n";
    return 1;
  }
  if (o.input.empty()) {
    log << "veridan-cli: libs needs a spectrum file (or --sim SCENE)\n";
    return 1;
  }
  const auto data = Load(o.input, log);
  if (!data) return 1;
  // The walk works on whole detector rows; shorter files repeat their last point.
  std::vector<float> y(kSpectrumLength), x(kSpectrumLength);
  const std::size_t n = data->y.size();
  // Fits the file to kSpectrumLength points. With n = 2000, point 2000 takes the value of point
  // 1999 and lies one step beyond its wavelength, and point 2001 lies two steps beyond. The flat
  // tail adds no peak of its own, and the wavelengths keep running on at the file's last spacing.
  // Points of a longer file beyond kSpectrumLength are dropped.
  for (std::size_t p = 0; p < kSpectrumLength; ++p) {
    y[p] = data->y[std::min(p, n - 1)];
    const double step = n > 1 ? data->x[n - 1] - data->x[n - 2] : 1.0;
    // p - n + 1 is unsigned and is only evaluated when p is at least n, so it starts at 1 and
    // cannot wrap.
    x[p] = p < n ? data->x[p] : static_cast<float>(data->x[n - 1] + step * (p - n + 1));
  }
  applications::libs::ReportOptions opt;
  opt.Tolerance = o.tolerance;
  opt.Plural = !o.noPlural;
  opt.Closest = !o.noClosest;
  opt.SortHeight = o.byHeight;
  const applications::libs::ChannelData ch{y, x};
  // The file is passed as a single channel. The upper wavelength comes from the file's own last
  // point and not from the extended row: a file ending at 900 nm gives 901.
  const auto id = applications::libs::Identify(*db.Table, std::span(&ch, 1), 0,
                                               data->x[n - 1] + 1.0, o.baseLevel, opt);
  if (!id.Warning.empty()) log << "warning: " << id.Warning << "\n";
  std::string text = id.ResultText;
  // ResultText separates its lines with carriage returns. Only this copy is changed for the
  // terminal; the published text below keeps them.
  std::replace(text.begin(), text.end(), '\r', '\n');
  out << "Identified " << id.Reported << " total elements:\n" << text;
  CliPublishing mqtt(o.mqtt, common::ResolveInstallDir(o.installDir));
  // The record takes the base level in percent, so the default fraction 0.10 is passed as 10.
  mqtt.Result(applications::libs::LibsLogRecord(*db.Table, id, o.tolerance, o.baseLevel * 100),
              std::to_string(id.Reported) + " elements\r" + id.ResultText, "SpecIData.log",
              fs::path(o.input).filename().string());
  return mqtt.Finish(0, "libs", log);
}

// Ranks the library against one spectrum. Unreadable entries are logged and skipped, and a search
// without hits still succeeds; a missing folder or an unusable spectrum returns 1 before any
// scoring.
int RunSearch(const SearchOptions& o, std::ostream& out, std::ostream& log) {
  std::error_code ec;
  if (!fs::is_directory(o.library, ec)) {
    log << o.library << ": no such library folder\n";
    return 1;
  }
  const auto data = Load(o.input, log);
  if (!data) return 1;
  Spectrum s{};
  for (int p = 0; p < kSpectrumLength; ++p) {
    // A short file is filled up by repeating its last value, and a long one is cut at
    // kSpectrumLength. The template argument is needed because p is an int and the size is not.
    s[p] = data->y[std::min<std::size_t>(p, data->y.size() - 1)];
  }
  namespace ls = applications::library_search;
  const ls::ComparisonRange range;
  ls::LibraryIndex index(!o.noCache);
  // The sample is transformed with the same gap and range that are passed for the entries.
  // Different ones would correlate derivatives that cannot be compared.
  const auto scores = index.Score(o.library, ls::Transform(s, o.gap, range), o.gap, range);
  for (const auto& u : scores.Unreadable) log << "skipped " << u << "\n";
  const auto result = ls::SelectHits(scores.Scores, static_cast<float>(o.level));
  // The level shown is the last entry of LevelsTried and not o.level, so the line names the level
  // the hits belong to. It is printed with one decimal.
  out << "searched " << result.Searched << ", hits " << result.HitCount << " at level "
      << F(result.LevelsTried.back(), 0, 1) << "\n";
  if (result.Ranked.empty()) out << "No matches found in Library\n";
  std::string text = result.ResultText;
  std::replace(text.begin(), text.end(), '\r', '\n');
  out << text;
  // This command has no --install-dir option, so the install folder is resolved without an
  // argument.
  CliPublishing mqtt(o.mqtt, common::ResolveInstallDir());
  mqtt.Result(
      ls::SearchLogRecord(result.HitCount, result.Ranked, o.library),
      std::to_string(result.HitCount) + " " + o.library + " LIB hits\r\r" + result.ResultText,
      "SpecIData.log", fs::path(o.input).filename().string());
  return mqtt.Finish(0, "search", log);
}

}  // namespace veridan::cli
