// Arbitrary bytes as an SPC file: both versions, every flag combination the header can set.
#include <cstdint>

#include "foreign_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  veridan::files::ForeignReadOptions raman;
  raman.excitationNm = 532.0;
  CheckForeignResult(veridan::files::ParseForeignSpectra(bytes, "fuzz.spc", raman), size);
  return 0;
}
