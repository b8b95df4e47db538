// The "calibrate" command: start-up, the calibration procedure with scripted answers, exit.
#include "cli/calibrate.h"

#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "cli/sim_options.h"
#include "common/install_dir.h"
#include "common/number_format.h"
#include "core/acquisition/scan_cycle.h"
#include "core/acquisition/startup.h"
#include "core/platform/clock.h"
#include "core/platform/paths.h"
#include "core/radiometry/calibration.h"
#include "core/session/session.h"
#include "kvsim.h"

namespace veridan::cli {

namespace {

using platform::DialogResult;
using platform::MessageKind;

// The calibration procedure is interactive, and this code runs it with nobody present by turning
// command options into answers. RunCalibrate prepares the install folder, opens a Session, starts
// the device and then calls the procedure, which asks its questions through CalibrationAnswers.
// The questions are recognised by their opening words, and the answers to the dark and lamp
// prompts also run hooks that change the light and wait for new scans. One deadline bounds the
// scans and waits. Success is judged afterwards from the error dialogs, the calibration file's
// time stamp and the measurement mode.
bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Answers the procedure's questions from the options. Errors are remembered: the first one is
// the command's failure line.
class CalibrationAnswers : public platform::UserDialogs {
 public:
  // Keeps references to the options and the log, so both have to outlive this object.
  CalibrationAnswers(const CalibrateOptions& o, std::ostream& log) : o_(o), log_(log) {}
  std::function<void()> beforeDark, beforeLamp;
  std::string firstError;

  // Each test compares the start of the procedure's own text, including its spelling "Calibraton".
  // If a wording changes on one side alone, the question drops to the fallback at the end and is
  // declined or merely acknowledged.
  DialogResult Message(MessageKind kind, const std::string&, const std::string& text,
                       platform::Buttons buttons) override {
    std::string shown = text;
    // A carriage return would move a terminal back to the start of the line and overwrite the
    // message. Matching below still uses the untouched text.
    std::replace(shown.begin(), shown.end(), '\r', ' ');
    if (kind == MessageKind::Error) {
      // Later errors are often consequences of the first, so the first is kept as the reason; all
      // of them are logged.
      if (firstError.empty()) firstError = shown;
      log_ << "Error: " << shown << "\n";
      return buttons & platform::kNo ? DialogResult::No : DialogResult::Ok;
    }
    const auto yesNo = [](bool yes) { return yes ? DialogResult::Yes : DialogResult::No; };
    if (StartsWith(text, "Load Radiometer from Cal file?")) return DialogResult::Cancel;
    if (StartsWith(text, "Radiometer CALibration for")) {
      // The hook runs before Yes is returned, so the light is off and old scans are used up when
      // the procedure goes on to take its dark. The test is needed because calling an empty
      // std::function throws.
      if (beforeDark) beforeDark();
      return DialogResult::Yes;
    }
    if (StartsWith(text, "Now ENABLE calibration lamp")) {
      if (beforeLamp) beforeLamp();
      return DialogResult::Yes;
    }
    if (StartsWith(text, "Large DARK scan variance")) {
      log_ << "Warning: " << shown << "\n";
      return DialogResult::Yes;
    }
    // The kind "power" answers No both here and to the radiance question below; no question names
    // power directly.
    if (StartsWith(text, "Verify Calibraton data is Watts/m^2/nm"))
      return yesNo(o_.kind == "irradiance");
    if (StartsWith(text, "Verify Calibraton data is Watts/sr/m^2/nm"))
      return yesNo(o_.kind == "radiance");
    if (StartsWith(text, "Trim CAL at 1100nm")) return yesNo(o_.trimNir);
    // Any given aperture, even 100 %, means a non-standard receptor and answers No.
    if (StartsWith(text, "Standard receptor attached")) return yesNo(!o_.aperture);
    if (StartsWith(text, "Create UV+VIS cal")) return yesNo(o_.uvJoin);
    if (StartsWith(text, "Full spectral range")) return yesNo(o_.range.empty());
    if (StartsWith(text, "UV lifter")) {
      log_ << shown << "\n";
      return DialogResult::Ok;
    }
    // Anything else is reported and declined.
    log_ << platform::ToString(kind) << ": " << shown << "\n";
    // Ok comes first so that plain notices are acknowledged; a real question gets No, or Cancel if
    // No is not offered.
    if (buttons & platform::kOk) return DialogResult::Ok;
    return buttons & platform::kNo ? DialogResult::No : DialogResult::Cancel;
  }
  std::optional<std::string> Input(const std::string& caption, const std::string&,
                                   const std::string& def) override {
    if (caption == "Select watts/nm data format") {
      // The answer is a menu number as text: w gives "1", mw "2" and uw "3".
      return o_.powerUnit == "mw" ? "2" : o_.powerUnit == "uw" ? "3" : "1";
    }
    if (caption == "Enter %T for aperture/filter" && o_.aperture) {
      return common::FormatFixed(*o_.aperture, 1, 3);
    }
    // A range of "400,1100" answers "400" to the start prompt and "1100" to the end prompt.
    // Without a range, find returns npos and both prompts fall through to the unanswered case.
    const auto comma = o_.range.find(',');
    if (caption == "Start wavelength" && comma != std::string::npos)
      return o_.range.substr(0, comma);
    if (caption == "End wavelength" && comma != std::string::npos)
      return o_.range.substr(comma + 1);
    log_ << caption << ": " << def << "\n";
    return std::nullopt;
  }
  void Beep() override {}
  std::optional<std::filesystem::path> OpenFile(const std::string&, const std::filesystem::path&,
                                                const std::string&) override {
    // Every request to open a file gets the lamp data, whatever the caption. The path is made
    // absolute so that it does not depend on the folder the procedure works in.
    return std::filesystem::absolute(o_.lampData);
  }
  std::optional<std::filesystem::path> SaveFile(const std::string&, const std::filesystem::path&,
                                                const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t) override { return std::nullopt; }

