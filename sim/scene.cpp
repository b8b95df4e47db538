// Scene physics: lamp spectra, sample, detector response, dark current, noise, saturation.
#include "scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>

namespace veridan::sim {

namespace {

#include "hg_ar_lines.inc"
#include "libs_lines.inc"

// Computes the words a simulated spectrometer's detector delivers for a light source.
// ComputeSourceRates maps pixels to wavelengths and turns the source into a light rate per pixel,
// and RenderFrame combines these rates with exposure time, sample, dark current, bias and noise.
// The rates do not depend on exposure or sample, but must be computed again when the optics, the
// source or the plasma elements change. Plasma light is the exception: its rates are a relative
// profile that RenderFrame leaves out. The plasma's element list is the one piece of changeable
// state kept here.
std::string& PlasmaElementList() {
  static std::string list = [] {
    // The variable is read once, at the first use of the list; later changes to the environment
    // have no effect, while SetPlasmaElements replaces the text at any time.
    const char* env = std::getenv("KVD_SIM_LIBS");
    return std::string(env != nullptr && *env != '\0' ? env : "Fe,Cu,Al");
  }();
  return list;
}

// Bands of the fingerprint scene: wavelength nm, relative height, width nm.
constexpr double kFingerprintBands[][3] = {
    {452.0, 0.35, 1.2}, {487.5, 0.6, 1.5}, {503.0, 1.0, 1.0},  {531.2, 0.45, 2.0},
    {558.8, 0.8, 1.3},  {590.4, 0.3, 1.0}, {612.0, 0.55, 1.8}, {655.6, 0.7, 1.1},
    {701.3, 0.25, 2.5}, {742.9, 0.5, 1.4}, {798.1, 0.4, 1.6},  {846.0, 0.2, 2.2}};
#include "sun_am15g.inc"

constexpr double kHc_k = 1.438777e7;  // second radiation constant, nm K
// Peak light level of the line sources in counts per ms. (The continuous sources peak near
// 390 (halogen) and 300 (LED) counts per ms: 100 ms fills the detector to about 60 %.)
constexpr double kLinePeakRate = 800.0;
// Counts per ms at the fingerprint scene's strongest band (its scale is arbitrary).
constexpr double kFingerprintPeakRate = 400.0;
constexpr double kLineSigmaNm = 0.6;  // instrument line width

// The constant factor of Planck's law is left out, so a single value has no unit; SourceIrradiance
// uses it as a ratio to 600 nm.
double Planck(double nm) {
  return 1.0 / (std::pow(nm, 5.0) * (std::exp(kHc_k / (nm * kLampKelvin)) - 1.0));
}

// The peak is 1, not the area: one sigma from the centre gives about 0.61. Sigma must not be zero.
double Gauss(double nm, double centre, double sigma) {
  const double x = (nm - centre) / sigma;
  return std::exp(-0.5 * x * x);
}

}  // namespace

double Responsivity(double nm) {
  // A silicon array behind a grating: most sensitive near 600 nm, falling off to both sides.
  const double x = (nm - 600.0) / 250.0;
  // There is no factor 0.5 here, unlike in Gauss, so 250 nm from the peak the response is 1/e,
  // about 0.37.
  return std::exp(-x * x);
}

double ResponsivityOf(const UnitOptics& optics, double nm) {
  switch (optics.response) {
    case Response::Silicon:
      break;
    case Response::UvSilicon: {
      const double x = (nm - 550.0) / 330.0;
      return std::exp(-x * x);
    }
    case Response::InGaAs: {
      const double x = (nm - 1450.0) / 450.0;
      // The second factor is the steep long-wave cut-off: 0.5 at 1690 nm and about 0.05 at 1720
      // nm.
      return std::exp(-x * x) / (1.0 + std::exp((nm - 1690.0) / 10.0));
    }
  }
  return Responsivity(nm);
}

UnitOptics OpticsFor(const SimModel& model, int unit) {
  UnitOptics o;
  o.unitNumber = unit;
  // Unit 1 gets the model's own values and each later unit one more step, so unit 3 is shifted by
  // two steps and identical models still differ in calibration.
  o.c1 = model.c1 + (unit - 1) * model.c1PerUnit;
  o.c2 = model.c2;
  o.c3 = model.c3 + (unit - 1) * model.c3PerUnit;
  o.c4 = model.c4;
  o.pixels = model.pixels;
  o.response = model.response;
  o.darkRatePerMs = model.darkRatePerMs;
  o.readNoiseCounts = model.readNoiseCounts;
  o.hotPixels = model.hotPixels;
  return o;
}

double SourceIrradiance(Source source, double nm) {
  switch (source) {
    case Source::Halogen:
      // Dividing by the value at 600 nm makes the result there exactly kHalogenIrradianceAt600.
      return kHalogenIrradianceAt600 * Planck(nm) / Planck(600.0);
    case Source::WhiteLed:
      return kLedIrradianceScale * (0.6 * Gauss(nm, 450.0, 10.0) + Gauss(nm, 560.0, 50.0));
    case Source::Sun: {
      // The upper limit is exclusive because the interpolation also reads entry i + 1. At 500.25
      // nm the result is three quarters of the 500 nm entry and one quarter of the 501 nm entry.
      if (nm < kSunFirstNm || nm >= kSunLastNm) return 0.0;
      const int i = static_cast<int>(nm) - kSunFirstNm;
      const double f = nm - std::floor(nm);
      return kSunScale * (kSunAm15g[i] + f * (kSunAm15g[i + 1] - kSunAm15g[i]));
    }
    case Source::UvLamp:
      return kUvLampPeak * (Gauss(nm, 365.0, 8.0) + 0.1 * Gauss(nm, 310.0, 6.0));
    default:
      // The line sources, the plasma and the test pattern have no continuous irradiance;
      // ComputeSourceRates handles them separately.
      return 0.0;
  }
}

// Besides choosing the source, a "libs:" name stores the plasma's elements, so this is no pure
// lookup. A mixture name yields the halogen lamp, and its concentrations are checked but dropped:
// the caller must parse them again to apply them. An unknown name leaves `source` as it was.
bool SourceFromName(const std::string& name, Source& source) {
  if (name == "pattern")
    source = Source::TestPattern;
  else if (name == "halogen")
    source = Source::Halogen;
  else if (name == "led")
    source = Source::WhiteLed;
  else if (name == "hgar")
    source = Source::HgAr;
  else if (name == "raman")
    source = Source::Fingerprint;
  else if (name == "libs" || name.rfind("libs:", 0) == 0) {
    source = Source::LibsPlasma;
    // "libs" and "libs:" are at most 5 characters long and keep the current elements.
    if (name.size() > 5) SetPlasmaElements(name.substr(5));
  } else if (name == "sun")
    source = Source::Sun;
  else if (name == "uvlamp")
    source = Source::UvLamp;
  else if (MixtureConcentrations c{}; MixtureFromName(name, c))
    source = Source::Halogen;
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
    case Source::LibsPlasma:
      return "libs";
    case Source::Fingerprint:
      return "raman";
    case Source::Sun:
      return "sun";
    case Source::UvLamp:
      return "uvlamp";
  }
  return "";
}

