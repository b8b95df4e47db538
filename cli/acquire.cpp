// The "acquire" command: start-up, optional dark and reference, N scans in a mode, file, exit.
#include "cli/acquire.h"

#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "cli/acquire_rate.h"
#include "cli/acquire_server.h"
#include "cli/convert.h"
#include "cli/interrupt.h"
#include "cli/sim_options.h"
#include "cli/triggered_capture.h"
#include "common/atomic_file.h"
#include "common/device_library_settings.h"
#include "common/ini_file.h"
#include "common/install_dir.h"
#include "common/number_format.h"
#include "common/output_file.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/capture.h"
#include "core/acquisition/scan_cycle.h"
#include "core/acquisition/startup.h"
#include "core/episodic/capture.h"
#include "core/files/file_commands.h"
#include "core/files/spectrum_file.h"
#include "core/graph/graph.h"
#include "core/instrument/settings.h"
#include "core/platform/paths.h"
#include "core/platform/unattended_dialogs.h"
#include "core/radiometry/radiometry.h"
#include "core/session/session.h"
#include "core/state/measurement_mode.h"
#include "kvsim.h"

namespace veridan::cli {

namespace {

// Headless dialogs. Nobody is there to read a box: errors and warnings become one line each on
// the log; information and confirmations only with --verbose. Answers are the unattended ones
// (questions take the answer that lets the command go on, destructive ones the safe answer).
class ConsoleDialogs : public platform::UnattendedDialogs {
 public:
  // Keeps a reference to the log stream, which must outlive this object.
  ConsoleDialogs(std::ostream& log, bool verbose) : log_(log), verbose_(verbose) {}
  // The answer comes from the base class whether or not a line is printed, so --verbose changes
  // the log and never the course of the run. Errors and warnings are also stored in errors, where
  // RunAcquireSteps looks for failures that a step reports in no other way.
  platform::DialogResult Message(platform::MessageKind kind, const std::string& caption,
                                 const std::string& text, platform::Buttons buttons) override {
    const bool problem =
        kind == platform::MessageKind::Error || kind == platform::MessageKind::Warning;
    if (problem || verbose_) {
      const std::string line = OneLine(text);
      if (problem) errors.push_back(line);
      log_ << "veridan-cli: " << (problem ? "" : std::string(platform::ToString(kind)) + ": ")
           << line << "\n";
    }
    return UnattendedDialogs::Message(kind, caption, text, buttons);
  }
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText) override {
    if (verbose_) log_ << "veridan-cli: " << caption << ": " << defaultText << "\n";
    return UnattendedDialogs::Input(caption, prompt, defaultText);
  }
  // Accepts the suggested path without asking, so a step that would open a save dialog goes on
  // with its own default name.
  std::optional<std::filesystem::path> SaveFile(const std::string&,
                                                const std::filesystem::path& suggested,
                                                const std::string&) override {
    return suggested;
  }
  // Line breaks become spaces, runs of spaces shrink to one and trailing spaces go: "Disk
  // full.\r\n\r\nRetry?\n" becomes "Disk full. Retry?". A single leading space survives, because
  // the test for a repeated space needs a character already in out.
  static std::string OneLine(std::string text) {
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    std::string out;
    for (char c : text)
      if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // Grows by one for each error or warning and is never cleared. Callers take its size before a
  // step and compare it afterwards, so an earlier warning is not blamed on a later step.
  std::vector<std::string> errors;

 private:
  std::ostream& log_;
  bool verbose_;
};

// The file header names the status line the window would show.
class HeadlessFileHost : public files::FileHost {
 public:
  // The status line needs a graph state as well as the acquisition. There is no window to supply
  // one, so the host owns a default one; the acquisition is only referenced and must outlive the
  // host.
  explicit HeadlessFileHost(acquisition::Acquisition& acq) : acq_(acq) {}
  std::string StatusLineText() override {
    return graph::BuildStatusLine(graph::GatherStatusInputs(acq_, graph_));
  }

