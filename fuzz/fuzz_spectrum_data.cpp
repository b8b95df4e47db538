// Feeds arbitrary bytes to the reader behind "veridan-cli convert" and "info", under every file
// kind it treats apart, and writes whatever it accepts in every output format.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/number_format.h"
#include "core/files/spectrum_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using veridan::files::SpectrumKind;
  // The first byte picks the kind: memory files and time series are read differently.
  static const SpectrumKind kinds[] = {SpectrumKind::Scope,        SpectrumKind::Absorbance,
                                       SpectrumKind::Transmission, SpectrumKind::Irradiance,
                                       SpectrumKind::TimeSeries,   SpectrumKind::Calibration,
                                       SpectrumKind::DarkMemory,   SpectrumKind::ReferenceMemory};
  const SpectrumKind kind = size > 0 ? kinds[data[0] % 8] : SpectrumKind::Scope;
  const std::string_view text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                              size > 0 ? size - 1 : 0);
  // The fast number reader must agree with the general one on every text, bit for bit.
  for (std::string_view piece : {text, text.substr(0, 24)}) {
    const auto fast = veridan::files::ParseNumber(piece);
    const auto general = veridan::common::ParseFloat(piece);
    if (fast.has_value() != general.has_value() ||
        (fast && std::memcmp(&*fast, &*general, sizeof(double)) != 0))
      std::abort();
  }
  // Every line the program-line reader takes (a word at a time or a character at a time)
  // holds two numbers that the general parser reads to the same floats.
  for (const char* at = text.data(); at < text.data() + text.size();) {
    const char* const end = text.data() + text.size();
    float x = 0, y = 0;
    int n = 0;
    const char* next = veridan::files::ReadProgramDataLines(at, end, &x, &y, n, 1);
    if (n == 0) {
      const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      at = lf ? static_cast<const char*>(lf) + 1 : end;
      continue;
    }
    std::string_view line(at, static_cast<std::size_t>(next - at));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) std::abort();
    const auto gx = veridan::common::ParseFloat(line.substr(0, blank));
    const auto gy = veridan::common::ParseFloat(line.substr(blank + 1));
    if (!gx || !gy) std::abort();
    const float fx = static_cast<float>(*gx), fy = static_cast<float>(*gy);
    if (std::memcmp(&fx, &x, sizeof x) != 0 || std::memcmp(&fy, &y, sizeof y) != 0) std::abort();
    at = next;
  }
  const auto r = veridan::files::ParseSpectrumText(text, kind);
  // The fast line reader must give exactly what the general one gives.
  const auto slow = veridan::files::ParseSpectrumText(text, kind, false);
  if (r.data.has_value() != slow.data.has_value() || r.error != slow.error) std::abort();
  if (r.data &&
      (r.data->x.size() != slow.data->x.size() || r.data->unitCode != slow.data->unitCode ||
       std::memcmp(r.data->x.data(), slow.data->x.data(), 4 * r.data->x.size()) != 0 ||
       std::memcmp(r.data->y.data(), slow.data->y.data(), 4 * r.data->y.size()) != 0))
    std::abort();
  if (r.data) {
    (void)veridan::files::ToCsv(*r.data);
    (void)veridan::files::ToSpc(*r.data);
    (void)veridan::files::ToJcamp(*r.data, "fuzz", veridan::files::JcampForm::Auto);
    (void)veridan::files::ToJcamp(*r.data, "fuzz", veridan::files::JcampForm::XyPoints);
  }
  return 0;
}
