// Radiometric and photometric units: the per-pixel conversion factors built from a channel's
// irradiance calibration file (ICF), the unit, flux-area, range and aperture commands, and the
// integrated readouts (irradiance, PAR with YPF/PPE, illuminance, flux) and the wave ratio.
//
// Public API for other subsystems (the light colour window among them):
//  - After a radiometric scan, WorkSpectrum (and ChannelSpectra) hold the channel's spectrum
//    in the chosen unit per nm: W/m^2/nm (x UwattScale), umol/m^2/s/nm, lm/m^2/nm (lux) ...
//    `InstrumentState::Radiometric.LuxModeWattFactor` holds the watt factors while lux is on.
//  - `Radiometer` is the scan cycle's Radiometry port; `ReadChannelSpectrum`,
//    `IntegrateNm`, `ComputeReadout` and `ReadoutLabel` are pure enough to call from tests
//    and other windows with a hand-made state.
//  - The unit constants below are the ones every readout uses.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/acquisition/acquisition.h"
#include "core/applications/common/log_writer.h"
#include "core/graph/canvas.h"

namespace veridan::radiometry {

// W/m^2/nm at wavelength nm times kPhotonFactor x nm gives umol/m^2/s/nm: lambda / (h c N_A)
// in mol/J with lambda in nm (1e-9) and the result in umol (1e6), from the exact SI values of
// h, c and N_A (0.0083594 umol/J per nm).
inline constexpr double kPlanck = 6.62607015e-34;   // J s
inline constexpr double kLightSpeed = 299792458.0;  // m/s
inline constexpr double kAvogadro = 6.02214076e23;  // 1/mol
inline constexpr double kPhotonFactor = 1e-9 * 1e6 / (kPlanck * kLightSpeed * kAvogadro);
// Luminous efficacy at the photopic peak, lm/W.
inline constexpr double kLumensPerWatt = 683.0;
// Illuminance integrates over the range the photopic table covers, as far as the channel
// reaches: light beyond 400..700 nm (a deep violet or far-red LED) is still seen.
inline constexpr int kPhotopicFirstNm = 360;
inline constexpr int kPhotopicLastNm = 830;
// Lux to footcandles.
inline constexpr double kFootcandleScale = 0.0929;
// Receptor areas in m^2 (discs of 5.08, 3.175 and 7.9375 mm radius).
inline constexpr double kDx1Area = std::numbers::pi * 0.00508 * 0.00508;
inline constexpr double kDx2Area = std::numbers::pi * 0.003175 * 0.003175;
inline constexpr double kHx2Area = std::numbers::pi * 0.0079375 * 0.0079375;
// FluxArea value that marks a radiant-power (W/nm) calibration.
inline constexpr double kFluxCalArea = 0.999999;

// Photon weighting table (KVRQE.dat): 1000 rows of 0.5 nm from 300 nm.
inline constexpr int kRqeRows = 1000;
inline constexpr double kRqeFirstNm = 300.0;

struct RqeRow {
  float rqe = 0, red = 0, farRed = 0;
};

// Values of a channel's current result at evenly spaced wavelengths, equal to what
// ValueAtWavelength gives there. Where the wavelengths fall on the pixels is kept until the
// channel's calibration or the range changes, so a scan's readout costs no root per point.
class WavelengthSampler {
 public:
  // `count` values at start, start + step, ...; the pointer is valid until the next call.
  const float* Sample(const state::InstrumentState& st, int channel, double start, double step,
                      int count);

 private:
  bool valid_ = false;
  int channel_ = 0, count_ = 0;
  double start_ = 0, step_ = 0;
  bool clamp_ = false;
  int last_ = kLastPixel;  // the channel's last real pixel when the positions were found
  state::WavelengthCoefficients k_{};
  std::vector<int> low_, high_;  // low -1: outside the channel
  std::vector<float> fraction_, values_;
};

// State the radiometry commands keep for the whole run, beside the instrument state.
struct RadiometerState {
  bool RqeLoaded = false;
  std::array<RqeRow, kRqeRows + 1> Rqe{};  // rows 1..1000; row r is 300 + (r - 1) / 2 nm
  // A visible calibration kept in AuxSpectrum waits to be joined with a UV calibration.
  bool UvStagePending = false;
  float CalApertureT = 10.0f;
  // Set by the calibration-set dialog when the user chose to load or to save.
  bool CalSetHandled = false;
  // Lookups of the readout (per channel) and of the photon weights.
  std::array<WavelengthSampler, kMaxChannels + 1> ReadoutSamplers;
  WavelengthSampler PhotonSampler;
};

// The scan cycle's radiometric seam and the owner of the radiometry state. Attach it to the
// acquisition engine it serves (and to the canvas the readouts are drawn on) before use.
class Radiometer : public acquisition::Radiometry {
 public:
  void Attach(acquisition::Acquisition& acq, graph::Canvas* canvas = nullptr) {
    acq_ = &acq;
    canvas_ = canvas;
  }
  void SetCanvas(graph::Canvas* canvas) { canvas_ = canvas; }
  acquisition::Acquisition& acq() { return *acq_; }
  graph::Canvas* canvas() { return canvas_; }

