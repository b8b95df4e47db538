// A saved spectrum's value at any wavelength: linear interpolation between its points, 0
// outside them as the live lookup gives outside the detector. Used where the applications'
// arithmetic runs on files instead of the live spectrum.
#pragma once

#include <algorithm>
#include <vector>

namespace veridan::applications {

inline double InterpolateAt(const std::vector<float>& x, const std::vector<float>& y, double nm) {
  const std::size_t n = std::min(x.size(), y.size());
  if (n < 2) return 0;
  const bool rising = x.front() < x[n - 1];
  const auto end = x.begin() + static_cast<long>(n);
  auto hi = rising ? std::upper_bound(x.begin(), end, static_cast<float>(nm))
                   : std::upper_bound(x.begin(), end, static_cast<float>(nm),
                                      [](float a, float b) { return a > b; });
  if (hi == x.begin() || hi == end) {
    if (nm == x[n - 1]) return y[n - 1];
    return 0;
  }
  const std::size_t j = static_cast<std::size_t>(hi - x.begin()), i = j - 1;
  const double span = x[j] - x[i];
  if (span == 0) return y[i];
  return y[i] + (y[j] - y[i]) * (nm - x[i]) / span;
}

}  // namespace veridan::applications
