// Arbitrary bytes as a text table (.csv), and as a file of unknown name, where the content
// alone picks the reader.
#include <cstdint>

#include "foreign_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckForeignResult(veridan::files::ParseForeignSpectra(text, "fuzz.csv"), size);
  CheckForeignResult(veridan::files::ParseForeignSpectra(text, "fuzz"), size);
  return 0;
}