  // Builds channel's factors into ReferenceSpectra[channel] unless IcfLoaded says they are
  // current; false (after the message and the switch to Scope) when the ICF is missing.
  bool LoadIrradianceCalibration(state::Context& ctx, int channel) override;
  // RadiometricReadout: integrates, scales, labels and draws the readout.
  void UpdateReadouts(state::Context& ctx) override;
  void WaveRatioReadout(state::Context& ctx) override;

  // Runs the scan cycle until `done` or until the budget of ms runs out; the calibration uses
  // it to let the dark capture and a fresh lamp scan happen. Replaceable for tests.
  std::function<bool(const std::function<bool()>& done, int budgetMs)> RunScansUntil;

  RadiometerState s;

 private:
  acquisition::Acquisition* acq_ = nullptr;
  graph::Canvas* canvas_ = nullptr;
};

// ---- Pure helpers -------------------------------------------------------------------------

// Reads a two-column spectrum text file and resamples it onto `channel`'s pixels (linear, 0
// outside the file's range) the way spectrum files are read; nullopt with `error` set when the
// file cannot be read or is malformed. Unlike opening a file, this leaves the work spectrum
// and the display alone.
std::optional<Spectrum> ReadChannelSpectrum(const state::InstrumentState& st, int channel,
                                            const std::filesystem::path& path, std::string& error);

// Ratio of calibration integration time to current integration time of a channel.
double TimeRatio(const state::InstrumentState& st, int channel);

// Trapezoid integral with 1 nm steps of valueAt(nm) from start to end (whole nm), the rule of
// every integrated readout.
double IntegrateWholeNm(const std::function<double(double nm)>& valueAt, int startNm, int endNm);
// The same of ValueAtWavelength(channel, nm).
double IntegrateNm(state::InstrumentState& st, int channel, int startNm, int endNm);
// The same through a sampler (the readout's per-scan form).
double IntegrateNm(const state::InstrumentState& st, int channel, int startNm, int endNm,
                   WavelengthSampler& sampler);

// The integrated readout of the current channel after clipping and scaling; nullopt when the
// channel does not cover the range (nothing is then drawn).
std::optional<double> ComputeReadout(state::InstrumentState& st);
std::optional<double> ComputeReadout(state::InstrumentState& st, RadiometerState& s);
// Label of the readout by unit, flux area and calibration kind.
std::string ReadoutLabel(const state::InstrumentState& st);
// A readout as a published result: the labelled value in its unit, with YPF and PPE in photon
// units (application "radiometer").
applications::LogRecord ReadoutLogRecord(const state::InstrumentState& st, double value);
// The same from its parts (a saved spectrum's readout).
applications::LogRecord ReadoutLogRecord(const std::string& label, const std::string& name,
                                         double value, const std::string& unit,
                                         std::optional<double> ypf, std::optional<double> ppe);
// Label + value (4 decimals, field 7, cut to 7 characters) + " ".
std::string ReadoutText(const state::InstrumentState& st, double value);

// Reads KVRQE.dat (wavelength, RQE, red, far-red per line) into rows by wavelength.
bool ReadRqeTable(const std::filesystem::path& path, RadiometerState& s);
// YPF and PPE of the current channel (0 when the channel does not reach the band or the
// table is missing); sets Radiometric.YpfValue / PpeValue.
void PhotonWeights(state::Context& ctx, RadiometerState& s);

// ---- Commands -----------------------------------------------------------------------------

void WattsperMeter21Click(Radiometer& r);
void Irr1Click(Radiometer& r);
void uWattspersquarecentimeter1Click(Radiometer& r);
void uMolesperMeter2perSec1Click(Radiometer& r);
void I1Click(Radiometer& r);
void Lumen1Click(Radiometer& r);
void Lumenperfoot2Footcandles1Click(Radiometer& r);

void DX1AreaClick(Radiometer& r);
void DX21Click(Radiometer& r);
void HX2AreaClick(Radiometer& r);
void OtherAreaClick(Radiometer& r);
void ResetAreaClick(Radiometer& r);

void SetupRangeforWattPSD1Click(Radiometer& r);
void SetupICFcompensationforAperture1Click(Radiometer& r);
void IrradianceICFfiles1Click(Radiometer& r);

// Writes the radiometric keys of kv.ini (units, range, apertures, ICF smoothing) at once, so a
// dialog's change survives a crash before the settings are saved at exit.
void PersistRadiometricSettings(state::Context& ctx);

}  // namespace veridan::radiometry
