// The "acquire" command: start-up, optional dark and reference, N scans in a mode, file, exit.
#include "cli/acquire.h"

#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <iostream>

#include "cli/convert.h"
#include "core/devicelib/kvdll_device_api.h"
#include "common/atomic_file.h"
#include "common/install_dir.h"
#include "common/number_format.h"
#include "core/acquisition/capture.h"
#include "core/acquisition/scan_cycle.h"
#include "core/acquisition/startup.h"
#include "core/files/spectrum_file.h"
#include "core/platform/unattended_dialogs.h"
#include "core/platform/paths.h"
#include "core/radiometry/radiometry.h"
#include "core/state/measurement_mode.h"
#include "sim/simulator.h"

namespace veridan::cli {

namespace {

// Headless dialogs: every message goes to the log; questions take the answer that lets the
// command go on (Yes, Retry, OK, else the first offered); input boxes take their default.
class ConsoleDialogs : public platform::UnattendedDialogs {
 public:
  explicit ConsoleDialogs(std::ostream& log) : log_(log) {}
  platform::DialogResult Message(platform::MessageKind kind, const std::string&,
                                 const std::string& text, platform::Buttons buttons) override {
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    log_ << platform::ToString(kind) << ": " << shown << "\n";
    return GoOnAnswer(buttons);
  }
  std::optional<std::string> Input(const std::string& caption, const std::string&,
                                   const std::string& defaultText) override {
    log_ << caption << ": " << defaultText << "\n";
    return defaultText;
  }
  std::optional<std::filesystem::path> SaveFile(const std::string&,
                                                const std::filesystem::path& suggested,
                                                const std::string&) override {
    return suggested;
  }

 private:
  std::ostream& log_;
};

using HeadlessProgram = acquisition::NullProgramHost;

// Runs timer ticks until `done` holds; false on shutdown or when the time runs out.
template <typename Done>
bool RunTicks(acquisition::Acquisition& acq, std::chrono::steady_clock::time_point deadline,
              Done done) {
  while (!done()) {
    if (acq.st.ShuttingDown || std::chrono::steady_clock::now() > deadline) return false;
    acquisition::DoScan(acq);
    if (!done()) acq.ctx.clock.Wait(2);
  }
  return true;
}

bool ProcessScans(acquisition::Acquisition& acq, int count,
                  std::chrono::steady_clock::time_point deadline) {
  const int target = acq.st.ScanCount + count;
  return RunTicks(acq, deadline, [&] { return acq.st.ScanCount >= target; });
}

}  // namespace

std::optional<int> ParseMode(const std::string& text) {
  static const char* const kNames[] = {"scope", "absorbance", "transmission", "reference",
                                       "radiometric"};
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 5; ++i) {
    if (lower == kNames[i]) return i + 1;
  }
  if (auto v = common::ParseInteger(text); v && *v >= 1 && *v <= 5) return static_cast<int>(*v);
  return std::nullopt;
}

std::optional<Grid> ParseGrid(const std::string& text) {
  std::string parts[3];
  int n = 0;
  for (char c : text) {
    if (c == ',') {
      if (++n > 2) return std::nullopt;
    } else {
      parts[n] += c;
    }
  }
  if (n != 2) return std::nullopt;
  auto a = common::ParseFloat(parts[0]), b = common::ParseFloat(parts[1]),
       c = common::ParseFloat(parts[2]);
  if (!a || !b || !c || !(*b > 0) || !(*a < *c)) return std::nullopt;
  return Grid{static_cast<float>(*a), static_cast<float>(*b), static_cast<float>(*c)};
}

std::string DefaultOutputName(int mode) {
  switch (mode) {
    case 2:
      return "veridan.ABS";
    case 3:
      return "veridan.TRM";
    case 5:
      return "veridan.IRR";
    default:
      return "veridan.SSM";
  }
}

std::string DefaultOutputName(int mode, const std::string& format) {
  const auto f = ParseFormat(format).value_or(OutputFormat::Ssm);
  if (f == OutputFormat::Ssm) return DefaultOutputName(mode);
  return std::string("veridan") + FormatExtension(f);
}

