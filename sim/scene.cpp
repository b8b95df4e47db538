// Scene physics: lamp spectra, sample, detector response, dark current, noise, saturation.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace veridan::sim {

namespace {

#include "hg_ar_lines.inc"

constexpr double kHc_k = 1.438777e7;  // second radiation constant, nm K
// Peak light level of the line sources in counts per ms. (The continuous sources peak near
// 390 (halogen) and 300 (LED) counts per ms: 100 ms fills the detector to about 60 %.)
constexpr double kLinePeakRate = 800.0;
constexpr double kLineSigmaNm = 0.6;  // instrument line width

double Planck(double nm) {
  return 1.0 / (std::pow(nm, 5.0) * (std::exp(kHc_k / (nm * kLampKelvin)) - 1.0));
}

double Gauss(double nm, double centre, double sigma) {
  const double x = (nm - centre) / sigma;
  return std::exp(-0.5 * x * x);
}

}  // namespace

double Responsivity(double nm) {
  // A silicon array behind a grating: most sensitive near 600 nm, falling off to both sides.
  const double x = (nm - 600.0) / 250.0;
  return std::exp(-x * x);
}

double SourceIrradiance(Source source, double nm) {
  switch (source) {
    case Source::Halogen:
      return kHalogenIrradianceAt600 * Planck(nm) / Planck(600.0);
    case Source::WhiteLed:
      return kLedIrradianceScale * (0.6 * Gauss(nm, 450.0, 10.0) + Gauss(nm, 560.0, 50.0));
    default:
      return 0.0;
  }
}

bool SourceFromName(const std::string& name, Source& source) {
  if (name == "pattern")
    source = Source::TestPattern;
  else if (name == "halogen")
    source = Source::Halogen;
  else if (name == "led")
    source = Source::WhiteLed;
  else if (name == "hgar")
    source = Source::HgAr;
  else
    return false;
  return true;
}

const char* SourceName(Source source) {
  switch (source) {
    case Source::TestPattern:
      return "pattern";
    case Source::Halogen:
      return "halogen";
    case Source::WhiteLed:
      return "led";
    case Source::HgAr:
      return "hgar";
  }
  return "";
}

double PixelNm(const UnitOptics& o, double p) {
  return o.c3 + o.c1 * p + o.c2 * p * p + o.c4 * p * p * p;
}

double SampleAbsorbance(double nm) {
  return kFilterOD + kDyePeak * Gauss(nm, kDyeCentre, kDyeSigma);
}

double SampleAbsorbance(double nm, double seconds, double fadeSeconds) {
  const double left = fadeSeconds > 0 ? std::exp(-std::max(seconds, 0.0) / fadeSeconds) : 1.0;
  return kFilterOD + kDyePeak * left * Gauss(nm, kDyeCentre, kDyeSigma);
}

bool SampleFromName(const std::string& name, SampleKind& sample) {
  if (name == "dye")
    sample = SampleKind::Dye;
  else if (name == "red")
    sample = SampleKind::RedGlass;
  else if (name == "green")
    sample = SampleKind::GreenGlass;
  else if (name == "blue")
    sample = SampleKind::BlueGlass;
  else if (name == "amber")
    sample = SampleKind::AmberGlass;
  else
    return false;
  return true;
}

const char* SampleName(SampleKind sample) {
  switch (sample) {
    case SampleKind::Dye: return "dye";
    case SampleKind::RedGlass: return "red";
    case SampleKind::GreenGlass: return "green";
    case SampleKind::BlueGlass: return "blue";
    case SampleKind::AmberGlass: return "amber";
  }
  return "";
}

