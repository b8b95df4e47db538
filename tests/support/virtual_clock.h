// Test double of Clock: waits return at once and advance virtual time; hooks let a test run
// work "during" a wait (as timer ticks would in the real program).
#pragma once

#include <functional>

#include "core/platform/clock.h"

namespace veridan::testing {

class VirtualClock : public platform::Clock {
 public:
  explicit VirtualClock(std::chrono::system_clock::time_point start =
                            std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)))
      : now_(start) {}

  std::chrono::system_clock::time_point Now() override { return now_; }
  std::int64_t MonotonicMs() override { return monotonicMs_; }
  void Wait(int ms) override {
    Advance(ms > 0 ? ms : 0);
    ++waits_;
    if (onWait_) onWait_(ms);
  }

  void Advance(std::int64_t ms) {
    now_ += std::chrono::milliseconds(ms);
    monotonicMs_ += ms;
  }
  void OnWait(std::function<void(int)> hook) { onWait_ = std::move(hook); }
  int Waits() const { return waits_; }
  std::int64_t TotalWaitedMs() const { return monotonicMs_; }

 private:
  std::chrono::system_clock::time_point now_;
  std::int64_t monotonicMs_ = 0;
  int waits_ = 0;
  std::function<void(int)> onWait_;
};

}  // namespace veridan::testing
