// A DeviceApi double with one instrument that always has a scan ready; it records nothing, so
// benchmarks can use it on the per-scan path.
#pragma once

#include "core/platform/device_api.h"
#include "core/state/spectrum.h"

namespace veridan::testing {

class ReadyDevice : public platform::DeviceApi {
 public:
  Spectrum spectrum{};
  int scans = 0;
  int fifoDepth = 31;
  // A flat spectrum of `level` counts.
  explicit ReadyDevice(float level = 0.0f) { spectrum.fill(level); }

  int Init() override { return 0; }
  int Scan(int, const float** s) override {
    ++scans;
    *s = spectrum.data();
    return platform::kScanReady;
  }
  void Rate(int) override {}
  void Close() override {}
  void Update(int, int, int) override {}
  void XtMode(int) override {}
  void XtRate(int) override {}
  int DevCount() override { return 1; }
  bool EeRead(std::uint16_t, std::uint8_t*) override { return false; }
  bool EeWrite(std::uint16_t, const std::uint8_t*) override { return false; }
  void LoadMap() override {}
  int Fifo() override { return fifoDepth; }
  void New(int, int, int, int) override {}
};

}  // namespace veridan::testing
