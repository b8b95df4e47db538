// Feeds arbitrary bytes to the concentration window's method reader. Whatever it accepts
// must hold a point count the table can take, and written back must read as the same method.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/applications/chem/method.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridan::applications::chem;
  static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                            ("fuzz-method-" + std::to_string(::getpid()) + ".MTD");
  static const std::filesystem::path again =
      std::filesystem::temp_directory_path() /
      ("fuzz-method-b-" + std::to_string(::getpid()) + ".MTD");
  {
    std::ofstream(file, std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
  }
  Method m;
  try {
    m = ReadMethodFile(file, nullptr);
    ReadMethodSetup(file);
  } catch (const std::exception&) {
    return 0;
  }
  if (m.MethCNT < 1 || m.MethCNT > kMaxPoints) std::abort();
  const int n = CountPoints(m);
  const LineFit f = FitLine(m, n);
  (void)f;
  WriteMethodFile(again, m, m.MethCNT, MethodSetup{});
  const Method back = ReadMethodFile(again, nullptr);
  if (back.MethCNT != m.MethCNT) std::abort();
  return 0;
}
