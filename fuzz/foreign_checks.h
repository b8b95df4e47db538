// What every accepted foreign file must satisfy, whatever its bytes: whole spectra of equal
// lengths, finite values, rising wavelengths, no more points than the bytes can carry; and a
// refusal is one line with no spectra.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/files/foreign_spectra.h"

inline void CheckForeignResult(const veridan::files::ForeignFile& f, std::size_t bytes) {
  if (!f.ok()) {
    if (!f.spectra.empty() || f.error.find('\n') != std::string::npos) std::abort();
    return;
  }
  if (f.spectra.empty()) std::abort();
  std::size_t total = 0;
  for (const auto& s : f.spectra) {
    if (s.xNm.size() < 2 || s.y.size() != s.xNm.size() || s.xSource.size() != s.xNm.size())
      std::abort();
    for (std::size_t i = 0; i < s.xNm.size(); ++i) {
      if (!std::isfinite(s.xNm[i]) || !std::isfinite(s.y[i])) std::abort();
      if (i > 0 && s.xNm[i] < s.xNm[i - 1]) std::abort();
    }
    total += s.xNm.size();
  }
  // A spectrum of the program's own format may come from a file of any size; the others
  // decode at most a fixed number of points per byte.
  if (f.format != veridan::files::ForeignFormat::ProgramText && total > 64 * bytes + 1024)
    std::abort();
}
