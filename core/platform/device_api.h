// Port to the device library: the KVD functions as a table, so start-up and the scan cycle
// run unchanged against libkvdll.so, a simulator-backed library, or a scripted fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veridan::platform {

// Results of DeviceApi::Scan.
enum ScanResult : int { kScanReady = 0, kScanPending = 1, kScanTimeout = 2, kScanNotInit = 3 };

// What the device library knows of a unit's model (its table entry, looked up at open).
struct DeviceModel {
  std::string name;
  int pixels = 2048;
  int skipPixels = 0;
  bool inGaAs = false;
  int detectorType = 0;  // the type the unit always has; 0: the settings decide
  int fullScale = 65535;
  bool eeprom = true;
  bool fifo = true;
  bool gain = true;
};

class DeviceApi {
 public:
  virtual ~DeviceApi() = default;
  virtual int Init() = 0;
  // On kScanReady `*spectrum` points at the library's 2051-float buffer, valid only until
  // the next library call that starts or completes an acquisition.
  virtual int Scan(int channel, const float** spectrum) = 0;
  virtual void Rate(int ms) = 0;
  // Rate for the unit of `channel` (Rate reaches the unit polled last).
  virtual void RateOn(int channel, int ms) {
    (void)channel;
    Rate(ms);
  }
  virtual void Close() = 0;
  virtual void Update(int framesToAverage, int smoothingLevel, int tempCompensation) = 0;
  virtual void XtMode(int mode) = 0;
  virtual void XtRate(int code) = 0;
  virtual int DevCount() = 0;
  virtual bool EeRead(std::uint16_t address, std::uint8_t* data32) = 0;
  virtual bool EeWrite(std::uint16_t address, const std::uint8_t* data32) = 0;
  virtual void LoadMap() = 0;
  virtual int Fifo() = 0;
  virtual void New(int opcode, int value, int third, int fourth) = 0;
  // Continuous acquisition; a device without it keeps triggering on each poll.
  virtual void Continuous(bool on) { (void)on; }
  // With continuous acquisition on: every unit keeps exposing while other channels are polled.
  virtual bool ReadsAhead() { return false; }
  // The model of the unit on `channel`; none for a library or bus without a model table.
  virtual std::optional<DeviceModel> Model(int channel) {
    (void)channel;
    return std::nullopt;
  }
};

}  // namespace veridan::platform