 private:
  acquisition::Acquisition& acq_;
  graph::GraphState graph_;
};

using HeadlessProgram = acquisition::NullProgramHost;

}  // namespace

// Modes 1 (scope) and 4 (reference) both take the default branch and share the .SSM name, as does
// a number outside 1 to 5.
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

// The mode decides the extension only for the ssm format. In the other formats every mode gets the
// same default name, so an absorbance run and a scope run saved as csv aim at the same file. A
// format text that does not parse counts as ssm.
std::string DefaultOutputName(int mode, const std::string& format) {
  const auto f = ParseFormat(format).value_or(OutputFormat::Ssm);
  if (f == OutputFormat::Ssm) return DefaultOutputName(mode);
  return std::string("veridan") + FormatExtension(f);
}

// RunAcquireSteps calls this twice for a channel, once to check that the target may be written and
// once to write it. Both must use the same rule, or the check would guard a different file.
std::filesystem::path ChannelFileName(const std::filesystem::path& path, int channel) {
  return files::MultigraphFileName(path, channel);
}

// CLI11 binds each option to a field of o by reference and fills it during parsing, so o must
// outlive the parse. The check lambdas return an empty string for a good value and the error text
// for a bad one, which ends the parse before RunAcquire is reached.
CLI::App* AddAcquireCommand(CLI::App& app, AcquireOptions& o) {
  auto* cmd = app.add_subcommand(
      "acquire",
      "Acquire spectra with the device library (hardware, or a simulator) through the same "
      "start-up, scan cycle and processing as the program, and save the result as a spectrum "
      "file. Settings come from kv.ini in the install folder and are left as they are unless "
      "--save-settings is given; captured dark and reference spectra are kept in the install "
      "folder as the program keeps them. Exit status: 0 done, 1 refused (bad settings, options "
      "or destination; nothing written), 2 no spectrometer, 3 the acquisition failed.");
  cmd->add_option("--install-dir", o.installDir,
                  "Install folder holding kv.ini and the dark/reference memory (default: "
                  "$VERIDAN_HOME, else $XDG_DATA_HOME/veridan)");
  cmd->add_option("--sim", o.simScene,
                  "Use the simulated spectrometer with this light source: pattern, halogen, "
                  "led, hgar, sun, uvlamp, raman, libs or libs:Fe,Cu,..., or mixture or "
                  "mixture:C1,C2,C3 (halogen with the three-band absorbing mixture as the "
                  "sample; sim/README.md)")
      ->check([](const std::string& s) {
        return kvsim_scene_known(s.c_str()) ? std::string() : "unknown simulator scene " + s;
      });
  cmd->add_option("--instrument", o.instrument,
                  "Simulate this instrument family for this run only, whatever kv.ini says: "
                  "usb, pb300 (parallel-port digitizer), ib300 (ISA card), fernline or micronir "
                  "(serial link). Needs a simulator (--sim, KVD_SIM or [Simulator] Scene); "
                  "nothing is written to kv.ini")
      ->check(CLI::IsMember({"usb", "pb300", "ib300", "fernline", "micronir"}));
  cmd->add_option("--sim-devices", o.simDevices, "Number of simulated spectrometers (1..8)")
      ->check(CLI::Range(1, 8));
  AddSimModelOption(*cmd, o.simModel);
  cmd->add_flag("--sim-no-noise", o.simNoNoise, "Simulate without shot and read noise");
  // The transformer rewrites "on" to "1" and "off" to "0" before CLI11 converts the text for
  // o.light. Text that is not in the map passes through unchanged, so 1 and 0 work too. --sample
  // does the same with in and out.
  cmd->add_option("--light", o.light,
                  "Simulator: light source on or off while measuring (on|off; default on)")
      ->transform(CLI::Transformer(std::map<std::string, std::string>{{"on", "1"}, {"off", "0"}}));
  cmd->add_option("--sample", o.sampleIn,
                  "Simulator: sample in or out of the light path while measuring (in|out; "
                  "default out)")
      ->transform(CLI::Transformer(std::map<std::string, std::string>{{"in", "1"}, {"out", "0"}}));
  // RunAcquireSteps applies the same limits to the Dsf values read from kv.ini, and the 1..1000 of
  // --average to ScansToAvg. Change the limits in both places, or a value refused here would be
  // accepted from the file.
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
                "hardware, put the blank in place before running). Absorbance and "
                "transmission need a reference, captured now or stored by an earlier run");
  cmd->add_option("--mode", o.mode,
                  "Measurement mode: scope, absorbance, transmission, reference, radiometric "
                  "(or 1..5); radiometric needs the channel's calibration")
      ->check([](const std::string& s) { return ParseMode(s) ? "" : "unknown mode " + s; });
  cmd->add_option("--scans", o.scans, "Processed scans to take before saving the last one")
      ->check(CLI::Range(1, 100000));
  cmd->add_option("--grid", o.grid,
                  "Write on the wavelength grid START,INC,END in nm instead of one line per "
                  "pixel; it must lie within the calibrated range (at most 2051 points). The "
                  "text and CSV/JCAMP-DX files end before END, SPC files include it")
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
  // Network spectrometer server.
  cmd->add_option("--trigger", o.trigger,
                  "none (default) or external: capture as the LIBS window does: a dark with the "
                  "light off, then the external trigger armed and one spectrum per trigger "
                  "pulse, the pulses' spectra accumulated into the saved one (one pulse unless "
                  "--fire)")
      ->check(CLI::IsMember({"none", "external"}));
  cmd->add_option("--fire", o.fire,
                  "With --trigger external and a simulator: fire the simulated laser (the "
                  "trigger pulse; in the libs scene the plasma flash) N times, each once the "
                  "spectrometer is armed")
      ->check(CLI::Range(1, 10000));
  cmd->add_option("--server", o.server,
                  "Take spectra from a network spectrometer server at HOST:PORT instead of the "
                  "device library (the program's client; --scans, --integration, --average, "
                  "--smoothing, --format, --grid, -o and --timeout apply; saved as a local "
                  "acquisition saves)");
  cmd->add_option("--timeout", o.timeoutS, "Give up after this many seconds")
      ->check(CLI::Range(1, 86400));
  cmd->add_flag("--save-settings", o.saveSettings,
                "Write the settings in force (including --integration, --average, "
                "--smoothing, --savgol) back to kv.ini at the end, as the program does at exit");
  cmd->add_flag("--force", o.force, "Replace output files that already exist");
  AddMqttOptions(cmd, o.mqtt, true);
  cmd->add_flag("--json", o.json,
                "Print a JSON object on standard output instead of the list of files: "
                "\"files\" (written paths), \"mode\", \"channels\", \"scans\"");
  // ---- Episodic capture ----
  cmd->add_option("--episodes", o.episodes,
                  "Capture this many episodes per channel into -o NAME (files NAME1, NAME2 ...; "
                  "default veridan.EP) instead of saving one spectrum; 33 or 129 read a burst "
                  "from the unit's on-board memory")
      ->check(CLI::Range(1, 100000000));
  cmd->add_option("--delay-ms", o.episodeDelayMs, "Pause between episodes in ms (with --episodes)")
      ->check(CLI::Range(0, 2000000000));
  // ---- end of episodic capture ----
  cmd->add_option("--rate", o.rateSeconds,
                  "Acquire continuously for this many seconds and print the spectra acquired "
                  "and processed per second per channel instead of saving a spectrum")
      ->check(CLI::Range(0.1, 3600.0));
  cmd->add_flag("-v,--verbose", o.verbose,
                "Also print the information and confirmation texts the program would show");
  return cmd;
}