void SetPlasmaElements(const std::string& symbols) {
  PlasmaElementList() = symbols;
}
std::string PlasmaElements() {
  return PlasmaElementList();
}

std::vector<std::string> SplitSymbols(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  // The added comma flushes the last symbol. Separators in a row produce no empty entries, so "Fe,
  // Cu" gives Fe and Cu.
  for (char c : list + ",") {
    if (c == ',' || c == ' ' || c == ';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// Overwrites `out` with the continuum and then adds the lines, so the buffer needs no clearing.
// The continuum equals its parameter at 400 nm and half of it at 800 nm; the floor of 100 nm keeps
// the division away from zero.
void PlasmaEmission(const std::vector<std::string>& symbols, const double* nm, int count,
                    double sigmaNm, double continuum, double* out) {
  for (int i = 0; i < count; ++i) {
    // Bremsstrahlung-like continuum, falling towards the red.
    out[i] = continuum * 400.0 / std::max(nm[i], 100.0);
  }
  for (const PlasmaLine& l : kPlasmaLines) {
    // A symbol without an entry in the line table adds nothing and raises no error.
    if (std::find(symbols.begin(), symbols.end(), l.symbol) == symbols.end()) continue;
    for (int i = 0; i < count; ++i) {
      // At 8 sigma a line has fallen to about 1e-14 of its height, so skipping the rest saves time
      // without a visible step.
      if (std::abs(nm[i] - l.nm) > 8.0 * sigmaNm) continue;
      out[i] += l.relative * Gauss(nm[i], l.nm, sigmaNm);
    }
  }
}

void FingerprintEmission(const double* nm, int count, double* out) {
  for (int i = 0; i < count; ++i) {
    double v = 0.15 * Gauss(nm[i], 650.0, 180.0);
    // Each band holds centre, height and sigma, in that order, and rides on the weak, broad
    // background of the line above.
    for (const auto& b : kFingerprintBands) v += b[1] * Gauss(nm[i], b[0], b[2]);
    out[i] = v;
  }
}

// The result is built in a local copy and handed over at the end, so a refused list leaves `out`
// unchanged.
bool ParseMixture(const std::string& list, MixtureConcentrations& out) {
  MixtureConcentrations c{};
  std::size_t start = 0;
  int k = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    // One item more than there are components is refused, while a shorter list is accepted and
    // leaves the others at 0: "2" sets just the first.
    if (k == kMixtureComponents) return false;
    double v = 0.0;
    const auto r = std::from_chars(item.data(), item.data() + item.size(), v);
    // An empty item as in "1,,2" and trailing text as in "1.5x" are refused. The negated
    // comparison also catches NaN.
    if (item.empty() || r.ec != std::errc() || r.ptr != item.data() + item.size() || !(v >= 0.0) ||
        v > kMaxMixtureConcentration) {
      return false;
    }
    c[static_cast<std::size_t>(k++)] = v;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out = c;
  return true;
}

bool MixtureFromName(const std::string& name, MixtureConcentrations& out) {
  if (name == "mixture") {
    out = kDefaultMixture;
    return true;
  }
  return name.rfind("mixture:", 0) == 0 && ParseMixture(name.substr(8), out);
}

double MixtureAbsorbance(const MixtureConcentrations& c, double nm) {
  double a = 0.0;
  for (int k = 0; k < kMixtureComponents; ++k) {
    const auto& b = kMixtureBands[static_cast<std::size_t>(k)];
    // Absorbances of the components add up, as in the Beer-Lambert law; a negative concentration
    // counts as 0.
    a += std::max(0.0, c[static_cast<std::size_t>(k)]) * b.absorbancePerUnit *
         Gauss(nm, b.centreNm, b.sigmaNm);
  }
  return a;
}

double PixelNm(const UnitOptics& o, double p) {
  // The coefficients are not in order of power: c3 is the wavelength of pixel 0, c1 the linear, c2
  // the quadratic and c4 the cubic term.
  return o.c3 + o.c1 * p + o.c2 * p * p + o.c4 * p * p * p;
}

double SampleAbsorbance(double nm) {
  return kFilterOD + kDyePeak * Gauss(nm, kDyeCentre, kDyeSigma);
}

double SampleAbsorbance(double nm, double seconds, double fadeSeconds) {
  // Just the dye band fades, not the constant kFilterOD: after one fadeSeconds about 37 % of the
  // band is left. Zero or a negative fade time switches fading off.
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
  else if (name == "solution")
    sample = SampleKind::Solution;
  else if (name == "mixture")
    sample = SampleKind::Mixture;
  else
    return false;
  return true;
}

const char* SampleName(SampleKind sample) {
  switch (sample) {
    case SampleKind::Dye:
      return "dye";
    case SampleKind::RedGlass:
      return "red";
    case SampleKind::GreenGlass:
      return "green";
    case SampleKind::BlueGlass:
      return "blue";
    case SampleKind::AmberGlass:
      return "amber";
    case SampleKind::Solution:
      return "solution";
    case SampleKind::Mixture:
      return "mixture";
  }
  return "";
}

double SolutionAbsorbance(double concentration, double nm) {
  // Proportional to concentration, without the constant offset of the dye filter: doubling it
  // squares the transmittance, from 0.1 to 0.01.
  return std::max(0.0, concentration) * kSolutionPeakPerUnit * Gauss(nm, kDyeCentre, kDyeSigma);
}

double SampleTransmittance(SampleKind sample, double nm, double concentration) {
  // Glass filters: a small leak plus a logistic edge or a Gaussian band (documented in
  // sim/README.md so tests can compute the expected colour themselves).
  switch (sample) {
    case SampleKind::Dye:
      // Absorbance is a decimal logarithm: 1 passes 10 % of the light and 2 passes 1 %.
      return std::pow(10.0, -SampleAbsorbance(nm));
    case SampleKind::RedGlass:
      // Passes long wavelengths: 0.46 at the 610 nm edge, rising to 0.90 well above it.
      return 0.02 + 0.88 / (1.0 + std::exp(-(nm - 610.0) / 10.0));
    case SampleKind::GreenGlass:
      return 0.03 + 0.82 * Gauss(nm, 530.0, 35.0);
    case SampleKind::BlueGlass:
      // The sign of the exponent is the opposite of the red filter's, so this one passes short
      // wavelengths: 0.455 at 470 nm and close to 0.88 far below.
      return 0.03 + 0.85 / (1.0 + std::exp((nm - 470.0) / 12.0));
    case SampleKind::AmberGlass:
      return 0.02 + 0.9 / (1.0 + std::exp(-(nm - 530.0) / 12.0));
    case SampleKind::Solution:
      return std::pow(10.0, -SolutionAbsorbance(concentration, nm));
    case SampleKind::Mixture:
      // The signature has room for one concentration, so the default mixture is used. RenderFrame
      // calls MixtureAbsorbance itself to apply the scene's own values.
      return std::pow(10.0, -MixtureAbsorbance(kDefaultMixture, nm));
  }
  return 1.0;
}

double DetectorTemperature(double seconds) {
  // Warms from 25 towards 28 degrees; after 300 s it is at about 26.9. Negative times count as
  // switch-on.
  return 25.0 + 3.0 * (1.0 - std::exp(-std::max(0.0, seconds) / 300.0));
}

void ComputeSourceRates(const UnitOptics& optics, Source source, PixelRates& rates) {
  // Fills the whole array, even for a detector with fewer pixels; RenderFrame ignores the surplus.
  for (int p = 0; p < kPixels; ++p) {
    const double nm = PixelNm(optics, p);
    double s = 0.0;
    switch (source) {
      case Source::TestPattern:
        break;
      case Source::Halogen:
      case Source::WhiteLed:
      case Source::Sun:
      case Source::UvLamp:
        s = SourceIrradiance(source, nm);
        break;
      case Source::LibsPlasma:
      case Source::Fingerprint:
        break;
      case Source::HgAr:
        for (const EmissionLine& l : kHgArLines) {
          // 6 sigma is 3.6 nm here, where a line is down to about 1.5e-8 of its peak.
          if (std::abs(nm - l.nm) > 6.0 * kLineSigmaNm) continue;
          // Intensity 1000 gives a mercury line height 1; the other lines are halved.
          s += (l.mercury ? 1.0 : 0.5) * l.intensity / 1000.0 * Gauss(nm, l.nm, kLineSigmaNm);
        }
        break;
    }
    rates[p] = s * ResponsivityOf(optics, nm);
  }
  // These two work on a whole array of wavelengths and overwrite the zeros the loop above left in
  // `rates`.
  if (source == Source::LibsPlasma || source == Source::Fingerprint) {
    std::vector<double> nm(kPixels);
    for (int p = 0; p < kPixels; ++p) nm[p] = PixelNm(optics, p);
    if (source == Source::LibsPlasma) {
      // The plasma's profile: it is light only while a flash lasts.
      PlasmaEmission(SplitSymbols(PlasmaElements()), nm.data(), kPixels, kPlasmaLineSigmaNm,
                     kPlasmaContinuum, rates.data());
      // The plasma keeps its own scale (strongest line 1), so elements whose lines lie outside
      // the unit's range leave only the weak continuum.
      return;
    }
    FingerprintEmission(nm.data(), kPixels, rates.data());
    // The peak is taken after the response is applied, so the brightest pixel reaches
    // kFingerprintPeakRate on any unit: 400 counts per ms, or 40000 in 100 ms. The test for zero
    // below avoids a division by zero when no light is left.
    double peak = 0.0;
    for (int p = 0; p < kPixels; ++p) {
      rates[p] *= ResponsivityOf(optics, nm[p]);
      peak = std::max(peak, rates[p]);
    }
    for (double& r : rates) r = peak > 0.0 ? r / peak * kFingerprintPeakRate : 0.0;
    return;
  }
  // Continuous sources are absolute; lines keep their relative strengths.
  const double gain = (source == Source::Halogen || source == Source::WhiteLed ||
                       source == Source::Sun || source == Source::UvLamp)
                          ? kCountsPerIrradianceMs
                          : kLinePeakRate;
  for (double& r : rates) r *= gain;
}

// Unit 2, frame 9, word 10 gives 40 + 2000 + 100 = 2140. The frame part repeats every 8 frames, so
// a reader can spot a lost, swapped or shifted frame.
std::uint16_t TestPatternWord(int unitNumber, std::uint64_t frame, int word) {
  return static_cast<std::uint16_t>(4 * word + 1000 * unitNumber +
                                    100 * static_cast<int>(frame % 8));
}

namespace {

// Gaussian noise for a whole frame: xoshiro256** with Marsaglia's polar method, two deviates
// per accepted pair. The library's engine and distribution made the simulated readout take
// longer than a 1 ms exposure's worth of work per frame.
class FrameNoise {
 public:
  explicit FrameNoise(std::uint64_t seed) {
    for (auto& word : s_) {  // splitmix64 spreads a small seed over the whole state
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
  }
  double Normal() {
    // The polar method yields two deviates at a time; the second waits here for the next call.
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    double u, v, s;
    do {
      u = 2.0 * Uniform() - 1.0;
      v = 2.0 * Uniform() - 1.0;
      // Points outside the unit circle are drawn again, about 21 % of the pairs. Zero is excluded
      // because its logarithm is infinite.
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * f;
    haveSpare_ = true;
    return u * f;
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  double Uniform() {
    // The output is taken from the state before it is advanced, and `t` must be saved before s_[1]
    // changes; reordering these steps gives a different generator.
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    // The top 53 bits fit a double exactly, so the result lies in [0, 1) and never rounds up to 1.
    return static_cast<double>(result >> 11) * 0x1.0p-53;
  }
  std::uint64_t s_[4];
  double spare_ = 0.0;
  bool haveSpare_ = false;
};

}  // namespace

void RenderFrame(const UnitOptics& optics, const SceneSettings& scene, const PixelRates& rates,
                 double integrationMs, double operatingSeconds, std::uint64_t frame,
                 std::uint16_t* words, int dummyWords) {
  // Returns before bias, light and noise are applied, so the pattern is exact. It counts raw words
  // and is not shifted by dummyWords.
  if (scene.source == Source::TestPattern) {
    for (int i = 0; i < kPixels; ++i) words[i] = TestPatternWord(optics.unitNumber, frame, i);
    return;
  }
  const double temp = DetectorTemperature(operatingSeconds);
  const double bias = kBiasCounts + kBiasDriftPerDegree * (temp - 25.0);
  // Dark current doubles for every 6 degrees; the 3 degrees of warm-up raise it by a factor of up
  // to about 1.41.
  const double darkRate = optics.darkRatePerMs * std::exp2((temp - 25.0) / 6.0);
  // The seed depends on the unit and frame number alone, so rendering the same frame again repeats
  // its noise.
  FrameNoise noise(0x5EED0000ULL + 7919ULL * static_cast<std::uint64_t>(optics.unitNumber) + frame);
  const double readVariance = optics.readNoiseCounts * optics.readNoiseCounts;
  for (int i = 0; i < kPixels; ++i) {
    // With 10 dummy words, word 10 holds pixel 0. Words outside the detector's pixels still get
    // bias, dark current and noise, but no light.
    const int p = i - dummyWords;
    double electrons = darkRate * integrationMs;
    if (p >= 0 && p < optics.pixels) {
      // The plasma shines only during a flash (added by the unit), never steadily.
      if (scene.lightOn && scene.source != Source::LibsPlasma) {
        double light = rates[p];
        if (scene.sampleIn) {
          const double nm = PixelNm(optics, p);
          // Dye with a fade time and the mixture need values SampleTransmittance does not take, so
          // they are computed here; other samples go through it.
          light *=
              scene.sample == SampleKind::Dye && scene.dyeFadeSeconds > 0
                  ? std::pow(10.0, -SampleAbsorbance(nm, operatingSeconds, scene.dyeFadeSeconds))
              : scene.sample == SampleKind::Mixture
                  ? std::pow(10.0, -MixtureAbsorbance(scene.mixture, nm))
                  : SampleTransmittance(scene.sample, nm, scene.solutionConcentration);
        }
        electrons += light * integrationMs;
      }
      if (std::find(optics.hotPixels.begin(), optics.hotPixels.end(), p) !=
          optics.hotPixels.end()) {
        // Added after the sample and outside the light test, so a hot pixel shows in dark frames
        // too and grows with exposure time.
        electrons += kHotPixelRatePerMs * integrationMs;
      }
    }
    // The bias is an electronic offset and stays out of the variance below: 10000 electrons with a
    // read noise of 10 give a deviation of about 100.5.
    double v = bias + electrons;
    // Shot noise (variance = electrons) and read noise are independent Gaussians: their sum is
    // one Gaussian with the summed variance.
    if (scene.noise) v += std::sqrt(electrons + readVariance) * noise.Normal();
    // Noise can push a value below zero and strong light above full scale. Clamping before the
    // cast makes the detector saturate and keeps the conversion to 16 bits defined.
    v = std::clamp(std::round(v), 0.0, static_cast<double>(kFullScale));
    words[i] = static_cast<std::uint16_t>(v);
  }
}

}  // namespace veridan::sim
