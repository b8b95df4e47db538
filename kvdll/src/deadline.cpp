// Deadline arithmetic shared by the scan state machine and the dark tracking.
#include "deadline.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace veridan::kvdll {

int ReadoutAllowance(int integrationMs, int xtDivisor, int scansToAvg) {
  // Doubles keep large times and divisors from overflowing a 32-bit product.
  double t = static_cast<double>(integrationMs) * xtDivisor * 3.0 / 4000.0 * scansToAvg;
  t = std::max(t, 7.0);
  const double withMargin = std::min(t + 1.5, 1.0e9);
  // Ties go to even, as the original runtime's rounding did: 8.5 -> 8, 61.5 -> 62.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(withMargin);
  std::fesetround(saved);
  return static_cast<int>(rounded);
}

bool DeadlineReached(int& deadline, int now) {
  if (deadline - now > 1800 && deadline > 3599) deadline -= 3599;
  return now >= deadline;
}

}  // namespace veridan::kvdll
