// The "colour" command of veridan-cli.
#include "cli/colour.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "cli/acquire.h"
#include "common/atomic_file.h"
#include "common/install_dir.h"
#include "common/number_format.h"
#include "common/text.h"
#include "core/applications/colour/cielab.h"
#include "core/applications/colour/light.h"
#include "core/files/spectrum_data.h"
#include "core/platform/paths.h"

namespace veridan::cli {

namespace fs = std::filesystem;
using namespace applications::colour;

namespace {

using common::Lower;

// Linear interpolation between the file's points; 0 outside them, as the live lookup gives
// outside the detector.
class PointLookup {
 public:
  // Holds references and copies nothing, so the vectors have to outlive the lookup. In RunColour
  // they belong to the read result, which stays until the end.
  PointLookup(const std::vector<float>& x, const std::vector<float>& y) : x_(x), y_(y) {}
  // Finds the first point beyond nm and interpolates between it and the one before. With points
  // (400, 20) and (410, 30), nm = 404 finds j = 1 and i = 0 and gives 20 + 10 * 4 / 10 = 24.
  double operator()(double nm) const {
    if (x_.size() < 2) return 0;
    // A binary search needs the comparison that matches the data's order, so files with falling
    // wavelengths use the reversed one.
    const bool rising = x_.front() < x_.back();
    auto lo = rising ? std::upper_bound(x_.begin(), x_.end(), static_cast<float>(nm))
                     : std::upper_bound(x_.begin(), x_.end(), static_cast<float>(nm),
                                        [](float a, float b) { return a > b; });
    // The search returns begin for a value before the first point and end for one at or past the
    // last. The last point itself belongs to the file, so it is picked out and returns its own
    // value; the first point needs no such case because the search then stops at index 1.
    if (lo == x_.begin() || lo == x_.end()) {
      if (!x_.empty() && nm == x_.back()) return y_.back();
      return 0;
    }
    const std::size_t j = lo - x_.begin(), i = j - 1;
    const double span = x_[j] - x_[i];
    if (span == 0) return y_[i];
    return y_[i] + (y_[j] - y_[i]) * (nm - x_[i]) / span;
  }

