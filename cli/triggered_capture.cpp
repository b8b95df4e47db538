// Triggered capture headless: the capture steps the LIBS window takes, with the simulated laser
// fired only once every unit is armed, so each shot lands in exactly one exposure.
#include "cli/triggered_capture.h"

#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <sstream>

#include "cli/acquire.h"
#include "cli/sim_options.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/capture.h"
#include "core/applications/libs/libs_app.h"
#include "kvsim.h"

namespace veridan::cli {

// Runs in a fixed order: prepare, dark, light, arm, one wait per shot, disarm, show. All waits
// share one absolute deadline, so a slow dark leaves less time for the shots. The returns before
// arming have nothing to disarm; a failure after it disarms first.
std::string RunTriggeredCapture(session::Session& session, const TriggeredCaptureOptions& o,
                                std::int64_t deadline) {
  auto& acq = session.acq;
  auto& st = session.state;
  const bool simulated = kvsim_is_active() != 0;
  // In multigraph mode each channel adds its own scan, so one round of three channels raises
  // ScanCount by 3.
  const int perRound = st.Multigraph ? st.ChannelCount : 1;
  // Waits three whole rounds, 6 scans for two channels in multigraph mode, so that scans begun
  // before the light changed are past when the next step looks at the data.
  const auto settle = [&] { return session.ProcessScans(3 * perRound, deadline); };
  // The program's trigger switch only stops the library timing the scans out; the units' own
  // trigger input is switched as the episodic flash capture switches it, and back afterwards.
  const auto unitTrigger = [&](bool external) {
    if (acq.ctx.device) acq.ctx.device->New(2, external ? 0 : 248, 0, 0);
  };
  const auto disarm = [&] {
    // The click handler is called only while the control reads on, so disarming a trigger that is
    // already off does not click it again.
    if (acq.controls.ExternalTriggerOn) acquisition::eXternaltriggercapture1Click(acq);
    unitTrigger(false);
  };

  applications::libs::PrepareTriggeredCapture(acq);
  // The dark is taken with the laser disarmed (the simulator's light off).
  if (simulated) {
    kvsim_set_light(0);
    if (!settle()) return "no scans while taking the dark";
  }
  acquisition::Dark1Click(acq);
  // The click only requests the dark. RunUntil keeps the session going until the pending flag
  // drops, and the buffer is checked after that.
  if (!session.RunUntil([&] { return !st.DarkCapturePending; }, deadline))
    return "the dark capture did not finish";
  if (!applications::libs::DarkBufferOk(st))
    return "the dark spectrum dips far below zero (was light reaching the detector?)";
  if (simulated) {
    kvsim_set_light(o.light ? 1 : 0);
    if (!settle()) return "no scans after taking the dark";
  }

  applications::libs::LibsApp accumulation;
  applications::libs::ArmTriggeredCapture(acq);
  unitTrigger(true);
  const auto everyUnitArmed = [] {
    const int units = kvsim_unit_count();
    // Units are numbered from 1. With no units the answer is false, so the laser is not fired with
    // nothing there to catch the shot.
    for (int u = 1; u <= units; ++u)
      if (!kvsim_waiting_for_trigger(u)) return false;
    return units > 0;
  };
  for (int shot = 1; shot <= o.shots; ++shot) {
    // Read before the shot is fired, so its scans count towards the target: at 10 scans with two
    // channels in multigraph mode, the shot is complete at 12.
    const int target = st.ScanCount + perRound;
    // Starts true when the trigger comes from outside, which leaves the loop only waiting for
    // scans. Otherwise it limits the laser to one firing per shot.
    bool fired = !o.fire;
    const bool arrived = session.RunUntil(
        [&] {
          if (!fired && everyUnitArmed()) {
            kvsim_fire_trigger();
            fired = true;
          }
          return fired && st.ScanCount >= target;
        },
        deadline);
    // Shots already accumulated are not shown after a timeout. If the third of 5 fails, the
    // message says only 2 of 5 arrived and the caller gets no spectrum.
    if (!arrived) {
      disarm();
      if (o.fire && !fired) return "the spectrometer was never armed for the trigger";
      return shot == 1 ? "no trigger arrived before --timeout " + std::to_string(o.timeoutS) + " s"
                       : "only " + std::to_string(shot - 1) + " of " + std::to_string(o.shots) +
                             " triggered spectra arrived before --timeout " +
                             std::to_string(o.timeoutS) + " s";
    }
    applications::libs::AccumulateShot(st, accumulation);
  }
  disarm();
  applications::libs::ShowAccumulated(st, accumulation);
  return {};
}

}  // namespace veridan::cli

namespace veridan::cli {

void AddLibsSimOptions(CLI::App& cmd, LibsSimOptions& o) {
  cmd.add_option("--sim", o.scene,
                 "Capture the spectrum instead of reading a file: the simulated plasma of this "
                 "scene (libs or libs:Fe,Cu,...), shot with --fire N laser shots on the armed "
                 "external trigger and identified in the same run")
      ->check([](const std::string& s) {
        return kvsim_scene_known(s.c_str()) ? std::string() : "unknown simulator scene " + s;
      });
  AddSimModelOption(cmd, o.model);
  cmd.add_option("--fire", o.fire, "Laser shots accumulated with --sim (default 5)")
      ->check(CLI::Range(1, 10000));
  cmd.add_option("--integration", o.integrationMs, "Detector integration time in ms with --sim")
      ->check(CLI::Range(1, 65500));
  cmd.add_option("--timeout", o.timeoutS, "Give up the capture after this many seconds")
      ->check(CLI::Range(1, 86400));
}

// Takes libs by value because its input is replaced by the captured file; the caller's options
// stay as they were. The capture goes to disk so that RunLibs can treat it like any other spectrum
// file.
int RunLibsSim(LibsOptions libs, const LibsSimOptions& sim, std::ostream& out, std::ostream& log) {
  if (!libs.input.empty()) {
    log << "veridan-cli: give a spectrum file or --sim, not both\n";
    return 1;
  }
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "veridan-libs-XXXXXX").string();
  // mkdtemp creates a folder private to the user and writes its real name over the X's, so it
  // needs the string's own writable buffer. Afterwards pattern holds the folder's path.
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    log << "veridan-cli: cannot make a folder for the captured spectrum\n";
    return 1;
  }
  const std::filesystem::path folder = pattern;
  AcquireOptions a;
  a.installDir = libs.installDir;
  a.simScene = sim.scene;
  a.simModel = sim.model;
  a.integrationMs = sim.integrationMs;
  a.trigger = "external";
  a.fire = sim.fire;
  a.timeoutS = sim.timeoutS;
  a.clock = sim.clock;
  a.output = (folder / "plasma.SSM").string();
  std::ostringstream files;  // the file is the command's own, not a result
  int code = RunAcquire(a, files, log);
  // Identification runs only after a successful capture; otherwise the capture's code is returned.
  if (code == 0) {
    libs.input = a.output;
    code = RunLibs(libs, out, log);
  }
  // Runs after success and failure alike. The error_code form keeps a failed removal from throwing
  // or changing the command's result.
  std::filesystem::remove_all(folder, ec);
  return code;
}

}  // namespace veridan::cli
