// Feeds arbitrary bytes to the library search's readers: the first byte chooses a .LIB entry
// (read and transformed) or the transformed-entry cache file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/applications/library_search/library_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using namespace veridan::applications::library_search;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    const auto cache = ParseCache(body);
    // A cache that is believed must serialise to exactly the bytes it came from.
    if (cache && SerializeCache(*cache) != body) std::abort();
    return 0;
  }
  static const fs::path file =
      fs::temp_directory_path() / ("fuzz-library-entry-" + std::to_string(::getpid()) + ".LIB");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
  std::string error;
  if (const auto s = ReadLibrarySpectrum(file, error)) {
    const Transformed t = Transform(*s, data[0] % 17, ComparisonRange{});
    (void)Score(t, t);
  }
  return 0;
}
