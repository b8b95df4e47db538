// Feeds arbitrary bytes as a MAT model file to the model reader. Whatever it accepts must
// predict without fault on a spectrum of the model's own length.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolbox/pls/mat_model.h"

// The MAT library asks for what a header claims and handles a refused allocation; an impossible
// size must fail here as it does in the program instead of ending the run.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("fuzz-pls-model-" + std::to_string(::getpid()) + ".mat");
  {
    std::ofstream(file, std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
  }
  try {
    const auto m = veridan::pls::ReadModelFile(file);
    std::vector<double> x(static_cast<std::size_t>(m.Variables()), 0.5);
    (void)veridan::pls::Predict(m, x);
  } catch (const veridan::pls::PlsError&) {
  }
  return 0;
}
