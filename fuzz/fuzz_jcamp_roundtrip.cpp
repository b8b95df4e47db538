// Differential: points made from the input are written by the program's JCAMP-DX writer in
// each of its forms and read back by the JCAMP-DX reader, which must give the same points.
// Y values are any finite floats (signs, exponents, subnormals); X rises by input-chosen
// steps (and by one step throughout for the XYDATA form).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/files/foreign_spectra.h"
#include "core/files/spectrum_data.h"

namespace {

float FloatAt(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return std::isfinite(v) ? v : 0.0f;
}

void Check(const veridan::files::SpectrumData& d, veridan::files::JcampForm form, bool exactX) {
  const std::string text = veridan::files::ToJcamp(d, "round trip", form);
  const auto f = veridan::files::ParseForeignSpectra(text, "r.jdx");
  if (!f.ok() || f.spectra.size() != 1) std::abort();
  const auto& s = f.spectra[0];
  if (s.y.size() != d.y.size()) std::abort();
  const double factor = d.kind == veridan::files::SpectrumKind::Transmission ? 0.01 : 1.0;
  for (std::size_t i = 0; i < d.y.size(); ++i) {
    // The writer prints each float in its shortest exact form.
    if (static_cast<float>(s.y[i] / factor) != d.y[i] &&
        std::fabs(s.y[i] / factor - d.y[i]) > 1e-6 * std::fabs(d.y[i]))
      std::abort();
    if (factor == 1.0 && static_cast<float>(s.y[i]) != d.y[i]) std::abort();
    const double dx = std::fabs(s.xNm[i] - d.x[i]);
    if (exactX ? static_cast<float>(s.xNm[i]) != d.x[i]
               : dx > 1e-3 * std::fabs(d.x[1] - d.x[0]) + 1e-4 * std::fabs(d.x[i]))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  veridan::files::SpectrumData d;
  d.kind = data[0] & 1 ? veridan::files::SpectrumKind::Transmission
                       : veridan::files::SpectrumKind::Absorbance;
  const float x0 = static_cast<float>(static_cast<std::int16_t>(data[1] | data[2] << 8)) / 8 + 5000;
  const float step = static_cast<float>(1 + data[3]) / 16;
  data += 4, size -= 4;
  float x = x0;
  veridan::files::SpectrumData even = d;
  for (std::size_t i = 0; i + 5 <= size && d.x.size() < 4000; i += 5) {
    const float y = FloatAt(data + i);
    d.x.push_back(x);
    d.y.push_back(y);
    even.x.push_back(x0 + step * static_cast<float>(even.x.size()));
    even.y.push_back(y);
    x += static_cast<float>(1 + data[i + 4]) / 16;
  }
  if (d.x.size() < 2) return 0;
  Check(d, veridan::files::JcampForm::XyPoints, true);
  Check(d, veridan::files::JcampForm::PeakTable, true);
  if (veridan::files::EquallySpaced(even.x)) Check(even, veridan::files::JcampForm::XyData, false);
  return 0;
}
