// The composition root of the engine: the runtime state, the device, the clock, the MicroNIR
// link, the radiometer, episodic capture and the acquisition engine, built from options for
// the window, the command line and tests alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/device_library_settings.h"
#include "core/acquisition/acquisition.h"
#include "core/episodic/capture.h"
#include "core/instrument/micronir.h"
#include "core/platform/clock.h"
#include "core/platform/device_api.h"
#include "core/platform/user_dialogs.h"
#include "core/radiometry/radiometry.h"
#include "core/state/context.h"

namespace veridan::session {

// A simulator chosen for this process (the device library reads the selection when it opens).
struct SimulatorChoice {
  std::string scene;           // empty: none chosen here (kv.ini or KVD_SIM may still choose)
  std::optional<int> devices;  // simulated units; unset: as the environment says
  bool noNoise = false;
  std::string models;  // the simulated units' models ("uv,nir"); empty: as the environment says
};

struct SessionOptions {
  std::filesystem::path installDir;
  platform::UserDialogs* dialogs = nullptr;  // required
  platform::Clock* clock = nullptr;          // null: the system clock
  platform::DeviceApi* device = nullptr;     // null: the device library
  state::Repainter* repainter = nullptr;
  // The front end's own ports; the session adds the MicroNIR link, episodic capture and the
  // radiometer.
  acquisition::AcquisitionPorts ports;
  instrument::SerialLink* serialLink = nullptr;   // null: a POSIX serial port
  std::function<std::string()> findMicroNirPort;  // null: the port rule over the system's ports
  graph::Canvas* radiometerCanvas = nullptr;      // where the radiometric readout is drawn
  // The instrument family for this run only; kv.ini keeps its own.
  std::optional<common::InstrumentFamily> family;
  std::string familyName;  // its name, for the device library (with `family`)
  SimulatorChoice simulator;
};

class Session {
 public:
  explicit Session(SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  SessionOptions options_;
  std::unique_ptr<platform::Clock> ownClock_;
  std::unique_ptr<platform::DeviceApi> ownDevice_;
  std::unique_ptr<instrument::SerialLink> ownSerial_;

 public:
  state::InstrumentState state;
  platform::Clock& clock;
  state::Context ctx;
  radiometry::Radiometer radiometer;
  instrument::MicroNirLink microNir;
  episodic::EpisodicCapture episodic;
  acquisition::Acquisition acq;

  // A point on the session clock's monotonic scale `seconds` from now.
  std::int64_t DeadlineAfter(int seconds) { return clock.MonotonicMs() + seconds * 1000LL; }
  // Asked between scan ticks: true stops RunUntil (an interrupt of the command line, say).
  std::function<bool()> interrupted;
  // Runs scan ticks until `done` holds; false on shutdown, on `interrupted` or once the
  // deadline has passed.
  bool RunUntil(const std::function<bool()>& done, std::int64_t deadlineMs);
  // `count` more processed scans.
  bool ProcessScans(int count, std::int64_t deadlineMs);
};

// Selects the simulator (and the family it stands in for) for this process before the device
// library opens: the environment is how the library is told.
void ApplySimulatorChoice(const SimulatorChoice& choice, const std::string& familyName);

}  // namespace veridan::session