 private:
  const std::vector<float>& x_;
  const std::vector<float>& y_;
};

// An explicit --tables wins, then the install folder, then the shipped data. KVCIELAB.DAT alone
// decides between the last two, so an install folder holding it is also used for the other tables.
fs::path TablesDir(const ColourOptions& o) {
  if (!o.tables.empty()) return o.tables;
  const auto install = common::ResolveInstallDir(o.installDir);
  // The error code keeps exists from throwing; a folder that cannot be examined counts as one
  // without the table.
  std::error_code ec;
  if (fs::exists(platform::ResolveFile(install, "KVCIELAB.DAT"), ec)) return install;
  return platform::ShippedDataDir();
}

// Only the presence of the file matters here. It makes RunColour skip the first table rows: 3 in
// the CIELAB table, 19 in the chromaticity table.
bool Kv400(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(platform::ResolveFile(dir, "KV400color.txt"), ec);
}

int Fail(std::ostream& log, const std::string& message) {
  log << "veridan-cli colour: " << message << "\n";
  return 1;
}

}  // namespace

// Returns a number from 1 up, with 0 for unknown, so users of the names array subtract 1. A number
// outside the range is not refused at once but goes on to the name search.
int ParseIlluminant(const std::string& text) {
  if (auto n = common::ParseInteger(text); n && *n >= 1 && *n <= kIlluminantCount) {
    return static_cast<int>(*n);
  }
  const std::string t = Lower(text);
  for (int i = 0; i < kIlluminantCount; ++i) {
    const std::string name = Lower(kIlluminantNames[i]);
    // Case is ignored and a leading "illum " in the table's name is optional, so such an entry
    // matches both in full and by its last part.
    if (t == name || (name.rfind("illum ", 0) == 0 && t == name.substr(6))) return i + 1;
  }
  return 0;
}

CLI::App* AddColourCommand(CLI::App& app, ColourOptions& o) {
  auto* c = app.add_subcommand(
      "colour",
      "Colour of a spectrum: X Y Z, x y, CIE L*a*b*, chroma, hue and colour difference of a "
      "transmission (or reflectance) spectrum in percent; X Y Z, x y, dominant wavelength, "
      "purity and correlated colour temperature of an irradiance spectrum in W/m2/nm.");
  // Not marked as required because --sim can stand in for it; RunColour checks that exactly one of
  // them is given.
  c->add_option("input", o.input,
                "Spectrum file (.TRM transmission/reflectance in %, .IRR irradiance); "
                "omit it with --sim");
  c->add_option("--kind", o.kind,
                "How to read the file: auto (by its name), transmission, irradiance")
      ->check(CLI::IsMember({"auto", "transmission", "irradiance"}));
  c->add_option("--sim", o.sim,
                "Measure live with this simulator scene instead of a file (dark, reference and "
                "sample are taken in transmission mode)");
  c->add_option("--sim-sample", o.sample,
                "Simulator sample to put in the light path for --sim (see sim/README.md)");
  c->add_option("--illuminant", o.illuminant,
                "CIELAB illuminant: 1..19 or a name (A, B, C, D50, D55, D65, D75, F1..F12)");
  c->add_option("--standard", o.standard,
                "Colour standard (.CCS) to compute the difference DE* against");
  c->add_option("--tables", o.tables,
                "Folder holding KVCIELAB.DAT, KVCIE.DAT and KVCCT.DAT (default: the install "
                "folder, else the shipped data)");
  c->add_option("--install-dir", o.installDir, "Install folder (default as the program finds it)");
  AddMqttOptions(c, o.mqtt);
  return c;
}

// A live measurement is first turned into a file, so both sources go through the same reader. The
// spectrum's kind then selects one of two separate paths: CIELAB for transmission, chromaticity
// and colour temperature for irradiance.
int RunColour(const ColourOptions& o, std::ostream& out, std::ostream& log) {
  const int illuminant = ParseIlluminant(o.illuminant);
  if (illuminant == 0) return Fail(log, "unknown illuminant \"" + o.illuminant + "\"");
  // The two tests are equal when both are empty or both are given, and either case is refused.
  if (o.input.empty() == o.sim.empty()) return Fail(log, "give either a spectrum file or --sim");

  fs::path input = o.input;
  fs::path tempDir;
  if (!o.sim.empty()) {
    // A live measurement: the acquire command's sequence into a temporary transmission file.
    tempDir = fs::temp_directory_path() / ("veridan-colour-" + std::to_string(::getpid()));
    // The process id in the folder name keeps runs at the same time apart.
    fs::create_directories(tempDir);
    // Has to be set before RunAcquire starts the simulator. Without --sim-sample, a value already
    // in the environment stays in force.
    if (!o.sample.empty()) ::setenv("KVD_SIM_SAMPLE", o.sample.c_str(), 1);
    AcquireOptions a;
    a.installDir = o.installDir;
    a.simScene = o.sim;
    a.captureDark = true;
    a.captureReference = true;
    a.sampleIn = true;
    a.mode = "transmission";
    a.scans = 1;
    a.output = (tempDir / "live.TRM").string();
    a.clock = o.clock;
    // Takes what acquire prints, so that out carries the colour result alone. Its messages still
    // reach log.
    std::ostringstream quiet;
    if (RunAcquire(a, quiet, log) != 0) {
      fs::remove_all(tempDir);
      return Fail(log, "the live acquisition failed");
    }
    input = a.output;
  }
  const std::string sampleName = o.sim.empty() ? fs::path(o.input).filename().string() : "live";
  const auto read = files::ReadSpectrumData(input);
  // The spectrum is in memory by now. Removing the folder before the first check means that none
  // of the later error returns has to clean up.
  if (!tempDir.empty()) fs::remove_all(tempDir);
  if (!read.data) return Fail(log, read.error);
  const auto& data = *read.data;
  // Stays false for --kind transmission without a look at the file's own kind; a forced kind
  // overrides what the reader found. Only auto can refuse a file for its kind.
  bool irradiance = false;
  if (o.kind == "irradiance") {
    irradiance = true;
  } else if (o.kind == "auto") {
    if (data.kind == files::SpectrumKind::Irradiance) {
      irradiance = true;
    } else if (data.kind != files::SpectrumKind::Transmission) {
      return Fail(log, input.string() +
                           " is neither a transmission nor an irradiance spectrum; use --kind");
    }
  }
  const PointLookup lookup(data.x, data.y);
  const fs::path tables = TablesDir(o);
  std::string error;
  using common::FormatFixed;

  if (!irradiance) {
    ColorimetryTable table;
    const auto status = ReadColorimetryTable(platform::ResolveFile(tables, "KVCIELAB.DAT"),
                                             illuminant, table, error);
    if (status == TableStatus::Missing) return Fail(log, "Problem opening KVCIELAB.DAT");
    // A zero in either of the first two wavelengths counts as an unusable table even if reading
    // reported Ok.
    if (status != TableStatus::Ok || table.wavelength[0] == 0 || table.wavelength[1] == 0) {
      return Fail(log, "KVCIELAB.DAT problem" + (error.empty() ? "" : ": " + error));
    }
    std::optional<float> de;
    // The same start row has to go to SampleReflectance and ComputeCielab, since both work on the
    // rows of one table.
    const int start = Kv400(tables) ? 3 : 0;
    const auto tiles = ReadTileCorrection(platform::ResolveFile(tables, "FieldTile.DAT"),
                                          platform::ResolveFile(tables, "NistTile.DAT"));
    const auto R = SampleReflectance(
        table, start, [&lookup](double nm) { return static_cast<float>(lookup(nm)); }, tiles);
    const auto r = ComputeCielab(table, start, R);
    if (!o.standard.empty()) {
      std::optional<StandardValues> v;
      try {
        v = ParseStandardLine(common::ReadWholeFile(o.standard, 1u << 20));
      } catch (const std::exception& e) {
        return Fail(log, e.what());
      }
      // The illuminant number also shows whether the file is a CIELAB standard: a line that parses
      // but has a number outside 1..kIlluminantCount is refused.
      if (!v || v->illuminantIndex < 1 || v->illuminantIndex > kIlluminantCount) {
        return Fail(log, "not a CIELAB standard file: " + o.standard);
      }
      // Without --standard, de stays empty and the DE* line is left out.
      de = DeltaE(r, v->L, v->a, v->b);
    }
    out << CielabResultText(r, de) << "\n";
    out << "illuminant " << kIlluminantNames[illuminant - 1] << "\n";
    out << "X " << FormatFixed(r.X, 1, 4) << "  Y " << FormatFixed(r.Y, 1, 4) << "  Z "
        << FormatFixed(r.Z, 1, 4) << "\n";
    out << "x " << FormatFixed(r.x, 1, 5) << "  y " << FormatFixed(r.y, 1, 5) << "\n";
    out << "L* " << FormatFixed(r.L, 1, 3) << "  a* " << FormatFixed(r.a, 1, 3) << "  b* "
        << FormatFixed(r.b, 1, 3) << "\n";
    out << "C* " << FormatFixed(r.C, 1, 3) << "  h " << FormatFixed(r.h, 1, 3) << "\n";
    if (de) out << "DE* " << FormatFixed(*de, 1, 3) << "\n";
    CliPublishing mqtt(o.mqtt, common::ResolveInstallDir(o.installDir));
    mqtt.Result(CielabLogRecord(r, de, kIlluminantNames[illuminant - 1], o.standard),
                CielabResultText(r, de), "ColorData.log", sampleName);
    return mqtt.Finish(0, "colour", log);
  }

  ChromaTable chroma;
  const auto status = ReadChromaTable(platform::ResolveFile(tables, "KVCIE.DAT"), chroma, error);
  if (status == TableStatus::Missing) return Fail(log, "Problem opening KVCIE.DAT");
  if (status != TableStatus::Ok || chroma.wavelength[0] == 0 || chroma.wavelength[1] == 0) {
    return Fail(log, "KVCIE.DAT problem" + (error.empty() ? "" : ": " + error));
  }
  CctTable cct;
  // Colour temperature is an extra: if its table cannot be read, the command goes on with a null
  // table and says so in the output.
  const bool cctOk =
      ReadCctTable(platform::ResolveFile(tables, "KVCCT.DAT"), cct, error) == TableStatus::Ok;
  const int start = Kv400(tables) ? 19 : 0;
  const auto valueAt = [&lookup](double nm) { return lookup(nm); };
  double total = 0;
  // A plain sum over the table's wavelengths, not multiplied by a step. Wavelengths outside the
  // file add 0, because the lookup returns 0 there.
  for (int i = start; i < kChromaRows; ++i) total += valueAt(chroma.wavelength[i]);
  const auto dominantRows = BuildDominantTable(chroma, start);
  const auto c = EvaluateLightColour(chroma, start, total, valueAt, &dominantRows,
                                     cctOk ? &cct : nullptr, 0.0f);
  // NaN or infinity in the file carries through the sums into x and y. Stopping here keeps such
  // values out of both the printed result and the published record.
  if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
    return Fail(log, "the spectrum holds values that are not numbers");
  }
  LightResultInputs in;
  in.x = c.x;
  in.y = c.y;
  in.X = c.xyz.X;
  in.Y = c.xyz.Y;
  in.Z = c.xyz.Z;
  in.total = total;
  in.dominant = c.dominant;
  in.purity = c.purity;
  in.noSignal = !c.chromaticity;
  // Left unset when no temperature was found, so the result text and the log record can tell that
  // from a number.
  if (c.cct) {
    in.cct = *c.cct;
    in.duv = c.duv;
  }
  out << LightResultText(in) << "\n";
  out << "X " << FormatFixed(c.xyz.X, 1, 6) << "  Y " << FormatFixed(c.xyz.Y, 1, 6) << "  Z "
      << FormatFixed(c.xyz.Z, 1, 6) << "\n";
  out << "x " << FormatFixed(c.x, 1, 5) << "  y " << FormatFixed(c.y, 1, 5) << "\n";
  if (c.chromaticity) {
    out << "dominant wavelength " << FormatFixed(c.dominant, 1, 1) << " nm  purity "
        << FormatFixed(c.purity, 1, 1) << " %\n";
  } else {
    out << "no colour: the signal is at the noise level\n";
  }
  // The missing table is tested first, since without it the other two cases say nothing about the
  // light. With a table, a Duv without a defined temperature is explained by the limit; if there
  // is no Duv either, no line is printed.
  if (!cctOk) {
    out << "CCT not available (KVCCT.DAT missing or unreadable)\n";
  } else if (c.CctDefined()) {
    out << "CCT " << *c.cct << " K  Duv " << SignedDuv(*c.duv) << "\n";
  } else if (c.duv) {
    out << "CCT not defined (|Duv| above " << FormatFixed(kDuvLimit, 1, 2) << ")  Duv "
        << SignedDuv(*c.duv) << "\n";
  }
  // Publishing comes after the printed result, and Finish supplies the exit code.
  CliPublishing mqtt(o.mqtt, common::ResolveInstallDir(o.installDir));
  mqtt.Result(LightLogRecord(in), LightResultText(in), "LightData.log", sampleName);
  return mqtt.Finish(0, "colour", log);
}

}  // namespace veridan::cli