 private:
  const CalibrateOptions& o_;
  std::ostream& log_;
};

}  // namespace

// The parser stores references into o, so o has to live until parsing is done. The words allowed
// by the checks are the same ones CalibrationAnswers compares with; change both together.
CLI::App* AddCalibrateCommand(CLI::App& app, CalibrateOptions& o) {
  auto* cmd = app.add_subcommand(
      "calibrate",
      "Radiometer calibration against a standard lamp: takes a dark (lamp off), the lamp "
      "spectrum, and the lamp's certified data, and writes KV<n>.icf and the Cal section of "
      "kv.ini in the install folder, as the program's Radiometer Calibration does.");
  cmd->add_option("--install-dir", o.installDir,
                  "Install folder holding kv.ini (default: $VERIDAN_HOME, else "
                  "$XDG_DATA_HOME/veridan)");
  cmd->add_option("--sim", o.simScene,
                  "Calibrate the simulated spectrometer against this scene (halogen is the "
                  "standard lamp of data/SIMLAMP.ICD); its light is switched off for the dark")
      ->check(CLI::IsMember({"halogen", "led"}));
  cmd->add_flag("--sim-no-noise", o.simNoNoise, "Simulate without shot and read noise");
  AddSimModelOption(*cmd, o.simModel);
  cmd->add_option("--lamp-data", o.lampData,
                  "The lamp's certified data: two columns, wavelength in nm and value (.ICD/.TXT)")
      ->required()
      ->check(CLI::ExistingFile);
  cmd->add_option("--kind", o.kind,
                  "Kind of the lamp data: irradiance (W/m^2/nm), radiance (W/sr/m^2/nm) or power "
                  "(radiant power per nm, see --power-unit)")
      ->check(CLI::IsMember({"irradiance", "radiance", "power"}));
  cmd->add_option("--power-unit", o.powerUnit, "Unit of radiant-power data: w, mw or uw (per nm)")
      ->check(CLI::IsMember({"w", "mw", "uw"}));
  cmd->add_option("--aperture", o.aperture,
                  "Percent transmission of the aperture or neutral-density filter in front of "
                  "the receptor during calibration (default: standard receptor, none)")
      ->check(CLI::Range(0.001, 100.0));
  cmd->add_flag("--trim-nir", o.trimNir,
                "Zero the calibration from 1100 nm up (silicon detectors)");
  cmd->add_flag("--uv-join", o.uvJoin,
                "Join this UV calibration at 370 nm to a visible one taken before in the same run");
  // CLI11 takes an empty string from a check as acceptance and other text as the error to show.
  // Testing here stops a malformed range before a device is started.
  cmd->add_option("--range", o.range, "Keep only START,END nm of the calibration")
      ->check([](const std::string& s) {
        const auto c = s.find(',');
        if (c == std::string::npos || !common::ParseFloat(s.substr(0, c)) ||
            !common::ParseFloat(s.substr(c + 1))) {
          return std::string("expected START,END");
        }
        return std::string();
      });
  cmd->add_option("--integration", o.integrationMs, "Detector integration time in ms")
      ->check(CLI::Range(1, 65500));
  cmd->add_option("--average", o.average, "Scans averaged by the library per spectrum")
      ->check(CLI::Range(1, 1000));
  cmd->add_option("--lamp-wait", o.lampWaitS,
                  "Hardware: seconds between the dark and the lamp capture, to switch the lamp on")
      ->check(CLI::Range(0, 3600));
  cmd->add_option("--timeout", o.timeoutS, "Give up after this many seconds")
      ->check(CLI::Range(1, 86400));
  return cmd;
}

int RunCalibrate(const CalibrateOptions& o, std::ostream& out, std::ostream& log) {
  // The folder is also put into VERIDAN_HOME below, so code that finds the install folder through
  // the environment agrees with the path given to the session.
  const auto installDir = common::ResolveInstallDir(o.installDir);
  std::error_code ec;
  std::filesystem::create_directories(installDir, ec);
  ::setenv("VERIDAN_HOME", installDir.c_str(), 1);
  // Tables the radiometry reads (photopic.dat, KVRQE.dat) and the lamp data come with the
  // installation, as for the program.
  try {
    platform::SeedInstallFolder(installDir, platform::ShippedDataDir());
  } catch (const std::exception& e) {
    log << "veridan-cli: cannot prepare the install folder " << installDir.string() << ": "
        << e.what() << "\n";
    return 1;
  }
  // Declared before the session, which holds a pointer to it, and therefore destroyed after it.
  // The same holds for program.
  CalibrationAnswers dialogs(o, log);
  acquisition::NullProgramHost program;
  session::SessionOptions so;
  so.installDir = installDir;
  so.dialogs = &dialogs;
  so.clock = o.clock;
  so.ports.program = &program;
  so.simulator.scene = o.simScene;
  so.simulator.noNoise = o.simNoNoise;
  so.simulator.models = o.simModel;
  session::Session session(std::move(so));
  auto& st = session.state;
  auto& acq = session.acq;
  auto& radiometer = session.radiometer;
  // Counted once from here, so start-up, lamp wait and scans share it: with --timeout 120 and
  // --lamp-wait 100 about 20 seconds remain for everything else.
  const auto deadline = session.DeadlineAfter(o.timeoutS);
  // The procedure's own budgets give way to the command's --timeout.
  radiometer.RunScansUntil = [&](const std::function<bool()>& done, int) {
    return session.RunUntil(done, deadline);
  };
  // For failures once the device has been started: logs the reason, shuts the program down and
  // returns 3.
  const auto fail = [&](const std::string& why) {
    log << why << "\n";
    acquisition::ShutdownProgram(acq);
    return 3;
  };

  acquisition::StartDevice(acq);
  // Shutdown is already under way when this flag is set, so the function returns without calling
  // ShutdownProgram again.
  if (st.ShuttingDown) return 3;
  if (o.integrationMs) {
    st.IntegrationMs = *o.integrationMs;
    // Channels are numbered from 1. Both the common value and each channel's own are set, before
    // InitChannels runs, so that no channel keeps its stored time.
    for (int ch = 1; ch <= kMaxChannels; ++ch) st.ChannelIntegrationMs[ch] = *o.integrationMs;
  }
  if (o.average) st.ScansToAverage = *o.average;
  acquisition::InitChannels(acq);
  if (st.ShuttingDown) return 3;
  if (!st.DeviceReady) {
    log << "No spectrometer found.\n";
    acquisition::ShutdownProgram(acq);
    return 2;
  }
  // Asked of the simulator after start-up; it decides whether the hooks can switch the light
  // themselves.
  const bool simulated = kvsim_is_active() != 0;
  // After a change of the light a scan in flight may still hold the old light.
  const auto settle = [&] { session.ProcessScans(3, deadline); };
  // The hooks capture locals by reference and are called only while the procedure runs below, when
  // those locals are still alive. On hardware nothing is switched here, so the lamp has to be off
  // already.
  dialogs.beforeDark = [&] {
    if (simulated) kvsim_set_light(0);
    settle();
  };
  dialogs.beforeLamp = [&] {
    if (simulated) {
      kvsim_set_light(1);
    } else if (o.lampWaitS > 0) {
      // The wait runs the session instead of sleeping and reads the session's clock, so a clock
      // supplied in the options governs it too. The command's deadline can cut it short.
      const auto until = session.DeadlineAfter(o.lampWaitS);
      session.RunUntil([&] { return session.clock.MonotonicMs() >= until; }, deadline);
    }
    settle();
  };

  const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  const auto icf = installDir / ("KV" + std::to_string(ch) + ".icf");
  // The old time stamp is noted before the procedure starts, because a file left by an earlier
  // calibration would otherwise look like a result of this one.
  const auto before = std::filesystem::exists(icf, ec) ? std::filesystem::last_write_time(icf, ec)
                                                       : std::filesystem::file_time_type{};
  try {
    radiometry::IrradianceCalibration1Click(radiometer);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // The procedure can report an error in a dialog and still return normally, so this is checked
  // ahead of the file and gives the more precise reason.
  if (!dialogs.firstError.empty()) return fail(dialogs.firstError);
  // All three signs are required: the file exists, its time differs from the one noted before, and
  // the program is in radiometric mode. An untouched KV1.icf from an earlier run therefore counts
  // as not completed.
  if (!std::filesystem::exists(icf, ec) || std::filesystem::last_write_time(icf, ec) == before ||
      st.MeasurementMode != state::ModeRadiometric) {
    return fail("The calibration was not completed.");
  }
  // The path is all that goes to out, so a script can take the output as the file name.
  out << icf.string() << "\n";
  acquisition::ShutdownProgram(acq);
  return 0;
}

}  // namespace veridan::cli
