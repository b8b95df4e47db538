// The composition root of the engine.
#include "core/session/session.h"

#include <stdlib.h>

#include "core/acquisition/scan_cycle.h"
#include "core/devicelib/kvdll_device_api.h"

namespace veridan::session {

namespace {

// The caller's clock wins and stays the caller's; otherwise a system clock is made and kept in
// `own`, which must outlive the returned reference. DeviceOf and SerialOf follow the same rule.
platform::Clock& ClockOf(SessionOptions& o, std::unique_ptr<platform::Clock>& own) {
  if (o.clock) return *o.clock;
  own = std::make_unique<platform::SystemClock>();
  return *own;
}

platform::DeviceApi* DeviceOf(SessionOptions& o, std::unique_ptr<platform::DeviceApi>& own) {
  if (o.device) return o.device;
  own = std::make_unique<devicelib::KvdllDeviceApi>(*o.dialogs);
  return own.get();
}

instrument::SerialLink& SerialOf(SessionOptions& o, std::unique_ptr<instrument::SerialLink>& own) {
  if (o.serialLink) return *o.serialLink;
  own = std::make_unique<instrument::PosixSerialLink>();
  return *own;
}

acquisition::AcquisitionPorts PortsOf(const SessionOptions& o, radiometry::Radiometer& radiometer,
                                      instrument::MicroNirLink& microNir,
                                      episodic::EpisodicCapture& episodic) {
  acquisition::AcquisitionPorts ports = o.ports;
  // These three replace whatever the caller put in the same ports; the rest of `o.ports` passes
  // through.
  ports.radiometry = &radiometer;
  ports.microNir = &microNir;
  ports.episodes = &episodic;
  return ports;
}

}  // namespace

void ApplySimulatorChoice(const SimulatorChoice& choice, const std::string& familyName) {
  if (!familyName.empty()) ::setenv(common::kSimInstrumentEnv, familyName.c_str(), 1);
  // Without a scene the choices below are ignored, though a family name has already been exported.
  if (choice.scene.empty()) return;
  ::setenv("KVD_SIM", choice.scene.c_str(), 1);
  if (choice.devices) ::setenv("KVD_SIM_DEVICES", std::to_string(*choice.devices).c_str(), 1);
  if (choice.noNoise) ::setenv("KVD_SIM_NOISE", "0", 1);
  if (!choice.models.empty()) ::setenv("KVD_SIM_MODEL", choice.models.c_str(), 1);
}

// Members are built in their declared order. options_ comes first, and its comma expression
// exports the simulator choice before the options are moved from and before DeviceOf can create
// the device. acq comes last because its ports point at radiometer, microNir and episodic.
Session::Session(SessionOptions options)
    : options_((ApplySimulatorChoice(options.simulator, options.family ? options.familyName : ""),
                std::move(options))),
      clock(ClockOf(options_, ownClock_)),
      ctx{state,
          *options_.dialogs,
          clock,
          options_.installDir,
          DeviceOf(options_, ownDevice_),
          options_.repainter},
      microNir(ctx, SerialOf(options_, ownSerial_)),
      acq(ctx, PortsOf(options_, radiometer, microNir, episodic)) {
  const auto installDir = options_.installDir;
  microNir.findPort = options_.findMicroNirPort ? options_.findMicroNirPort : [installDir] {
    return instrument::ChooseMicroNirPort(installDir, instrument::SystemSerialPorts());
  };
  // episodic and acq refer to each other, so this link waits until acq exists.
  episodic.Bind(acq);
  radiometer.Attach(acq, options_.radiometerCanvas);
  radiometer.RunScansUntil = [this](const std::function<bool()>& done, int budgetMs) {
    // Turns a duration into a deadline; going through RunUntil also lets `interrupted` end these
    // scans.
    return RunUntil(done, clock.MonotonicMs() + budgetMs);
  };
  if (options_.family) {
    acq.startup.AfterLoadSettings = [f = *options_.family](state::InstrumentState& s) {
      s.SpectroType = f.SpectroType;
      s.SpectroVer = f.SpectroVer;
      s.SpectroBus = f.SpectroBus;
      s.MiniNIR = f.MiniNIR;
    };
  }
}

Session::~Session() = default;

bool Session::RunUntil(const std::function<bool()>& done, std::int64_t deadlineMs) {
  if (!interrupted) return acquisition::RunScansUntil(acq, done, deadlineMs);
  bool stopped = false;
  const bool ok = acquisition::RunScansUntil(
      acq,
      [&] {
        // Reporting an interruption as done ends the loop; `stopped` then tells it from success,
        // so an interruption wins even if done() would have held.
        stopped = interrupted();
        return stopped || done();
      },
      deadlineMs);
  return ok && !stopped;
}

bool Session::ProcessScans(int count, std::int64_t deadlineMs) {
  // The target is fixed at the call: with ScanCount at 7 and `count` 3, the run ends at 10.
  const int target = state.ScanCount + count;
  return RunUntil([&] { return state.ScanCount >= target; }, deadlineMs);
}

}  // namespace veridan::session