// Why `path`'s folder cannot take a new file; empty when it can.
std::string DestinationProblem(const std::filesystem::path& path) {
  // Passing ec selects the overloads that do not throw, so a path that does not exist simply
  // counts as no folder.
  std::error_code ec;
  // A bare name such as veridan.SSM has no parent path; the file would land in the current folder,
  // so that is the one checked.
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (std::filesystem::is_directory(path, ec)) return path.string() + " is a folder";
  if (!std::filesystem::is_directory(dir, ec))
    return "the folder " + dir.string() + " does not exist";
  // Comes after the existence test, so a missing folder gets its own message and errno here tells
  // why an existing one cannot be written.
  if (::access(dir.c_str(), W_OK) != 0)
    return "cannot write " + path.string() + ": " + std::strerror(errno);
  return {};
}

// Writes what is in the work spectrum for st.CurrentChannel, so the caller must set both first.
// The ssm format goes through the program's own writer, the only user of host; kind and the grid's
// end rule matter only for the encoded formats. With a grid 400,1,700, SPC includes the point at
// 700 and CSV stops before it.
void WriteWorkSpectrum(state::Context& ctx, files::FileState& fs, files::FileHost* host,
                       OutputFormat format, files::SpectrumKind kind,
                       const std::filesystem::path& path) {
  auto& st = ctx.state;
  if (format == OutputFormat::Ssm) {
    files::WriteSpectrumFile(ctx, fs, path, host);
    return;
  }
  // The SPC rule includes the grid's end wavelength, as the program's SPC export does.
  const auto gridEnd =
      format == OutputFormat::Spc ? files::GridEnd::Inclusive : files::GridEnd::Exclusive;
  const auto data = files::WorkSpectrumData(st, fs, st.CurrentChannel, kind, gridEnd);
  common::WriteFileAtomic(path,
                          Encode(data, format, files::JcampForm::Auto, path.filename().string()));
}

namespace {

// An array holding nothing but zeros counts as no reference; one non-zero pixel is enough to count
// as stored. The channel is clamped to 1..kMaxChannels, so 0 looks at channel 1.
bool HasReference(const state::InstrumentState& st, int channel) {
  const auto& r = st.ReferenceSpectra[std::clamp(channel, 1, kMaxChannels)];
  return std::any_of(r.begin(), r.end(), [](float v) { return v != 0; });
}

}  // namespace

