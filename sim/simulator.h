// The simulated USB spectrometers of this process: selection at library start-up, the control
// a Simulator menu offers (light, sample, source), and test and fault control.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvdll/src/transport/usb_driver.h"
#include "scene.h"
#include "usb_spectrometer.h"

namespace veridan::sim {

struct Options {
  std::string scene = "halogen";  // pattern, halogen, led, hgar, sun, uvlamp, mixture[:c1,c2,c3]
  int devices = 1;                // 1..16 (more than the library's eight channels is allowed)
  bool noise = true;
};

// "uv,nir": the names of a model list; false (with the first unknown name in `unknown`) when a
// name is not in the model table.
bool ParseModels(const std::string& list, std::vector<std::string>& models, std::string& unknown);

inline constexpr int kMaxUnits = 16;

// A fault a run selects without code (environment or settings), scheduled on one unit.
struct FaultPlan {
  // never-ready, bulk-fails, short-read, open-fails, access-denied, unplug, replug; empty: none.
  std::string mode;
  int unit = 1;
  // Frames the unit delivers before the fault starts; -1: 3 for unplug and replug, else 0.
  int afterFrames = -1;
  // Simulated time a replugged unit stays away before it is back at the same port.
  int replugMs = 10000;
};

// Schedules `plan`; false (with a note on stderr) for an unknown mode or unit.
bool ScheduleFault(const FaultPlan& plan);

// Called by the device library right after SelectAtStartup: when that call activated the
// simulator, KVD_SIM_FAULT (with KVD_SIM_FAULT_UNIT, KVD_SIM_FAULT_AFTER, KVD_SIM_REPLUG_MS)
// or else the settings' plan is scheduled.
void SelectFaultAtStartup(const FaultPlan& fromSettings);

// Called by the device library when it opens. A simulator activated through Activate() stays
// as it is; otherwise KVD_SIM (scene name), KVD_SIM_DEVICES and KVD_SIM_NOISE=0 select one,
// and failing those the settings' [Simulator] Scene, Devices and Noise. True when active.
// KVD_SIM_MODEL (else `settingsModels`, [Simulator] Model) names each unit's model.
bool SelectAtStartup(const std::string& settingsScene, int settingsDevices, bool settingsNoise,
                     const std::string& settingsModels = {});

// Attaches `options.devices` fresh units (unit u at path "usb:1-u", enumerated in unit order).
// `models` names each unit's model (models.h), unit 1 first; units beyond the list are the
// default model.
void Activate(const Options& options, const std::vector<std::string>& models = {});
void Deactivate();
bool IsActive();

// ---- Simulator menu ----
void SetLight(bool on);
bool LightOn();
void SetSampleIn(bool in);
bool SampleIn();
void SetSource(Source source);
Source CurrentSource();
void SetNoise(bool on);
bool NoiseOn();
void SetSample(SampleKind sample);
SampleKind CurrentSample();
// The sample named by KVD_SIM_SAMPLE, else by the settings' [Simulator] Sample (empty: keep).
// Unknown names keep the dye with a note on stderr.
// "solution:<c>" also sets the dye solution's concentration.
void SelectSampleAtStartup(const std::string& settingsSample);
// Concentration of the "solution" sample (Beer's law; see scene.h).
void SetSolutionConcentration(double concentration);
double SolutionConcentration();
// Concentrations of the "mixture" sample (Beer's law; see scene.h), each clamped to
// 0..kMaxMixtureConcentration; the "mixture" scene puts it in the light path.
void SetMixture(const MixtureConcentrations& concentrations);
MixtureConcentrations Mixture();

// ---- Test and fault control ----
int UnitCount();
std::string UnitPath(int unit);
void SetUnitPath(int unit, const std::string& path);
// The attached units in enumeration order (unit numbers); units left out are not attached.
void SetEnumerationOrder(const std::vector<int>& units);
void SetFault(int unit, Fault fault);
// Unplugging makes every request and read of the unit fail, invalidates its open handles and
// removes it from enumeration; plugging it in again brings it back at the same path with its
// power-on settings, to be opened anew.
void SetPlugged(int unit, bool plugged);
void FireExternalTrigger();
// True while unit `unit` is armed and waits for its external trigger pulse.
bool WaitingForTrigger(int unit);
// A flash of light seen by every unit: an exposure running now collects `peakCounts` counts at
// the responsivity peak on top of the scene.
void FireFlash(double peakCounts = 60000.0);
// Loads a record set into a unit's EEPROM, or makes the transfers of one address fail.
void SetEepromImage(int unit, EepromImage image);
void SetEepromFailure(int unit, int address, EepromFailure failure);

// Simulated time runs with the steady clock plus an offset tests can advance.
void AdvanceClock(std::chrono::milliseconds step);
double NowMs();
int SecondOfHour();

struct UnitSnapshot {
  double integrationMs = 0.0;
  int divisor = 0;
  int triggers = 0;
  std::uint64_t framesSent = 0;
  bool externalMode = false;
  int fifoDepth = 0;
  bool plugged = false;
  std::vector<std::array<std::uint8_t, 4>> commands;
  std::array<std::uint8_t, kEepromBytes> eeprom{};
};
UnitSnapshot Inspect(int unit);
UnitOptics OpticsOf(int unit);
// The model unit `unit` was attached as (null: no such unit).
const kvdll::ModelDescriptor* ModelOf(int unit);

// ---- The port, FERN-Line and MicroNIR instruments ----
// Optics of simulated channel/unit `unit` of those instruments (the same as USB unit `unit`).
UnitOptics InstrumentOptics(int unit);
// Renders frame `frame` of the current scene (light, sample, source, noise) as 2048 raw words
// for `optics` at `integrationMs`, `dummyWords` of them leading dummies.
void RenderSceneFrame(const UnitOptics& optics, double integrationMs, std::uint64_t frame,
                      std::uint16_t* words, int dummyWords);
// The fault the run selected for these instruments (KVD_SIM_FAULT or [Simulator] Fault):
// no-answer, garbled, short-frame, link-drop; empty: none. Tests set it directly.
void SetInstrumentFault(const std::string& mode);
std::string InstrumentFault();

// The driver the device library uses while the simulator is active.
std::unique_ptr<kvdll::UsbDriver> MakeUsbDriver();

}  // namespace veridan::sim
