// The MicroNIR's reply framing on arbitrary bytes: cut into chunks, with spectrum messages
// asked for along the way, it must stay within its bounds and never read past its buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/instrument/micronir_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using veridan::instrument::MicroNirParser;
  MicroNirParser parser;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    // The first byte of each piece picks its length and whether a spectrum is asked for.
    const unsigned control = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    const std::size_t take = std::min<std::size_t>(rest.size(), 1 + control % 64);
    parser.Feed(rest.substr(0, take));
    rest.remove_prefix(take);
    if (parser.TakeReady() > 0 && parser.values.Pixels > 0)
      parser.ExpectSpectrum(parser.values.Pixels);
    if (control & 0x80) parser.FlushPartialLine();
    if (parser.TakeSpectrum() &&
        (parser.SpectrumPixels() < 1 ||
         parser.SpectrumPixels() > veridan::instrument::kMicroNirMaxPixels)) {
      std::abort();
    }
    const auto& v = parser.values;
    if (v.Pixels < 0 || v.Pixels > veridan::instrument::kMicroNirMaxPixels) std::abort();
    if (v.Pixels > 0 && v.Pixels != v.MaxWl - v.MinWl) std::abort();
  }
  return 0;
}