namespace {

// Runs in two phases. Until the session exists, a failure leaves through refuse, which logs one
// line and returns 1. From StartDevice on it leaves through stop, which also runs the program's
// shutdown and puts an interrupt ahead of the step's own error. A new early return has to use the
// one that fits its place.
int RunAcquireSteps(const AcquireOptions& o, std::ostream& out, std::ostream& log) {
  const auto refuse = [&](const std::string& text) {
    log << "veridan-cli: " << text << "\n";
    return 1;
  };
  const InterruptGuard interrupts;
  const auto installDir = common::ResolveInstallDir(o.installDir);
  std::error_code ec;
  if (std::filesystem::exists(installDir, ec) && !std::filesystem::is_directory(installDir, ec))
    return refuse("the install folder " + installDir.string() + " is not a folder");
  std::filesystem::create_directories(installDir, ec);
  if (ec)
    return refuse("cannot create the install folder " + installDir.string() + ": " + ec.message());
  // X_OK is asked for as well, since files inside a folder cannot be opened without search
  // permission on it.
  if (::access(installDir.c_str(), R_OK | W_OK | X_OK) != 0)
    return refuse("cannot use the install folder " + installDir.string() + ": " +
                  std::strerror(errno));
  // Network spectrometer server: its own short path, the device library is not opened.
  // Whether this run, the environment or kv.ini selects a simulator.
  const auto simulatorSelected = [&] {
    // An environment variable that is set but empty counts as no choice. kv.ini is read on each
    // call, so only runs with --fire or --instrument pay for it.
    const char* envScene = std::getenv("KVD_SIM");
    const auto lib = common::ReadDeviceLibrarySettings(
        common::IniFile(installDir / instrument::kSettingsFileName));
    return !o.simScene.empty() || (envScene && *envScene) || !lib.SimScene.empty();
  };
  const bool triggered = o.trigger == "external";
  if (o.fire > 0 && !triggered) return refuse("--fire needs --trigger external");
  // Must stand before the server branch below, which returns at once: after it, --server with
  // --trigger external would run and the trigger would be ignored.
  if (triggered && (!o.server.empty() || o.episodes > 0 || o.rateSeconds > 0))
    return refuse("--trigger external cannot be combined with --server, --episodes or --rate");
  if (o.fire > 0 && !simulatorSelected())
    return refuse("--fire needs a simulator (--sim SCENE); a real laser fires the trigger itself");
  if (!o.server.empty()) return RunServerAcquire(o, installDir, out, log);

  // Names from the command line were already checked during parsing, so the fallbacks to mode 1
  // and to ssm apply to a caller that fills AcquireOptions itself.
  const int mode = ParseMode(o.mode).value_or(1);
  // Kept as a plain value: GCC cannot see through an optional copied into lambdas.
  const auto parsedGrid = o.grid.empty() ? std::nullopt : ParseGrid(o.grid);
  const bool hasGrid = parsedGrid.has_value();
  const Grid gridValue = parsedGrid.value_or(Grid{});
  const auto format = ParseFormat(o.format).value_or(OutputFormat::Ssm);
  const std::filesystem::path output =
      !o.output.empty() ? std::filesystem::path(o.output)
      : o.episodes > 0  ? std::filesystem::path("veridan.EP")
                        : std::filesystem::path(DefaultOutputName(mode, o.format));
  // Checked before anything is measured, so a run is never wasted on an unwritable file.
  if (o.rateSeconds <= 0) {
    // A --rate run saves no spectrum, so it is not held to a writable destination.
    if (auto problem = DestinationProblem(output); !problem.empty()) return refuse(problem);
  }

  // The settings are read and judged before the device is opened, so a refused run leaves
  // kv.ini exactly as it was.
  {
    // A throwaway state: the settings are loaded into it only to be judged, and the session has a
    // state of its own. Options replace the file's values before the test, so a bad ScansToAvg
    // does not stop a run that gives --average. Only the first problem is logged.
    state::InstrumentState probe;
    const auto problems = instrument::LoadSettings(probe, installDir);
    if (!problems.empty()) return refuse(problems.front() + "; nothing was measured");
    const int average = o.average.value_or(probe.ScansToAverage);
    // Values the acquisition cannot work with are named rather than left to time out.
    if (average < 1 || average > 1000)
      return refuse("ScansToAvg=" + std::to_string(average) +
                    " in kv.ini is outside 1..1000 (use --average)");
    // All kMaxChannels entries are judged, whether or not a unit is attached to each. A Dsf3 of 0
    // refuses even a run with one spectrometer, unless --integration replaces the values of all
    // channels.
    for (int ch = 1; ch <= kMaxChannels; ++ch) {
      const int ms = o.integrationMs.value_or(probe.ChannelIntegrationMs[ch]);
      if (ms < 1 || ms > 65500)
        return refuse("Dsf" + std::to_string(ch) + "=" + std::to_string(ms) +
                      " in kv.ini is outside 1..65500 ms (use --integration)");
    }
  }
  // The library finds its settings the same way.
  ::setenv("VERIDAN_HOME", installDir.c_str(), 1);
  // Tables the radiometry reads (photopic.dat, KVRQE.dat) and the lamp data come with the
  // installation, as for the program.
  try {
    platform::SeedInstallFolder(installDir, platform::ShippedDataDir());
  } catch (const std::exception& e) {
    return refuse("cannot prepare the install folder " + installDir.string() + ": " + e.what());
  }
  std::optional<common::InstrumentFamily> family;
  if (!o.instrument.empty()) {
    family = common::InstrumentFamilyByName(o.instrument);
    if (!family) return refuse("unknown instrument " + o.instrument);
    if (!simulatorSelected()) return refuse("--instrument needs a simulator (--sim SCENE)");
    // The family is for this run; saving the settings would make it permanent.
    if (o.saveSettings) return refuse("--instrument cannot be combined with --save-settings");
  }

  // Before the engine, which hands it every processed spectrum.
  CliPublishing mqtt(o.mqtt, installDir);
  // The session is handed pointers to dialogs, program and the publishing service, and a callback
  // that refers to microNirSim. All of them are declared before it and therefore destroyed after
  // it; moving one below the session would leave it with a dangling pointer during its own
  // destruction.
  ConsoleDialogs dialogs(log, o.verbose);
  HeadlessProgram program;
  // Owns the simulated serial unit through its C stop function. It starts out null, and a null
  // handle is never passed to the deleter.
  std::unique_ptr<kvsim_micronir, void (*)(kvsim_micronir*)> microNirSim(nullptr,
                                                                         kvsim_micronir_stop);
  session::SessionOptions so;
  so.installDir = installDir;
  so.dialogs = &dialogs;
  so.clock = o.clock;
  so.ports.program = &program;
  so.ports.spectra = &mqtt.service();
  so.family = family;
  so.familyName = o.instrument;
  so.simulator = {o.simScene, o.simDevices, o.simNoNoise, o.simModel};
  // The MicroNIR (MiniNIR, or --instrument micronir): its simulator's terminal when a
  // simulator is selected, else the port rule's.
  so.findMicroNirPort = [&] {
    // Runs when the session asks for the port, not here, so kv.ini is read as it stands at that
    // moment. A null handle from the simulator means none was started, and the choice falls to the
    // system's serial ports. Calling it again stops the simulator started before, as reset
    // releases the old handle.
    const auto lib = common::ReadDeviceLibrarySettings(
        common::IniFile(installDir / instrument::kSettingsFileName));
    microNirSim.reset(kvsim_micronir_start_selected(lib.SimScene.c_str(), lib.SimFault.c_str()));
    return microNirSim
               ? std::string(kvsim_micronir_path(microNirSim.get()))
               : instrument::ChooseMicroNirPort(installDir, instrument::SystemSerialPorts());
  };
  session::Session session(std::move(so));
  session.interrupted = [] { return Interrupted(); };
  auto& st = session.state;
  auto& ctx = session.ctx;
  auto& acq = session.acq;
  auto& radiometer = session.radiometer;
  auto& episodic = session.episodic;
  // One point in time shared by the waits for settling, dark, reference, scans and episodes, so
  // --timeout limits their sum and not each step. With --timeout 60, a dark and reference that
  // take 20 s leave 40 s for the measurement.
  const auto deadline = session.DeadlineAfter(o.timeoutS);
  HeadlessFileHost fileHost(acq);
  // Set before the device is started, because every stop from here on runs the shutdown, which
  // acts on this flag.
  acq.startup.SaveSettingsAtExit = o.saveSettings;

  // After Ctrl-C (or a TERM or HUP) whatever step gave up reports the interrupt, not itself;
  // the shutdown keeps the settings and the dark and reference memory as at any end.
  const auto stop = [&](int code, const std::string& text) {
    if (Interrupted()) {
      log << "veridan-cli: interrupted\n";
      acquisition::ShutdownProgram(acq);
      return kInterruptedExit;
    }
    if (!text.empty()) log << "veridan-cli: " << text << "\n";
    // What the shutdown could not write (settings, dark/reference memory) fails the run.
    const auto reported = dialogs.errors.size();
    acquisition::ShutdownProgram(acq);
    // Only errors added by the shutdown itself count, and only a 0 is raised to 3; a failure found
    // earlier keeps its own code.
    return code == 0 && dialogs.errors.size() != reported ? 3 : code;
  };
  acquisition::StartDevice(acq);
  if (!acq.startup.SettingsProblems.empty())
    return stop(1,
                "settings in " + installDir.string() + " could not be used; nothing was measured");
  if (st.ShuttingDown) return stop(3, "");
  // The options are applied after StartDevice, which has dealt with the settings by then, and
  // before InitChannels, so the channels are set up with the values from the command line. Both
  // the current time and the entry of every channel are set; otherwise a channel could keep its
  // time from kv.ini.
  if (o.integrationMs) {
    st.IntegrationMs = *o.integrationMs;
    for (int ch = 1; ch <= kMaxChannels; ++ch) st.ChannelIntegrationMs[ch] = *o.integrationMs;
  }
  if (o.average) st.ScansToAverage = *o.average;
  if (o.boxcar) st.BoxcarLevel = *o.boxcar;
  if (o.savGol) st.SavGolLevel = *o.savGol;
  acquisition::InitChannels(acq);
  if (st.ShuttingDown) return stop(3, "");
  // Tested after ShuttingDown, so a start-up that broke off gives 3 and 2 is left for a start-up
  // that ended without a spectrometer.
  if (!st.DeviceReady) return stop(2, "no spectrometer found");
  mqtt.service().SetInstruments(st);
  {
    // Even the shortest plain run needs four spectra per channel: three to settle and one to save.
    // With 1000 ms and 20 averages one spectrum takes 20 s, so four take 80 s; --timeout 60 is
    // refused and --timeout 80 is just accepted. Only channel 1's time is looked at.
    const double perSpectrumS =
        static_cast<double>(st.ChannelIntegrationMs[1]) * st.ScansToAverage / 1000.0;
    if (perSpectrumS * 4 > o.timeoutS)
      return stop(1, "one spectrum takes " + common::FormatGeneral(perSpectrumS) +
                         " s (ScansToAvg " + std::to_string(st.ScansToAverage) + " x Dsf1 " +
                         std::to_string(st.ChannelIntegrationMs[1]) +
                         " ms), too long for --timeout " + std::to_string(o.timeoutS) + " s");
  }
  // Evaluated from the inside out: the measurement runs first, then the shutdown, and the
  // publisher finishes last with the resulting code. It returns before the checks of output files,
  // grid and reference, none of which a rate run uses.
  if (o.rateSeconds > 0)
    return mqtt.Finish(stop(MeasureRate(session, o, out, log), ""), "acquire", log);
  // Every file this run writes, named before anything is measured.
  {
    // The number of files depends on Multigraph and ChannelCount, which are known only now that
    // the channels are set up. That is why this check is separate from the earlier one on the
    // folder. One refused target stops the whole run, so no channel's file is written while
    // another's is turned down.
    const int channels = st.Multigraph ? st.ChannelCount : 1;
    std::vector<std::filesystem::path> targets;
    for (int n = 1; n <= channels; ++n) {
      if (o.episodes > 0) {
        targets.push_back(episodic::EpisodeFileName(episodic::EpisodeBaseName(output.string()), n));
      } else {
        targets.push_back(st.Multigraph ? ChannelFileName(output, n) : output);
      }
    }
    for (const auto& t : targets)
      if (auto refusal = common::OutputRefusal(t, {}, o.force); !refusal.empty())
        return stop(1, refusal + "; nothing was measured");
  }
  auto& fs = acq.files;
  if (hasGrid) {
    const files::ExportGrid g{gridValue.start, gridValue.increment, gridValue.end};
    const int channels = st.Multigraph ? st.ChannelCount : 1;
    for (int n = 1; n <= channels; ++n) {
      // Without Multigraph the loop runs once, with n = 1, but the spectrum belongs to the current
      // channel: if that is 3, the grid is checked against channel 3. The clamp keeps a current
      // channel of 0 inside the arrays.
      const int ch = st.Multigraph ? n : std::clamp(st.CurrentChannel, 1, kMaxChannels);
      const auto errors = files::ValidateExportGrid(st, ch, g);
      if (!errors.empty()) {
        std::string text = "grid " + o.grid + " refused for channel " + std::to_string(ch) + ":";
        for (const auto& e : errors) text += " " + e + ".";
        return stop(1, text);
      }
    }
  }
  // Only these two modes are held up for a missing reference. With Multigraph each channel needs
  // its own, and the first one without ends the run before any dark is taken.
  const bool needsReference = mode == state::ModeAbsorbance || mode == state::ModeTransmission;
  if (needsReference && !o.captureReference) {
    const int channels = st.Multigraph ? st.ChannelCount : 1;
    for (int n = 1; n <= channels; ++n) {
      const int ch = st.Multigraph ? n : std::clamp(st.CurrentChannel, 1, kMaxChannels);
      if (!HasReference(st, ch))
        return stop(1, "no reference stored for channel " + std::to_string(ch) + ": " + o.mode +
                           " needs one (add --reference)");
    }
  }
  // Asked of the simulator itself once the device is open. The light and sample calls below are
  // made only when it is active; with hardware the operator has set up the light path beforehand.
  const bool simulated = kvsim_is_active() != 0;
  // Scan counts are given for all channels together, so they are multiplied by this. With three
  // channels in Multigraph, settle waits for 9 processed scans and --scans 10 for 30.
  const int perRound = st.Multigraph ? st.ChannelCount : 1;
  // After a change of the light a scan in flight may still hold the old light.
  const auto settle = [&] { return session.ProcessScans(3 * perRound, deadline); };
  // A capture that failed (its file could not be written, say) has already said why.
  const auto failed = [&](const char* what) { return stop(3, dialogs.errors.empty() ? what : ""); };

  if (!settle()) return failed("the spectrometer delivered no scans");
  if (o.captureDark) {
    if (simulated) {
      // The light is left off after the dark. The reference step, or the set-up before the
      // measurement, switches it to what that step needs.
      kvsim_set_light(0);
      if (!settle()) return failed("no scans while taking the dark");
    }
    // The click only requests the capture; the scans run by RunUntil carry it out and clear the
    // pending flag. The flag can also clear when the capture's file could not be written, and then
    // a new entry in dialogs.errors is the sign of it, hence the count taken before the click.
    const auto before = dialogs.errors.size();
    acquisition::Dark1Click(acq);
    if (!session.RunUntil([&] { return !st.DarkCapturePending; }, deadline))
      return failed("the dark capture did not finish");
    if (dialogs.errors.size() != before) {
      acq.startup.SaveMemoryAtExit = false;  // the same cause would only be reported again
      return stop(3, "");
    }
  }
  if (o.captureReference) {
    if (simulated) {
      kvsim_set_light(1);
      // The reference has to show the bare light path, so the sample is taken out here and put
      // back, if asked for, by the set-up that follows.
      kvsim_set_sample_in(0);
      if (!settle()) return failed("no scans while taking the reference");
    }
    const auto before = dialogs.errors.size();
    acquisition::Reference1Click(acq);
    if (!session.RunUntil([&] { return !st.ReferenceCapturePending; }, deadline))
      return failed("the reference capture did not finish");
    if (dialogs.errors.size() != before) {
      // As after a failed dark: the shutdown would try to save the same memory again and repeat
      // the error.
      acq.startup.SaveMemoryAtExit = false;
      return stop(3, "");
    }
  }
  if (simulated) {
    // Done on every simulated run, even without a dark or reference, since the light and sample
    // may have been left in either state by the steps above.
    kvsim_set_light(o.light ? 1 : 0);
    kvsim_set_sample_in(o.sampleIn ? 1 : 0);
    if (!settle()) return failed("no scans after setting up the simulator");
  }
  // Set after the captures, so a new reference is in place before absorbance or transmission is
  // asked for. The mode may still fall back while scans are processed, which is why
  // st.MeasurementMode is compared with mode afterwards.
  state::SetMeasurementMode(ctx, mode);
  if (mode == state::ModeRadiometric) {
    // The unit is chosen before the scans, so they are processed with it in force. No --unit, or
    // watt, takes the last branch.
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
  if (triggered) {
    TriggeredCaptureOptions t;
    // --fire 5 gives five shots, each fired by the simulator. Without --fire, shots is 1 and fire
    // is false, so the capture waits for one pulse from outside. --scans plays no part in this
    // branch.
    t.shots = std::max(o.fire, 1);
    t.fire = o.fire > 0;
    t.light = o.light;
    t.timeoutS = o.timeoutS;
    if (auto why = RunTriggeredCapture(session, t, deadline); !why.empty())
      return failed(why.c_str());
  } else if (!session.ProcessScans(o.scans * perRound, deadline)) {
    return failed("acquisition timed out");
  }
  // A mode that could not be used (no radiometric calibration, say) falls back to Scope in the
  // program; here the file the user asked for is not written in its place.
  if (st.MeasurementMode != mode)
    return stop(
        3, o.mode + " mode could not be used; nothing was written" +
               (mode == state::ModeRadiometric ? std::string(" (run 'veridan-cli calibrate' first)")
                                               : std::string()));

  // ---- Episodic capture (--episodes): the files are the result ----
  if (o.episodes > 0) {
    std::string why;
    // On refusal StartCapture puts the reason in why. On success it has only begun: the episodes
    // are recorded while RunUntil below keeps the scan cycle going.
    if (!episodic.StartCapture(o.episodes, o.episodeDelayMs, output, why))
      return stop(3, why + "; nothing was captured");
    // Back-to-back episodes are a kinetics run: the units keep exposing while the records are
    // written, so every exposure is recorded, not one per poll. A burst from the unit's
    // on-board memory is read by its own sequence and keeps it.
    if (o.episodeDelayMs == 0 && !acq.cycle.FifoBurst && !st.ContinuousAcquisition) {
      st.ContinuousAcquisition = true;
      acquisition::ApplyContinuousAcquisition(acq);
    }
    const auto before = dialogs.errors.size();
    if (!session.RunUntil([&] { return !acq.cycle.EpisodicActive; }, deadline)) {
      // RunUntil also returns false with the capture still active, so the files are closed here,
      // before the shutdown, to keep the episodes already recorded.
      for (auto& f : episodic.s.Files) f.Close();
      return stop(3, "the capture timed out after " + std::to_string(episodic.s.EpisodeCounter) +
                         " episodes (raise --timeout); the episodes written are kept");
    }
    if (dialogs.errors.size() != before) return stop(3, "");
    for (int ch = 1; ch <= (st.Multigraph ? st.ChannelCount : 1); ++ch)
      out << episodic::EpisodeFileName(episodic.s.EpisodeBaseName, ch).string() << "\n";
    return stop(0, "");
  }
  // ---- end of episodic capture ----

  fs.ExportEnabled = hasGrid;
  // The grid was validated above for the channels to be written, so one grid can go into every
  // Export entry; the writers pick it up through fs. With ExportEnabled false they write one line
  // per pixel.
  if (hasGrid) {
    for (auto& g : fs.Export) g = {gridValue.start, gridValue.increment, gridValue.end};
  }
  // Reference mode has no kind of its own and is saved as Scope, in line with its default .SSM
  // name.
  const auto kind = st.MeasurementMode == state::ModeAbsorbance ? files::SpectrumKind::Absorbance
                    : st.MeasurementMode == state::ModeTransmission
                        ? files::SpectrumKind::Transmission
                    : st.MeasurementMode == state::ModeRadiometric ? files::SpectrumKind::Irradiance
                                                                   : files::SpectrumKind::Scope;
  std::vector<std::string> written;
  std::string readoutText;
  nlohmann::json readoutJson;
  const auto write = [&](const std::filesystem::path& path) {
    WriteWorkSpectrum(ctx, fs, &fileHost, format, kind, path);
    // Added only after the write has returned, so written never names a file whose write threw.
    written.push_back(path.string());
  };
  // Caught here and not left to RunAcquire, so that a failed write still goes through stop and its
  // shutdown. With several channels, files finished before the failure stay on disk although they
  // are not listed.
  try {
    if (st.MeasurementMode == state::ModeRadiometric) {
      // The integrated readout as the window shows it, then the photon values.
      if (const auto value = radiometry::ComputeReadout(st)) {
        std::string label = radiometry::ReadoutLabel(st);
        // Trims the padding at the end of the label. For a label of nothing but spaces the search
        // gives npos, and npos + 1 wraps to 0, so the whole text is erased.
        label.erase(label.find_last_not_of(' ') + 1);
        readoutText = label + " " + common::FormatFixed(*value, 1, 4) + "\n";
        readoutJson = {{"label", label}, {"value", *value}};
        if (st.MmoleMode) {
          // Has to run before the two values are read, as it is the step that works them out from
          // the current spectrum.
          radiometry::PhotonWeights(ctx, radiometer.s);
          readoutText += "YPF: " + common::FormatFixed(st.Radiometric.YpfValue, 1, 4) +
                         "  PPE: " + common::FormatFixed(st.Radiometric.PpeValue, 1, 4) + "\n";
          readoutJson["ypf"] = st.Radiometric.YpfValue;
          readoutJson["ppe"] = st.Radiometric.PpeValue;
        }
        mqtt.Result(radiometry::ReadoutLogRecord(st, *value), readoutText, "radiometer",
                    output.filename().string());
      } else {
        readoutText = "Readout: the spectrometer does not cover the range\n";
        readoutJson = {{"label", "none"}, {"reason", "the spectrometer does not cover the range"}};
      }
    }
    if (st.Multigraph) {
      for (int n = 1; n <= st.ChannelCount; ++n) {
        // The writers know only the current channel and the one work spectrum, so each channel is
        // made current and its spectrum copied in before its file is written.
        st.CurrentChannel = n;
        *st.WorkSpectrum = *st.ChannelSpectra[n];
        write(ChannelFileName(output, n));
      }
    } else {
      write(output);
    }
  } catch (const std::exception& e) {
    return stop(3, e.what());
  }
  const int channels = st.Multigraph ? st.ChannelCount : 1;
  // The shutdown and the publisher finish before anything is printed, so their errors are in the
  // exit code. The files are listed even if that code is no longer 0, since they have been written
  // by then.
  const int code = mqtt.Finish(stop(0, ""), "acquire", log);
  if (o.json) {
    nlohmann::json j;
    j["files"] = written;
    j["mode"] = o.mode;
    j["channels"] = channels;
    // The number asked for per channel, not the total: with three channels and --scans 10 it says
    // 10 although 30 were processed.
    j["scans"] = o.scans;
    if (triggered) j["shots"] = std::max(o.fire, 1);
    // Stays null outside radiometric mode, and then the key is left out of the object.
    if (!readoutJson.is_null()) j["readout"] = readoutJson;
    out << j.dump(2) << "\n";
  } else {
    out << readoutText;
    for (const auto& w : written) out << w << "\n";
  }
  return code;
}

}  // namespace

// When the handler runs, the stack of RunAcquireSteps has been unwound and its session, dialogs
// and publisher are gone, so it can use nothing but the log and the interrupt state. An exception
// from before the device was started also gives 3, not the 1 of a refusal.
int RunAcquire(const AcquireOptions& o, std::ostream& out, std::ostream& log) {
  // A write that fails where no step expects it (the settings during the start-up's unit
  // records on a full disk, say) ends the run with its cause on one line.
  try {
    return RunAcquireSteps(o, out, log);
  } catch (const std::exception& e) {
    log << "veridan-cli: " << e.what() << "\n";
    return Interrupted() ? kInterruptedExit : 3;
  }
}

}  // namespace veridan::cli
