// One simulated USB spectrometer: answers the vendor requests as the instrument does, keeps
// its EEPROM, exposes frames after the integration time and records what it was told.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/device_library_settings.h"
#include "kvdll/src/models.h"
#include "scene.h"

namespace veridan::sim {

enum class Fault {
  None,
  NeverReady,    // the ready poll never reports a frame
  BulkFails,     // frame reads return nothing
  ShortRead,     // frame reads return fewer bytes than a frame
  OpenFails,     // the device enumerates but cannot be opened
  AccessDenied,  // the device node is not accessible to this user (no udev rule)
};

// Leading dummy words a frame carries at a detector-clock divisor: the clock decides where the
// first real pixel lands (2 at divisors 4, 32 and 64, 1 at 8, none at 16).
inline int DummyWordsAt(int divisor) {
  if (divisor == 8) return 1;
  if (divisor == 16) return 0;
  return 2;
}

// Record sets the EEPROM can be loaded with.
enum class EepromImage {
  Programmed,     // the unit's own set (see README)
  Blank,          // erased: every byte 0xFF
  HotMapAndGain,  // unit text with "H f1 g3", hot-pixel entries 101 and 2040, pots 10..50 / 1..5
  BadNumbers,     // printable coefficient records whose C2 value is not a number
};

// Which EEPROM transfers of an address fail (they stall).
enum class EepromFailure { None, Read, Write };

inline constexpr int kEepromBytes = 512;
// Provisional USB identity of the instrument family, written into the boot record.
inline constexpr int kVendorId = common::kInstrumentVendorId;
inline constexpr int kProductId = common::kInstrumentProductId;

class SimSpectrometer {
 public:
  // A unit of `model` (the library's model table): its frames have the model's words, byte
  // order and full scale, and it answers with the model's USB IDs.
  SimSpectrometer(int unitNumber, std::string path,
                  const kvdll::ModelDescriptor& model = kvdll::DefaultUsbModel());
  const kvdll::ModelDescriptor& Model() const { return *model_; }

  int UnitNumber() const { return optics_.unitNumber; }
  const std::string& Path() const { return path_; }
  // Moving the unit to another port.
  void SetPath(std::string path) { path_ = std::move(path); }
  const UnitOptics& Optics() const { return optics_; }

  // Vendor requests; the result is the number of bytes transferred or -1 (a stall).
  int RequestOut(std::uint8_t request, const std::uint8_t* data, int length, double nowMs);
  int RequestIn(std::uint8_t request, std::uint8_t* data, int length, double nowMs);
  int BulkRead(std::uint8_t* buffer, int length, double nowMs, const SceneSettings& scene,
               const PixelRates& rates, double operatingSeconds);
  // An external trigger pulse reaches every armed unit.
  void ExternalPulse(double nowMs);
  // A light flash at `nowMs`: an exposure running at that instant collects `peakCounts`
  // (at the responsivity peak, broadband) on top of the scene.
  void Flash(double nowMs, double peakCounts);
  void LoadEepromImage(EepromImage image);
  void SetEepromFailure(int address, EepromFailure failure);
  // Plugged in again: the unit starts from its power-on settings, as a real one does.
  void PowerOn();

  Fault fault = Fault::None;
  bool plugged = true;

  // What the unit was told, for tests and the simulator menu.
  double IntegrationMs() const { return integrationMs_; }
  int Divisor() const { return divisor_; }
  int TriggerCount() const { return triggers_; }
  // Armed at `nowMs` for the external trigger: a pulse now starts an exposure.
  bool WaitingForTrigger(double nowMs) {
    Advance(nowMs);  // an automatic trigger due by now has already come
    return plugged && armed_;
  }
  std::uint64_t FramesSent() const { return frame_; }
  const std::vector<std::array<std::uint8_t, 4>>& Commands() const { return commands_; }
  std::array<std::uint8_t, kEepromBytes>& Eeprom() { return eeprom_; }
  bool ExternalMode() const { return externalMode_; }
  int FifoDepth() const { return fifoDepth_; }

 private:
  void Advance(double nowMs);
  void ProgramEeprom();

  UnitOptics optics_;
  const kvdll::ModelDescriptor* model_;
  const SimModel* sim_;
  std::string path_;
  std::array<std::uint8_t, kEepromBytes> eeprom_{};
  int eeAddress_ = 0;
  double integrationMs_ = 100.0;
  int divisor_ = 4;
  bool exposing_ = false;
  double exposureEndMs_ = 0.0;
  bool armed_ = false;
  bool externalMode_ = false;
  int fifoDepth_ = 32;
  // On-board memory bursts (KVD_SIM_FIFO_BURST): an external pulse fills the FIFO with frames
  // exposed back to back. KVD_SIM_TRIGGER_MS: the pulse arrives that long after arming.
  bool burstOnPulse_ = false;
  double autoTriggerMs_ = 0.0;
  double armedAtMs_ = 0.0;
  int burstLeft_ = 0;
  int readyFrames_ = 0;
  double exposureStartMs_ = 0.0;
  double pendingFlash_ = 0.0;      // flash collected by the running exposure
  std::deque<double> frameFlash_;  // flash of each ready frame, oldest first
  std::set<int> eeReadFails_, eeWriteFails_;
  int triggers_ = 0;
  std::uint64_t frame_ = 0;
  std::vector<std::array<std::uint8_t, 4>> commands_;
};

}  // namespace veridan::sim
