// The physical scene in front of a simulated spectrometer and the detector that records it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "unit_models.h"

namespace veridan::sim {

enum class Source { TestPattern, Halogen, WhiteLed, HgAr, LibsPlasma, Fingerprint, Sun, UvLamp };

// "pattern", "halogen", "led", "hgar", "libs" (optionally "libs:Fe,Cu,Al" naming the plasma's
// elements), "raman", "sun", "uvlamp"; false for any other name. "mixture" (optionally
// "mixture:c1,c2,c3") is the halogen lamp with the absorbing mixture as the sample (see
// MixtureFromScene).
bool SourceFromName(const std::string& name, Source& source);
const char* SourceName(Source source);

// What stands in the light path when the sample is in: the dye filter, or one of the
// coloured glass filters with smooth transmission curves (SampleTransmittance).
enum class SampleKind { Dye, RedGlass, GreenGlass, BlueGlass, AmberGlass, Solution, Mixture };

// "dye", "red", "green", "blue", "amber", "solution", "mixture"; false for any other name.
bool SampleFromName(const std::string& name, SampleKind& sample);
const char* SampleName(SampleKind sample);

// ---- Laser-induced plasma ----
// Elements of the plasma scene (symbols, comma separated). Default "Fe,Cu,Al"; the environment
// variable KVD_SIM_LIBS or a "libs:..." scene name changes it.
void SetPlasmaElements(const std::string& symbols);
std::string PlasmaElements();
inline constexpr double kPlasmaLineSigmaNm = 0.12;
inline constexpr double kPlasmaContinuum = 0.02;  // relative to the strongest line
inline constexpr double kPlasmaFlashCounts = 40000.0;
// Relative emission of a plasma of `symbols` at each wavelength: the database lines of those
// elements as Gaussians of `sigmaNm` on a weak continuum falling with wavelength (strongest
// line near 1). Unknown symbols add nothing.
void PlasmaEmission(const std::vector<std::string>& symbols, const double* nm, int count,
                    double sigmaNm, double continuum, double* out);
std::vector<std::string> SplitSymbols(const std::string& list);

// ---- Raman-like fingerprint ----
// A fixed set of narrow bands on a broad fluorescence background, peak near 1.
void FingerprintEmission(const double* nm, int count, double* out);

// ---- Absorbing mixture ----
// Three absorbers in a clear cell, each a Gaussian band following Beer's law:
// A(nm) = sum_k c_k * absorbancePerUnit_k * exp(-(nm - centre_k)^2 / (2 sigma_k^2)).
// The bands overlap enough that no single wavelength reads one component alone.
struct MixtureBand {
  double centreNm, sigmaNm, absorbancePerUnit;
};
inline constexpr int kMixtureComponents = 3;
inline constexpr std::array<MixtureBand, kMixtureComponents> kMixtureBands{
    {{500.0, 20.0, 0.02}, {585.0, 25.0, 0.015}, {670.0, 30.0, 0.012}}};
using MixtureConcentrations = std::array<double, kMixtureComponents>;
inline constexpr MixtureConcentrations kDefaultMixture{10.0, 20.0, 30.0};
inline constexpr double kMaxMixtureConcentration = 1000.0;
// "c1,c2,c3": one to three numbers in 0..kMaxMixtureConcentration, missing ones 0; false (and
// `out` unchanged) for anything else.
bool ParseMixture(const std::string& list, MixtureConcentrations& out);
// The concentrations a "mixture" or "mixture:c1,c2,c3" name selects (the defaults for the
// bare name); false when the name is no mixture or its list does not parse.
bool MixtureFromName(const std::string& name, MixtureConcentrations& out);
double MixtureAbsorbance(const MixtureConcentrations& c, double nm);

struct SceneSettings {
  Source source = Source::Halogen;
  bool lightOn = true;
  bool sampleIn = false;
  bool noise = true;
  SampleKind sample = SampleKind::Dye;
  double solutionConcentration = 1.0;               // of the "solution" sample
  MixtureConcentrations mixture = kDefaultMixture;  // of the "mixture" sample
  // The dye band fades as exp(-t / dyeFadeSeconds) over simulated operating time; 0: it keeps.
  double dyeFadeSeconds = 0.0;
};

// What makes one unit itself: its wavelength calibration (program scale,
// nm = c3 + c1 p + c2 p^2 + c4 p^3 for physical pixel p) and its identity in the test pattern.
struct UnitOptics {
  int unitNumber = 1;
  double c1 = 0.3;
  double c2 = -1.0e-5;
  double c3 = 350.0;
  double c4 = 0.0;
  // The detector of the unit's model (unit_models.h); the defaults are the "vis" unit's.
  int pixels = 2048;
  Response response = Response::Silicon;
  double darkRatePerMs = 0.02;
  double readNoiseCounts = 6.0;
  std::array<int, 5> hotPixels{517, 1203, 1650, -1, -1};
};
// Optics of unit `unit` of `model`: its calibration with the unit's spread, and its detector.
UnitOptics OpticsFor(const SimModel& model, int unit);

inline constexpr int kPixels = 2048;
// The first raw words are the detector's dummy pixels; at the default clock raw word i sees
// physical pixel i - 2.
inline constexpr int kDummyWords = 2;
inline constexpr std::uint16_t kFullScale = 65535;

// Detector constants, public so tests can compute expectations on their own.
inline constexpr double kBiasCounts = 1000.0;       // offset at 25 degC
inline constexpr double kBiasDriftPerDegree = 2.0;  // counts per degC
inline constexpr double kDarkRatePerMs = 0.02;      // counts per ms at 25 degC, doubling per 6 degC
inline constexpr double kReadNoiseCounts = 6.0;
inline constexpr std::array<int, 3> kHotPixels{517, 1203, 1650};  // physical pixels
inline constexpr double kHotPixelRatePerMs = 5.0;
// The sample: neutral-density filter plus a dye band, absorbance
// A(nm) = kFilterOD + kDyePeak * exp(-(nm - kDyeCentre)^2 / (2 kDyeSigma^2)).
inline constexpr double kFilterOD = 1.0;
inline constexpr double kDyePeak = 0.5;
inline constexpr double kDyeCentre = 520.0;
inline constexpr double kDyeSigma = 25.0;
// The dye solution: the same band in a clear cell, following Beer's law,
// A(nm) = concentration * kSolutionPeakPerUnit * exp(-(nm - kDyeCentre)^2 / (2 kDyeSigma^2)).
inline constexpr double kSolutionPeakPerUnit = 0.25;

// Light at the receptor. The continuous sources are absolute: the halogen scene is a standard
// lamp (a 2900 K blackbody giving kHalogenIrradianceAt600 W/m^2/nm at 600 nm; its certified
// data ship as data/SIMLAMP.ICD), the LED scene a blue emitter plus phosphor band of
// kLedIrradianceScale W/m^2/nm. The detector turns irradiance into counts as
// E(nm) x Responsivity(nm) x integration ms x kCountsPerIrradianceMs.
inline constexpr double kLampKelvin = 2900.0;
inline constexpr double kHalogenIrradianceAt600 = 0.1;
inline constexpr double kLedIrradianceScale = 0.1;
inline constexpr double kCountsPerIrradianceMs = 3000.0;
// Spectral irradiance in W/m^2/nm of a continuous source (0 for the others).
double SourceIrradiance(Source source, double nm);
// The sun scene is the AM1.5 global reference spectrum scaled by kSunScale (so 100 ms stays
// below full scale); the UV lamp a UVA band plus a weaker UVB band:
// kUvLampPeak * (exp(-(nm-365)^2/(2*8^2)) + 0.1 * exp(-(nm-310)^2/(2*6^2))) W/m^2/nm.
inline constexpr double kSunScale = 0.05;
inline constexpr double kUvLampPeak = 0.2;
// Relative spectral responsivity of the detector (1 at 600 nm).
double Responsivity(double nm);
// The same for the unit's own detector kind (Responsivity for silicon).
double ResponsivityOf(const UnitOptics& optics, double nm);

double PixelNm(const UnitOptics& optics, double pixel);
double SampleAbsorbance(double nm);
// The same after `seconds` of operation with a dye band fading by `fadeSeconds` (0: none).
double SampleAbsorbance(double nm, double seconds, double fadeSeconds);
// Fraction of the light a sample lets through at nm (the dye: 10^-SampleAbsorbance; the
// mixture at its default concentrations, RenderFrame uses the scene's).
double SampleTransmittance(SampleKind sample, double nm, double concentration = 1.0);
double SolutionAbsorbance(double concentration, double nm);
// Detector temperature after `seconds` of simulated operation: 25 degC warming towards 28.
double DetectorTemperature(double seconds);

// Light reaching each physical pixel, in counts per ms, before the sample.
using PixelRates = std::array<double, kPixels>;
void ComputeSourceRates(const UnitOptics& optics, Source source, PixelRates& rates);

// The test pattern: raw word i of frame k of unit u holds 4 i + 1000 u + 100 (k mod 8).
std::uint16_t TestPatternWord(int unitNumber, std::uint64_t frame, int word);

// Renders frame `frame` (numbered per unit from 0) as 2048 raw words, the first `dummyWords`
// of them dummy pixels (the detector clock decides how many a frame carries).
void RenderFrame(const UnitOptics& optics, const SceneSettings& scene, const PixelRates& rates,
                 double integrationMs, double operatingSeconds, std::uint64_t frame,
                 std::uint16_t* words, int dummyWords = kDummyWords);

}  // namespace veridan::sim
