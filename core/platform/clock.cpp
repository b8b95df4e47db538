// The real clock used by headless programs.
#include "clock.h"

#include <ctime>
#include <thread>

namespace veridan::platform {

// Reads wall time for dates and the steady clock for intervals, which wall-clock changes cannot
// disturb. SecondOfHour goes through the virtual Now, so it follows whichever clock implements it;
// 14:05:30 local gives 330.
int Clock::SecondOfHour() {
  const std::time_t t = std::chrono::system_clock::to_time_t(Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_min * 60 + tm.tm_sec;
}

std::chrono::system_clock::time_point SystemClock::Now() {
  return std::chrono::system_clock::now();
}

std::int64_t SystemClock::MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::Wait(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace veridan::platform