std::filesystem::path ChannelFileName(const std::filesystem::path& path, int channel) {
  const std::string name = path.filename().string();
  const std::string tag = "-c" + std::to_string(channel);
  const auto dot = name.find('.');
  const std::string renamed =
      dot == std::string::npos ? name + tag : name.substr(0, dot) + tag + name.substr(dot);
  return path.parent_path() / renamed;
}

CLI::App* AddAcquireCommand(CLI::App& app, AcquireOptions& o) {
  auto* cmd = app.add_subcommand(
      "acquire",
      "Acquire spectra with the device library (hardware, or a simulator) through the same "
      "start-up, scan cycle and processing as the program, and save the result as a spectrum "
      "file. Settings come from kv.ini in the install folder; the run saves them back, with "
      "the dark and reference memory, as the program does at exit.");
  cmd->add_option("--install-dir", o.installDir,
                  "Install folder holding kv.ini and the dark/reference memory (default: "
                  "$VERIDAN_HOME, else $XDG_DATA_HOME/veridan)");
  cmd->add_option("--sim", o.simScene,
                  "Use the simulated spectrometer with this light source: pattern, halogen, "
                  "led or hgar")
      ->check(CLI::IsMember({"pattern", "halogen", "led", "hgar"}));
  cmd->add_option("--sim-devices", o.simDevices, "Number of simulated spectrometers (1..8)")
      ->check(CLI::Range(1, 8));
  cmd->add_flag("!--sim-no-noise", o.simNoise, "Simulate without shot and read noise");
  cmd->add_option("--light", o.light,
                  "Simulator: light source on or off while measuring (on|off; default on)")
      ->transform(CLI::Transformer(std::map<std::string, std::string>{{"on", "1"}, {"off", "0"}}));
  cmd->add_option("--sample", o.sampleIn,
                  "Simulator: sample in or out of the light path while measuring (in|out; "
                  "default out)")
      ->transform(CLI::Transformer(std::map<std::string, std::string>{{"in", "1"}, {"out", "0"}}));
  cmd->add_option("--integration", o.integrationMs, "Detector integration time in ms")
      ->check(CLI::Range(1, 65500));
  cmd->add_option("--average", o.average, "Scans averaged by the library per spectrum")
      ->check(CLI::Range(1, 1000));
  cmd->add_option("--smoothing", o.boxcar, "Pixel boxcar smoothing level 0..4 (in the library)")
      ->check(CLI::Range(0, 4));
  cmd->add_option("--savgol", o.savGol, "Savitzky-Golay smoothing level 0..4")
      ->check(CLI::Range(0, 4));
  cmd->add_flag("--dark", o.captureDark,
                "Capture a dark spectrum first (the simulator's light is switched off for it; "
                "with hardware, close the light path before running)");
  cmd->add_flag("--reference", o.captureReference,
                "Capture a reference spectrum (the simulator's light on, sample out; with "
                "hardware, put the blank in place before running)");
  cmd->add_option("--mode", o.mode,
                  "Measurement mode: scope, absorbance, transmission, reference, radiometric "
                  "(or 1..5)")
      ->check([](const std::string& s) { return ParseMode(s) ? "" : "unknown mode " + s; });
  cmd->add_option("--scans", o.scans, "Processed scans to take before saving the last one")
      ->check(CLI::Range(1, 100000));
  cmd->add_option("--grid", o.grid,
                  "Write on the wavelength grid START,INC,END in nm instead of one line per "
                  "pixel")
      ->check([](const std::string& s) { return ParseGrid(s) ? "" : "expected START,INC,END"; });
  cmd->add_option("-o,--output", o.output,
                  "Spectrum file to write (default veridan.SSM/.ABS/.TRM/.IRR by mode); with "
                  "several channels one file per channel, named NAME-cN.EXT");
  cmd->add_option("--format", o.format,
                  "File format: ssm (the program's spectrum text format, default), csv, spc or "
                  "jcamp (JCAMP-DX 4.24); CSV and JCAMP-DX are for other spectroscopy tools")
      ->check([](const std::string& s) {
        return ParseFormat(s) ? "" : "expected ssm, csv, spc or jcamp";
      });
  cmd->add_option("--unit", o.unit,
                  "Radiometric mode: unit of the spectrum and of the integrated readout printed "
                  "after the file name: watt (W/m^2), uwatt (uW/cm^2), umol (PAR, with YPF and "
                  "PPE), lux or fc (footcandles). Needs KV<n>.icf from 'calibrate'.")
      ->check(CLI::IsMember({"watt", "uwatt", "umol", "lux", "fc"}));
  cmd->add_option("--timeout", o.timeoutS, "Give up after this many seconds")
      ->check(CLI::Range(1, 86400));
  return cmd;
}

