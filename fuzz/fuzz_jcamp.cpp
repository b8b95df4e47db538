// Arbitrary bytes as a JCAMP-DX file (.jdx): every encoding, blocks and records.
#include <cstdint>

#include "foreign_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  veridan::files::ForeignReadOptions raman;
  raman.excitationNm = 785.0;
  CheckForeignResult(veridan::files::ParseForeignSpectra(text, "fuzz.jdx"), size);
  CheckForeignResult(veridan::files::ParseForeignSpectra(text, "fuzz.jdx", raman), size);
  return 0;
}
