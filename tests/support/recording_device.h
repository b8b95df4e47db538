// A DeviceApi double that records every call as text and answers Scan from a queue.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/platform/device_api.h"
#include "core/state/spectrum.h"

namespace veridan::testing {

class RecordingDevice : public platform::DeviceApi {
 public:
  std::vector<std::string> calls;
  std::deque<int> scanResults;  // empty: every scan is ready at once
  Spectrum buffer{};
  int deviceCount = 1;

  int Init() override { return Log("Init"), 0; }
  int Scan(int channel, const float** spectrum) override {
    Log("Scan(" + std::to_string(channel) + ")");
    int r = platform::kScanReady;
    if (!scanResults.empty()) {
      r = scanResults.front();
      scanResults.pop_front();
    }
    if (r == platform::kScanReady && spectrum) *spectrum = buffer.data();
    return r;
  }
  void Rate(int ms) override { Log("Rate(" + std::to_string(ms) + ")"); }
  // Logged as Rate; the unit named is kept apart.
  void RateOn(int channel, int ms) override {
    rateChannels.push_back(channel);
    Rate(ms);
  }
  std::vector<int> rateChannels;
  void Close() override { Log("Close"); }
  void Update(int a, int s, int t) override {
    Log("Update(" + std::to_string(a) + "," + std::to_string(s) + "," + std::to_string(t) + ")");
  }
  void XtMode(int m) override { Log("XtMode(" + std::to_string(m) + ")"); }
  void Continuous(bool on) override { Log(std::string("Continuous(") + (on ? "1" : "0") + ")"); }
  bool ReadsAhead() override { return readsAhead; }
  bool readsAhead = false;
  void XtRate(int c) override { Log("XtRate(" + std::to_string(c) + ")"); }
  int DevCount() override { return Log("DevCount"), deviceCount; }
  // A unit with an erased EEPROM: every record reads as 0xFF; writes are accepted.
  bool EeRead(std::uint16_t a, std::uint8_t* data) override {
    Log("EeRead(" + std::to_string(a) + ")");
    std::fill(data, data + 32, std::uint8_t{0xFF});
    return true;
  }
  bool EeWrite(std::uint16_t a, const std::uint8_t*) override {
    return Log("EeWrite(" + std::to_string(a) + ")"), true;
  }
  void LoadMap() override { Log("LoadMap"); }
  int Fifo() override { return Log("Fifo"), 31; }
  void New(int op, int v, int t, int f) override {
    Log("New(" + std::to_string(op) + "," + std::to_string(v) + "," + std::to_string(t) + "," +
        std::to_string(f) + ")");
  }

  // Calls other than Scan, in order: what a test usually checks.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind("Scan(", 0) != 0) out.push_back(c);
    return out;
  }

 private:
  void Log(std::string s) { calls.push_back(std::move(s)); }
};

}  // namespace veridan::testing
