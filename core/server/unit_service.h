// The units the device library opens, served: one thread owns the library (it must be used
// from one thread), keeps every unit exposing and holds each unit's latest spectrum; the
// settings a client sends reach the units only through this thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/platform/device_api.h"
#include "core/server/replies.h"
#include "core/state/instrument_state.h"

namespace veridan::server {

struct ServedUnit {
  int channel = 1;                 // the library's channel 1..8
  std::string id;                  // digits only
  std::array<double, 4> coeffs{};  // unit scale, as the protocol sends them
  bool fromUnit = false;           // coefficients read from the unit, not the settings
};

struct SpectrumSnapshot {
  std::array<float, kServedValues> values{};
  std::int64_t frame = 0;
  std::int64_t timestampMs = 0;
};

class UnitService {
 public:
  using Log = std::function<void(const std::string&)>;
  struct Options {
    std::vector<std::string> ids;  // replaces the ids of the first units, in order
    int firstScanBudgetMs = 5000;
  };

  UnitService(platform::DeviceApi& device, Log log);
  ~UnitService();
  UnitService(const UnitService&) = delete;
  UnitService& operator=(const UnitService&) = delete;

  // Opens the library, brings each unit to its first spectrum with the settings in `st` (kv.ini
  // as the program reads it) and reads its id and coefficients. Returns "" or why it failed.
  std::string Open(const Options& options, const state::InstrumentState& st);
  // Runs the acquisition thread until Stop (or destruction), which also closes the library.
  void Start();
  void Stop();

  const std::vector<ServedUnit>& Units() const { return units_; }
  // Index into Units() of the unit with `id`, -1 when none.
  int Find(std::string_view id) const;

  UnitSettings Settings(int unit) const;
  // Integration time is the unit's own; timing, boxcar and averaging are the library's and so
  // shared by every unit it opened.
  void Apply(int unit, const UnitSettings& s);

  // Counts the unit's delivered spectra; changes when a new one can be taken.
  std::uint64_t Generation(int unit) const { return lanes_[unit].generation.load(); }
  // The latest spectrum; false before the first.
  bool Latest(int unit, SpectrumSnapshot& out) const;

 private:
  struct Lane {
    std::atomic<std::uint64_t> generation{0};
    SpectrumSnapshot latest;
    int intTimeMs = 100;
    bool rateDirty = false;
    bool timedOut = false;
  };
  void Run();
  void ApplyPending();
  bool Poll(int unit);
  static std::int64_t NowMs();

  platform::DeviceApi& device_;
  Log log_;
  std::vector<ServedUnit> units_;
  std::array<Lane, 8> lanes_;
  mutable std::mutex m_;
  int xTiming_ = 1, xSmooth_ = 0, scansToAvg_ = 1, tempComp_ = 0;
  bool sharedDirty_ = false;
  bool open_ = false;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace veridan::server