int RunAcquire(const AcquireOptions& o, std::ostream& out, std::ostream& log) {
  const auto installDir = common::ResolveInstallDir(o.installDir);
  std::error_code ec;
  std::filesystem::create_directories(installDir, ec);
  // The library finds its settings the same way.
  ::setenv("VERIDAN_HOME", installDir.c_str(), 1);
  // Tables the radiometry reads (photopic.dat, KVRQE.dat) and the lamp data come with the
  // installation, as for the program.
  platform::SeedInstallFolder(installDir, platform::ShippedDataDir());
  if (!o.simScene.empty()) {
    ::setenv("KVD_SIM", o.simScene.c_str(), 1);
    ::setenv("KVD_SIM_DEVICES", std::to_string(o.simDevices).c_str(), 1);
    if (!o.simNoise) ::setenv("KVD_SIM_NOISE", "0", 1);
  }
  const int mode = ParseMode(o.mode).value_or(1);
  const auto grid = o.grid.empty() ? std::nullopt : ParseGrid(o.grid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeoutS);

  state::InstrumentState st;
  ConsoleDialogs dialogs(log);
  platform::SystemClock clock;
  devicelib::KvdllDeviceApi device(dialogs);
  state::Context ctx{st, dialogs, clock, installDir, &device, nullptr};
  HeadlessProgram program;
  radiometry::Radiometer radiometer;
  acquisition::AcquisitionPorts ports;
  ports.program = &program;
  ports.radiometry = &radiometer;
  acquisition::Acquisition acq(ctx, ports);
  radiometer.Attach(acq);

  acquisition::StartDevice(acq);
  if (st.ShuttingDown) return 3;
  if (o.integrationMs) {
    st.IntegrationMs = *o.integrationMs;
    for (int ch = 1; ch <= kMaxChannels; ++ch) st.ChannelIntegrationMs[ch] = *o.integrationMs;
  }
  if (o.average) st.ScansToAverage = *o.average;
  if (o.boxcar) st.BoxcarLevel = *o.boxcar;
  if (o.savGol) st.SavGolLevel = *o.savGol;
  acquisition::InitChannels(acq);
  if (st.ShuttingDown) return 3;
  if (!st.DeviceReady) {
    log << "No spectrometer found.\n";
    acquisition::ShutdownProgram(acq);
    return 2;
  }
  const bool simulated = sim::IsActive();
  const int perRound = st.Multigraph ? st.ChannelCount : 1;
  // After a change of the light a scan in flight may still hold the old light.
  const auto settle = [&] { return ProcessScans(acq, 3 * perRound, deadline); };
  const auto fail = [&](const char* what) {
    log << what << "\n";
    acquisition::ShutdownProgram(acq);
    return 3;
  };

  if (!settle()) return fail("The spectrometer delivered no scans.");
  if (o.captureDark) {
    if (simulated) {
      sim::SetLight(false);
      if (!settle()) return fail("No scans while taking the dark.");
    }
    acquisition::Dark1Click(acq);
    if (!RunTicks(acq, deadline, [&] { return !st.DarkCapturePending; })) {
      return fail("The dark capture did not finish.");
    }
  }
  if (o.captureReference) {
    if (simulated) {
      sim::SetLight(true);
      sim::SetSampleIn(false);
      if (!settle()) return fail("No scans while taking the reference.");
    }
    acquisition::Reference1Click(acq);
    if (!RunTicks(acq, deadline, [&] { return !st.ReferenceCapturePending; })) {
      return fail("The reference capture did not finish.");
    }
  }
  if (simulated) {
    sim::SetLight(o.light);
    sim::SetSampleIn(o.sampleIn);
    if (!settle()) return fail("No scans after setting up the simulator.");
  }
  state::SetMeasurementMode(ctx, mode);
  if (mode == state::ModeRadiometric) {
    if (o.unit == "uwatt") {
      radiometry::uWattspersquarecentimeter1Click(radiometer);
    } else if (o.unit == "umol") {
      radiometry::uMolesperMeter2perSec1Click(radiometer);
    } else if (o.unit == "lux") {
      radiometry::I1Click(radiometer);
    } else if (o.unit == "fc") {
      radiometry::Lumenperfoot2Footcandles1Click(radiometer);
    } else {
      radiometry::WattsperMeter21Click(radiometer);
    }
  }
  if (!ProcessScans(acq, o.scans * perRound, deadline)) return fail("Acquisition timed out.");
  if (mode == state::ModeRadiometric && st.MeasurementMode != state::ModeRadiometric) {
    return fail("No radiometric calibration: run 'veridan-cli calibrate' first.");
  }

  auto& fs = acq.files;
  fs.ExportEnabled = grid.has_value();
  if (grid) {
    for (auto& g : fs.Export) g = {grid->start, grid->increment, grid->end};
  }
  const std::filesystem::path output =
      o.output.empty() ? std::filesystem::path(DefaultOutputName(st.MeasurementMode, o.format))
                       : std::filesystem::path(o.output);
  const auto format = ParseFormat(o.format).value_or(OutputFormat::Ssm);
  const auto kind = st.MeasurementMode == state::ModeAbsorbance ? files::SpectrumKind::Absorbance
                    : st.MeasurementMode == state::ModeTransmission
                        ? files::SpectrumKind::Transmission
                    : st.MeasurementMode == state::ModeRadiometric ? files::SpectrumKind::Irradiance
                                                                   : files::SpectrumKind::Scope;
  const auto write = [&](const std::filesystem::path& path) {
    if (format == OutputFormat::Ssm) {
      files::WriteSpectrumFile(ctx, fs, path, &acq.fileHost());
    } else {
      const auto data = files::WorkSpectrumData(st, fs, st.CurrentChannel, kind);
      common::WriteFileAtomic(
          path, Encode(data, format, files::JcampForm::Auto, path.filename().string()));
    }
    out << path.string() << "\n";
  };
  try {
    if (st.MeasurementMode == state::ModeRadiometric) {
      // The integrated readout as the window shows it, then the photon values.
      if (const auto value = radiometry::ComputeReadout(st)) {
        std::string label = radiometry::ReadoutLabel(st);
        label.erase(label.find_last_not_of(' ') + 1);
        out << label << " " << common::FormatFixed(*value, 1, 4) << "\n";
        if (st.MmoleMode) {
          radiometry::PhotonWeights(ctx, radiometer.s);
          out << "YPF: " << common::FormatFixed(st.Radiometric.YpfValue, 1, 4)
              << "  PPE: " << common::FormatFixed(st.Radiometric.PpeValue, 1, 4) << "\n";
        }
      } else {
        out << "Readout: the spectrometer does not cover the range\n";
      }
    }
    if (st.Multigraph) {
      for (int n = 1; n <= st.ChannelCount; ++n) {
        st.CurrentChannel = n;
        *st.WorkSpectrum = *st.ChannelSpectra[n];
        write(ChannelFileName(output, n));
      }
    } else {
      write(output);
    }
  } catch (const std::exception& e) {
    log << e.what() << "\n";
    acquisition::ShutdownProgram(acq);
    return 3;
  }
  acquisition::ShutdownProgram(acq);
  return 0;
}

}  // namespace veridan::cli
