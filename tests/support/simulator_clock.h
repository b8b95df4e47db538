// A clock on the simulator's timeline: a wait returns at once and moves both this clock and
// the simulated world on by its length, so a run through the command line sees exposures
// finish without the real time passing. Real time still runs underneath both.
#pragma once

#include <chrono>
#include <thread>

#include "core/platform/clock.h"
#include "kvsim.h"

namespace veridan::testing {

class SimulatorClock : public platform::Clock {
 public:
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::now() + offset_;
  }
  std::int64_t MonotonicMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch() + offset_)
        .count();
  }
  void Wait(int ms) override {
    if (ms <= 0) return;
    offset_ += std::chrono::milliseconds(ms);
    kvsim_advance_ms(ms);
    // Threads of the simulated world (a serial terminal, say) still get their turn.
    std::this_thread::yield();
  }
  std::chrono::milliseconds Advanced() const { return offset_; }

 private:
  std::chrono::milliseconds offset_{0};
};

}  // namespace veridan::testing
