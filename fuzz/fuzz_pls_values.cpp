// Feeds arbitrary text as the known-values CSV of PLS training. Whatever it accepts must give
// every file one finite value per label and no empty label.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "cli/pls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const auto v = veridan::cli::ParsePlsValues(text, "values.csv");
    if (v.labels.empty()) __builtin_trap();
    for (const auto& l : v.labels)
      if (l.empty()) __builtin_trap();
    for (const auto& [file, row] : v.byFile) {
      if (row.size() != v.labels.size()) __builtin_trap();
      for (double d : row)
        if (!std::isfinite(d)) __builtin_trap();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
