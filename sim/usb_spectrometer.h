// One simulated USB spectrometer: answers the vendor requests as the instrument does, keeps
// its EEPROM, exposes frames after the integration time and records what it was told.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scene.h"

namespace veridan::sim {

enum class Fault {
  None,
  NeverReady,  // the ready poll never reports a frame
  BulkFails,   // frame reads return nothing
  ShortRead,   // frame reads return fewer bytes than a frame
  OpenFails,   // the device enumerates but cannot be opened
};

inline constexpr int kEepromBytes = 512;
// Provisional USB identity of the instrument family, written into the boot record.
inline constexpr int kVendorId = 0x1209;
inline constexpr int kProductId = 0x4B56;

class SimSpectrometer {
 public:
  SimSpectrometer(int unitNumber, std::string path);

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

  Fault fault = Fault::None;
  bool plugged = true;

  // What the unit was told, for tests and the simulator menu.
  double IntegrationMs() const { return integrationMs_; }
  int Divisor() const { return divisor_; }
  int TriggerCount() const { return triggers_; }
  std::uint64_t FramesSent() const { return frame_; }
  const std::vector<std::array<std::uint8_t, 4>>& Commands() const { return commands_; }
  std::array<std::uint8_t, kEepromBytes>& Eeprom() { return eeprom_; }
  bool ExternalMode() const { return externalMode_; }
  int FifoDepth() const { return fifoDepth_; }

 private:
  void Advance(double nowMs);
  void ProgramEeprom();

  UnitOptics optics_;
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
  int readyFrames_ = 0;
  int triggers_ = 0;
  std::uint64_t frame_ = 0;
  std::vector<std::array<std::uint8_t, 4>> commands_;
};

}  // namespace veridan::sim
