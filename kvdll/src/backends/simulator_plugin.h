// What the device library asks of the simulated instruments it loads with dlopen. The
// simulator library (libkvsim.so) implements this interface; the device library never links
// it, and loads it only when a simulator is asked for (simulator_loader.h).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "kvdll/src/transport/port_io.h"
#include "kvdll/src/transport/usb_driver.h"

namespace veridan::kvdll {

// The simulator a run chose in its settings ([Simulator]); the environment (KVD_SIM and
// friends) overrides it inside the simulator, which reads its own variables.
struct SimulatorSelection {
  std::string scene;  // empty: none chosen in the settings
  int devices = 1;
  bool noise = true;
  std::string models;  // comma-separated model per unit; empty: every unit the default model
  std::string fault;
  int faultUnit = 1;
  int faultAfter = -1;
  int replugMs = 10000;
  std::string sample;
};

// The parallel-port or ISA digitizer a simulated port backend stands for.
struct SimulatedDigitizer {
  bool isa = false;
  int spectroType = 1;
  int spectroVer = 2;
  int configuredBase = 632;
  std::array<int, 9> isaBase{};
  int channels = 1;
};

// A simulated instrument on a pseudo-terminal, kept alive by `keepAlive`.
struct SimulatedTerminal {
  std::shared_ptr<void> keepAlive;
  std::string path;
};

class SimulatorPlugin {
 public:
  virtual ~SimulatorPlugin() = default;
  // True while simulated units are attached in this process (a program or test may have
  // attached them before the library opened).
  virtual bool Active() = 0;
  // Selects the simulator (already active, environment, else `settings`) and schedules the
  // run's fault and sample; true when a simulator is active afterwards.
  virtual bool Select(const SimulatorSelection& settings) = 0;
  virtual std::shared_ptr<UsbDriver> MakeUsbDriver() = 0;
  virtual std::shared_ptr<PortIo> MakePortDigitizer(const SimulatedDigitizer& digitizer) = 0;
  virtual SimulatedTerminal StartFernLine() = 0;
  // The simulated clock's second of the hour (tests advance it).
  virtual int SecondOfHour() = 0;
};

// The entry point the simulator library exports, asked for the interface of one version.
inline constexpr int kSimulatorPluginVersion = 1;
inline constexpr const char* kSimulatorPluginEntry = "kvsim_device_library_plugin";
extern "C" {
using SimulatorPluginEntry = SimulatorPlugin* (*)(int version);
}

}  // namespace veridan::kvdll
