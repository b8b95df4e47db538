// Feeds arbitrary text to the command-line tool's own parsers (grid and mode); an accepted grid
// must be one the acquisition can walk.
#include <cmath>
#include <cstdint>
#include <string>

#include "cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto g = veridan::cli::ParseGrid(text)) {
    if (!(g->increment > 0) || !(g->start < g->end) || !std::isfinite(g->start) ||
        !std::isfinite(g->end))
      __builtin_trap();
  }
  if (const auto m = veridan::cli::ParseMode(text); m && (*m < 1 || *m > 5)) __builtin_trap();
  return 0;
}
