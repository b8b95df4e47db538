// Wall-clock second of the hour.
#include "clock.h"

#include <ctime>

namespace veridan::kvdll {

int SystemClock::SecondOfHour() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_min * 60 + local.tm_sec;
}

}  // namespace veridan::kvdll