double SampleTransmittance(SampleKind sample, double nm) {
  // Glass filters: a small leak plus a logistic edge or a Gaussian band (documented in
  // sim/README.md so tests can compute the expected colour themselves).
  switch (sample) {
    case SampleKind::Dye:
      return std::pow(10.0, -SampleAbsorbance(nm));
    case SampleKind::RedGlass:
      return 0.02 + 0.88 / (1.0 + std::exp(-(nm - 610.0) / 10.0));
    case SampleKind::GreenGlass:
      return 0.03 + 0.82 * Gauss(nm, 530.0, 35.0);
    case SampleKind::BlueGlass:
      return 0.03 + 0.85 / (1.0 + std::exp((nm - 470.0) / 12.0));
    case SampleKind::AmberGlass:
      return 0.02 + 0.9 / (1.0 + std::exp(-(nm - 530.0) / 12.0));
  }
  return 1.0;
}

double DetectorTemperature(double seconds) {
  return 25.0 + 3.0 * (1.0 - std::exp(-std::max(0.0, seconds) / 300.0));
}

void ComputeSourceRates(const UnitOptics& optics, Source source, PixelRates& rates) {
  for (int p = 0; p < kPixels; ++p) {
    const double nm = PixelNm(optics, p);
    double s = 0.0;
    switch (source) {
      case Source::TestPattern:
        break;
      case Source::Halogen:
      case Source::WhiteLed:
        s = SourceIrradiance(source, nm);
        break;
      case Source::HgAr:
        for (const EmissionLine& l : kHgArLines) {
          if (std::abs(nm - l.nm) > 6.0 * kLineSigmaNm) continue;
          s += (l.mercury ? 1.0 : 0.5) * l.intensity / 1000.0 * Gauss(nm, l.nm, kLineSigmaNm);
        }
        break;
    }
    rates[p] = s * Responsivity(nm);
  }
  // Continuous sources are absolute; lines keep their relative strengths.
  const double gain =
      (source == Source::Halogen || source == Source::WhiteLed) ? kCountsPerIrradianceMs
                                                                 : kLinePeakRate;
  for (double& r : rates) r *= gain;
}

std::uint16_t TestPatternWord(int unitNumber, std::uint64_t frame, int word) {
  return static_cast<std::uint16_t>(4 * word + 1000 * unitNumber +
                                    100 * static_cast<int>(frame % 8));
}

void RenderFrame(const UnitOptics& optics, const SceneSettings& scene, const PixelRates& rates,
                 double integrationMs, double operatingSeconds, std::uint64_t frame,
                 std::uint16_t* words, int dummyWords) {
  if (scene.source == Source::TestPattern) {
    for (int i = 0; i < kPixels; ++i) words[i] = TestPatternWord(optics.unitNumber, frame, i);
    return;
  }
  const double temp = DetectorTemperature(operatingSeconds);
  const double bias = kBiasCounts + kBiasDriftPerDegree * (temp - 25.0);
  const double darkRate = kDarkRatePerMs * std::exp2((temp - 25.0) / 6.0);
  std::mt19937_64 rng(0x5EED0000ULL + 7919ULL * static_cast<std::uint64_t>(optics.unitNumber) +
                      frame);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int i = 0; i < kPixels; ++i) {
    const int p = i - dummyWords;
    double electrons = darkRate * integrationMs;
    if (p >= 0) {
      if (scene.lightOn) {
        double light = rates[p];
        if (scene.sampleIn) {
          const double nm = PixelNm(optics, p);
          light *= scene.sample == SampleKind::Dye && scene.dyeFadeSeconds > 0
                       ? std::pow(10.0, -SampleAbsorbance(nm, operatingSeconds, scene.dyeFadeSeconds))
                       : SampleTransmittance(scene.sample, nm);
        }
        electrons += light * integrationMs;
      }
      if (std::find(kHotPixels.begin(), kHotPixels.end(), p) != kHotPixels.end()) {
        electrons += kHotPixelRatePerMs * integrationMs;
      }
    }
    double v = bias + electrons;
    if (scene.noise) v += std::sqrt(electrons) * normal(rng) + kReadNoiseCounts * normal(rng);
    v = std::clamp(std::round(v), 0.0, static_cast<double>(kFullScale));
    words[i] = static_cast<std::uint16_t>(v);
  }
}

}  // namespace veridan::sim
