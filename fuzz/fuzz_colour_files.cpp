// Feeds arbitrary bytes to the colour windows' readers of outside files: the colour standard
// line and the three installation tables.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/applications/colour/cielab.h"
#include "core/applications/colour/light.h"
#include "core/applications/colour/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridan::applications::colour;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // An accepted standard written back reads as the same standard.
  if (auto v = ParseStandardLine(text); v && v->illuminantIndex >= 1 && v->illuminantIndex <= 19) {
    const auto again = ParseStandardLine(
        FormatStandardLine(v->L, v->a, v->b, static_cast<int>(v->illuminantIndex)));
    if (!again || again->illuminantIndex != v->illuminantIndex) std::abort();
  }
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("fuzz-colour-" + std::to_string(::getpid()));
  { std::ofstream(file, std::ios::binary) << text; }
  std::string error;
  ColorimetryTable lab;
  ChromaTable chroma;
  CctTable cct;
  const int illuminant = size > 0 ? 1 + data[0] % 19 : 6;
  ReadColorimetryTable(file, illuminant, lab, error);
  ReadChromaTable(file, chroma, error);
  if (ReadCctTable(file, cct, error) == TableStatus::Ok) CctFromUv(cct, 0.2, 0.3);
  ReadTileCorrection(file, file);
  return 0;
}
