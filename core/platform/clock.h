// Port for time: wall clock, monotonic milliseconds and waits that keep the program's events
// flowing (Qt runs a local event loop; tests advance virtual time at once).
#pragma once

#include <chrono>
#include <cstdint>

namespace veridan::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
  virtual std::int64_t MonotonicMs() = 0;
  virtual void Wait(int ms) = 0;

  // Seconds since the start of the current hour of local wall time.
  int SecondOfHour();
};

// A clock for processes without an event loop: Wait sleeps.
class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override;
  std::int64_t MonotonicMs() override;
  void Wait(int ms) override;
};

}  // namespace veridan::platform
