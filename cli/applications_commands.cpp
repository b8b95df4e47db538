// The "concentration" and "lightmonitor" commands of veridan-cli.
#include "cli/applications_commands.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <ostream>

#include "common/install_dir.h"
#include "common/number_format.h"
#include "common/output_file.h"
#include "core/applications/chem/method.h"
#include "core/applications/common/point_lookup.h"
#include "core/applications/lightmon/monitor.h"
#include "core/files/spectrum_data.h"

namespace veridan::cli {

namespace fs = std::filesystem;
using common::FormatFixed;

namespace {

// Two commands work on spectra already saved to disk, each split into an Add function that binds
// options and a Run function that does the work. RunConcentration can first fit a line through
// calibration pairs and write it as a method file, then reads that file back to turn spectra into
// concentrations. RunLightMonitor evaluates one irradiance file in a solar or UV mode and prints
// its bands. Both print plain text on out and hand the same results to a CliPublishing object,
// whose Finish gives the exit code. Refusals go through Fail, which logs one line and returns 1.
int Fail(std::ostream& log, const std::string& command, const std::string& message) {
  log << "veridan-cli " << command << ": " << message << "\n";
  return 1;
}

}  // namespace

CLI::App* AddConcentrationCommand(CLI::App& app, ConcentrationOptions& o) {
  auto* c = app.add_subcommand(
      "concentration",
      "Concentration of saved spectra with a method (.MTD): C = (V - A)/B with V the value at "
      "the method's wavelength; or, with --fit, a method fitted from calibration pairs.");
  c->add_option("--method", o.method, "Method file (.MTD) to predict with, or to write with --fit")
      ->required();
  c->add_option("spectra", o.spectra, "Saved spectra (.ABS, .TRM, ...) to predict");
  // A vector option in CLI11 takes the arguments that follow it up to the next option, so spectra
  // to predict in the same call belong before --fit.
  c->add_option("--fit", o.fit,
                "Calibration pairs \"C,V\" (concentration, spectro value); writes the method");
  // The parser accepts 0 to 5000 here. The stricter limit of 190 applies to fitting alone, so
  // RunConcentration tests it: 150 parses but is refused together with --fit.
  c->add_option("--wavelength", o.wavelength,
                "Analysis wavelength in nm of a fitted method (required with --fit, above 190)")
      ->check(CLI::Range(0.0, 5000.0));
  c->add_flag("--force", o.force, "With --fit, replace a method file that already exists");
  AddMqttOptions(c, o.mqtt);
  return c;
}

// Fitting and predicting can run in one call. With pairs and no spectra it ends after writing the
// method; with both, prediction uses the values read back from the new file.
int RunConcentration(const ConcentrationOptions& o, std::ostream& out, std::ostream& log) {
  using namespace applications::chem;
  const std::string cmd = "concentration";
  if (!o.fit.empty()) {
    // Written as a negated comparison so that NaN is refused as well as the default 0.
    if (!(o.wavelength > 190)) return Fail(log, cmd, "--fit needs --wavelength above 190 nm");
    const std::vector<fs::path> inputs(o.spectra.begin(), o.spectra.end());
    // Checked before any fitting. The spectra are passed as inputs so the destination can be
    // judged against the files this call will read.
    if (auto refusal = common::OutputRefusal(o.method, inputs, o.force); !refusal.empty())
      return Fail(log, cmd, refusal);
    if (o.fit.size() > static_cast<std::size_t>(kMaxPoints)) {
      return Fail(log, cmd, "at most 50 calibration pairs");
    }
    Method m;
    for (std::size_t i = 0; i < o.fit.size(); ++i) {
      const auto comma = o.fit[i].find(',');
      const auto c =
          comma == std::string::npos ? std::nullopt : common::ParseFloat(o.fit[i].substr(0, comma));
      const auto v = comma == std::string::npos ? std::nullopt
                                                : common::ParseFloat(o.fit[i].substr(comma + 1));
      if (!c || !v) return Fail(log, cmd, "not a pair C,V: \"" + o.fit[i] + "\"");
      // The point arrays are used from index 1, so pair 0 goes to slot 1. "10,0.25" as the first
      // pair gives MethC[1] = 10 and MethV[1] = 0.25.
      m.MethC[i + 1] = static_cast<float>(*c);
      m.MethV[i + 1] = static_cast<float>(*v);
    }
    // The fit uses the count found here, which can differ from the number of pairs given; 0 means
    // that not even the first pair counts.
    const int n = CountPoints(m);
    if (n == 0)
      return Fail(log, cmd, "no calibration point counts (the first has C < 0 or C = V = 0)");
    const LineFit f = FitLine(m, n);
    m.MethA = f.A;
    m.MethB = f.B;
    m.MethR = f.R;
    m.MethCNT = n;
    m.MethWAVE = static_cast<float>(o.wavelength);
    m.MethNAME = MethodNameFromFile(o.method);
    try {
      WriteMethodFile(o.method, m, n, MethodSetup{});
    } catch (const std::exception& e) {
      return Fail(log, cmd, e.what());
    }
    out << "points " << n << "  A " << Fixed54(f.A) << "  B " << Fixed54(f.B) << "  R "
        << Fixed54(f.R) << "\n";
    m.MethNAME = MethodNameFromFile(o.method);
  }
  if (o.spectra.empty()) {
    if (o.fit.empty()) return Fail(log, cmd, "give spectra to predict or --fit pairs");
    return 0;
  }
  Method m;
  try {
    // The file is read even right after a fit, so a prediction uses exactly what a later call with
    // the same file would use.
    m = ReadMethodFile(o.method, nullptr);
  } catch (const std::exception& e) {
    return Fail(log, cmd, e.what());
  }
  // B is the divisor below. The negated test turns away zero, negative and NaN slopes alike.
  if (!(m.MethB > 0))
    return Fail(log, cmd, "the method has no positive slope B; it predicts nothing");
  CliPublishing mqtt(o.mqtt, common::ResolveInstallDir());
  // Stops at the first file that fails. Lines of earlier files are already printed by then, and
  // Finish is reached only when all files were predicted.
  for (const auto& file : o.spectra) {
    const auto r = files::ReadSpectrumData(file);
    if (!r.data) return Fail(log, cmd, file + ": " + r.error);
    const auto& d = *r.data;
    // Taking the smaller and larger end lets files with rising or falling wavelengths pass the
    // same coverage test.
    const float lo = std::min(d.x.front(), d.x.back()), hi = std::max(d.x.front(), d.x.back());
    if (m.MethWAVE < lo || m.MethWAVE > hi) {
      return Fail(log, cmd,
                  file + " does not cover the method's wavelength " +
                      FormatFixed(m.MethWAVE, 4, 1) + " nm");
    }
    const float v = static_cast<float>(applications::InterpolateAt(d.x, d.y, m.MethWAVE));
    // With A = 0.02, B = 0.1 and V = 0.52 this gives C = 5. A V below A would give a negative
    // concentration, which is reported as 0.
    float conc = (v - m.MethA) / m.MethB;
    if (conc < 0) conc = 0;
    out << file << "  V " << Fixed54(v) << "  C " << ConcentrationText(conc) << "\n";
    mqtt.Result(ConcentrationLogRecord(conc, m),
                fs::path(file).filename().string() + ": " + ConcentrationText(conc) + "%  " +
                    m.MethNAME + ".MTD",
                "ChemData.log", fs::path(file).filename().string());
  }
  return mqtt.Finish(0, cmd, log);
}

CLI::App* AddLightMonitorCommand(CLI::App& app, LightMonitorOptions& o) {
  auto* c = app.add_subcommand(
      "lightmonitor",
      "Solar spectral match (band values, shares, classes A-D) or UVa/UVb/UVc, ratio and "
      "erythema exposure time of a saved irradiance spectrum (.IRR, W/m2/nm).");
  // The flags write into o.mode during parsing, so o has to outlive the parser. At most one flag
  // is accepted, and with none the default "solar" of the struct stays.
  auto* g = c->add_option_group("mode", "Monitor mode");
  g->add_flag_callback(
      "--solar", [&o] { o.mode = "solar"; }, "Solar spectral match (default)");
  g->add_flag_callback(
      "--uv-usa", [&o] { o.mode = "uv-usa"; }, "UV bands, USA weighting");
  g->add_flag_callback(
      "--uv-europe", [&o] { o.mode = "uv-europe"; }, "UV bands, European (erythema) weighting");
  g->require_option(0, 1);
  c->add_flag("--effective", o.effective,
              "UV-Europe: effective (erythema-weighted) instead of absolute watts, with the "
              "weighted 5 nm segments");
  c->add_option("--uvc-from", o.uvcLower, "Lower UVc limit in nm: 200, 230 or 250")
      ->check(CLI::IsMember({200, 230, 250}));
  c->add_option("input", o.input, "Irradiance spectrum file (.IRR)")->required();
  AddMqttOptions(c, o.mqtt);
  return c;
}

int RunLightMonitor(const LightMonitorOptions& o, std::ostream& out, std::ostream& log) {
  using namespace applications::lightmon;
  const std::string cmd = "lightmonitor";
  const auto r = files::ReadSpectrumData(o.input);
  if (!r.data) return Fail(log, cmd, o.input + ": " + r.error);
  // Text other than the two UV names means Solar, so a new mode needs both a flag above and a case
  // here.
  const MonitorMode mode = o.mode == "uv-usa"      ? MonitorMode::UvUsa
                           : o.mode == "uv-europe" ? MonitorMode::UvEurope
                                                   : MonitorMode::Solar;
  // Tested here because the parser does not tie --effective to a mode. The file has been read by
  // now, so an unreadable file is reported first.
  if (o.effective && mode != MonitorMode::UvEurope) {
    return Fail(log, cmd, "--effective applies to --uv-europe only");
  }
  const auto e = EvaluateSpectrum(r.data->x, r.data->y, mode, o.effective, o.uvcLower);
  const auto& v = e.values;
  CliPublishing mqtt(o.mqtt, common::ResolveInstallDir());
  const std::string sample = fs::path(o.input).filename().string();
  const std::string unit = UnitText(false, false);
  const std::string now = publish::IsoTime(std::chrono::system_clock::now());
  if (mode == MonitorMode::Solar) {
    mqtt.Result(SolarLogRecord(v, unit),
                SolarRecord(now, applications::PadSampleId(sample), v, unit), "SolarData.log",
                sample);
  } else {
    mqtt.Result(UvLogRecord(v, e.settings, unit, e.segments),
                UvRecord(now, applications::PadSampleId(sample), v, e.settings, unit, e.segments),
                "UVData.log", sample);
  }
  out << "range " << e.start << "-" << e.end << " nm\n";
  // Only whether the warning is empty matters; the command prints its own wording.
  const std::string warning = RangeWarning(e.start, e.end);
  if (!warning.empty()) out << "note: some values (UVc/900nm+) are disabled by the range\n";
  if (mode == MonitorMode::Solar) {
    static const char* kBandNames[6] = {"400-500", "500-600", "600-700",
                                        "700-800", "800-900", "900-1100"};
    // pos starts its bands at index 1 while share and cls start at 0: band 0, 400-500 nm, is
    // pos[1], share[0] and cls[0]. kBandNames follows the same order and needs a name for each of
    // the kBands bands.
    for (int b = 0; b < kBands; ++b) {
      out << kBandNames[b] << " nm  " << FormatFixed(v.pos[b + 1], 9, 3) << "  share "
          << FormatFixed(v.share[b], 5, 1) << " %  ideal " << FormatFixed(kIdealShares[b], 4, 1)
          << " %  class " << ClassLetter(v.cls[b]) << "\n";
    }
    // An overall class of 4 or more is printed as D without asking ClassLetter; lower values go
    // through it like the bands.
    out << "total " << FormatFixed(v.pos[8], 9, 3) << "  class "
        << (v.overall >= 4 ? std::string("D") : std::string(1, ClassLetter(v.overall))) << "\n";
    return mqtt.Finish(0, cmd, log);
  }
  const bool europe = mode == MonitorMode::UvEurope;
  out << "UVa " << FormatFixed(v.pos[1], 9, 4) << "\n";
  out << "UVb " << FormatFixed(v.pos[2], 9, 4) << "\n";
  // A band that the range has disabled loses its whole line, so a reader of the output must go by
  // the labels and not by line position.
  if (e.settings.uvcEnabled) out << "UVc " << FormatFixed(v.pos[3], 9, 4) << "\n";
  out << "UVa/b " << FormatFixed(v.pos[4], 9, 3) << "\n";
  out << (europe ? "PWR<300nm " : "PWR-UVb ") << FormatFixed(v.pos[5], 9, 4) << "\n";
  if (e.settings.nirEnabled) out << "PowerVIR " << FormatFixed(v.pos[6], 9, 3) << "\n";
  // Two exposure times with different doses: each says which it is.
  out << "Te minutes (readout, 624 J/m2 weighted UV) " << FormatFixed(TeMinutes(v), 9, 2) << "\n";
  out << "UVa+b+c " << FormatFixed(v.pos[8], 9, 4) << "\n";
  if (o.effective) {
    out << "effective segment total 250-320 " << FormatFixed(e.segments.totalB, 9, 4) << "\n";
    out << "effective segment total 320-400 " << FormatFixed(e.segments.totalA, 9, 4) << "\n";
    out << "segment Te minutes (100 J/m2 effective) " << FormatFixed(e.segments.teMinutes, 9, 2)
        << "\n";
  }
  return mqtt.Finish(0, cmd, log);
}

}  // namespace veridan::cli
