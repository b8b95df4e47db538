// Readouts of saved irradiance spectra; see saved_readout.h.
#include "core/radiometry/saved_readout.h"

#include <algorithm>
#include <cmath>

#include "core/files/spectrum_file.h"
#include "core/instrument/wavelength.h"
#include "core/platform/clock.h"
#include "core/platform/unattended_dialogs.h"
#include "core/radiometry/radiometry.h"

namespace veridan::radiometry {

// Turns a saved spectrum into one labelled number by laying it on channel 1 of a temporary
// instrument state and running the instrument's own readout functions there. The wavelength
// coefficients have to be set before resampling, since pixel positions follow from them. Each
// pixel is then converted to the requested unit, and the unit flags are set to match before the
// value, label and photon weights are computed. A failure returns nullopt with the reason in the
// error text. Unit names match exactly, so "Lux" is not recognised.
std::optional<ReadoutUnit> ReadoutUnitFromName(const std::string& name) {
  if (name == "watt") return ReadoutUnit::Watt;
  if (name == "uwatt") return ReadoutUnit::Uwatt;
  if (name == "umol") return ReadoutUnit::Umol;
  if (name == "lux") return ReadoutUnit::Lux;
  if (name == "fc") return ReadoutUnit::Footcandle;
  return std::nullopt;
}

namespace {

// The unit code a readout unit is saved under (the .IRR trailer).
int CodeOf(ReadoutUnit unit) {
  switch (unit) {
    case ReadoutUnit::Watt:
      return 5;
    case ReadoutUnit::Umol:
      return 6;
    case ReadoutUnit::Lux:
      return 7;
    case ReadoutUnit::Footcandle:
      return 8;
    case ReadoutUnit::Uwatt:
      return 9;
  }
  // Reached only by a value outside the five units, which then counts as watts.
  return 5;
}

}  // namespace

// Converting watts to lux or footcandles needs photopic.dat in request.tablesDir; the other
// conversions do without it.
std::optional<SavedReadout> SavedSpectrumReadout(const files::SpectrumData& data,
                                                 const SavedReadoutRequest& request,
                                                 std::string& error) {
  const files::SpectrumData d = files::ForOtherTools(data);
  const std::size_t n = std::min(d.x.size(), d.y.size());
  // The count is tested first, so front() and back() are never called on an empty vector. Only the
  // two ends are compared here, not the order of the points between them.
  if (n < 2 || !(d.x.back() > d.x.front())) {
    error = "the spectrum needs rising wavelengths";
    return std::nullopt;
  }
  // Watts (code 5, or none) and microwatts per cm^2 (9) convert to every unit; a spectrum
  // saved in photons, lux or footcandles has lost the watts and gives its own unit only.
  const int code = d.unitCode == 0 ? 5 : d.unitCode;
  const bool watts = code == 5 || code == 9;
  // Lux to footcandles is the one cross-unit step allowed without watts, being a constant factor.
  // The reverse is refused: code 8 with a lux request ends here.
  if (!watts && CodeOf(request.unit) != code &&
      !(code == 7 && request.unit == ReadoutUnit::Footcandle)) {
    error = std::string("the spectrum holds ") + files::UnitCodeName(code) +
            " and cannot be read in another unit";
    return std::nullopt;
  }

  state::InstrumentState st;
  st.AllocateStores(false);
  platform::UnattendedDialogs dialogs;
  platform::SystemClock clock;
  state::Context ctx{st, dialogs, clock, request.tablesDir};
  // One channel of 2051 pixels spanning the file, as an opened file is laid on a channel.
  const double first = d.x.front(), last = d.x.back();
  st.CurrentChannel = 1;
  // A straight line from pixel to wavelength: a file spanning 350 to 760 nm gets 410 / 2050 = 0.2
  // nm per pixel, which puts 400 nm at pixel 250.
  st.Wavelength.Coefficients[1] = {(last - first) / kLastPixel, 0.0, first, 0.0};
  st.MeasurementMode = state::ModeRadiometric;
  st.Radiometric.UserBandStartNm = request.startNm;
  st.Radiometric.UserBandEndNm = request.endNm;
  Spectrum& work = *st.WorkSpectrum;
  if (!files::ResampleOntoChannel(st, 1, d.x.data(), d.y.data(), static_cast<int>(n), work)) {
    error = "the spectrum holds values that are not numbers";
    return std::nullopt;
  }
  // The pixel at the file's last wavelength is the last point itself.
  work[kLastPixel] = d.y[n - 1];

  if (watts) {
    const double toWatts = code == 9 ? 0.01 : 1.0;  // 1 uW/cm^2 = 0.01 W/m^2
    std::optional<Spectrum> photopic;
    if (request.unit == ReadoutUnit::Lux || request.unit == ReadoutUnit::Footcandle) {
      // Resampled with the coefficients set above, so index i means the same wavelength in both
      // spectra.
      photopic = ReadChannelSpectrum(st, 1, request.tablesDir / "photopic.dat", error);
      if (!photopic) return std::nullopt;
    }
    for (int i = 0; i <= kLastPixel; ++i) {
      const double w = work[i] * toWatts;
      const double nm = instrument::PixelWavelength(st, 1, i);
      double v = w;
      switch (request.unit) {
        case ReadoutUnit::Watt:
          break;
        case ReadoutUnit::Uwatt:
          v = w * 100.0;
          break;
        case ReadoutUnit::Umol:
          // Depends on the pixel's wavelength: 1 W/m^2/nm at 550 nm becomes about 4.6
          // umol/m^2/s/nm.
          v = w * nm * kPhotonFactor;
          break;
        case ReadoutUnit::Lux:
          v = w * kLumensPerWatt * (*photopic)[i];
          break;
        case ReadoutUnit::Footcandle:
          v = w * kLumensPerWatt * kFootcandleScale * (*photopic)[i];
          break;
      }
      work[i] = static_cast<float>(v);
    }
  } else if (code == 7 && request.unit == ReadoutUnit::Footcandle) {
    for (float& v : work) v = static_cast<float>(v * kFootcandleScale);
  }
  st.MmoleMode = request.unit == ReadoutUnit::Umol;
  // Footcandles count as lux mode too; LuxScale tells the two apart.
  st.LuxMode = request.unit == ReadoutUnit::Lux || request.unit == ReadoutUnit::Footcandle;
  st.LuxScale = request.unit == ReadoutUnit::Footcandle ? kFootcandleScale : 1.0;
  st.UwattScale = request.unit == ReadoutUnit::Uwatt ? 100 : 1;

  RadiometerState rs;
  const auto value = ComputeReadout(st, rs);
  if (!value) {
    error = st.LuxMode ? "the spectrum must cover 400..700 nm for lux"
                       : "the spectrum does not cover " + std::to_string(request.startNm) + ".." +
                             std::to_string(request.endNm) + " nm";
    return std::nullopt;
  }
  SavedReadout out;
  out.label = ReadoutLabel(st);
  // For a label of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // label is erased.
  out.label.erase(out.label.find_last_not_of(' ') + 1);
  out.value = *value;
  out.firstNm = first;
  out.lastNm = last;
  if (st.MmoleMode) {
    st.Radiometric.YpfValue = 0;
    st.Radiometric.PpeValue = 0;
    PhotonWeights(ctx, rs);
    // rs starts with RqeLoaded false, so this holds only if the call above loaded the table.
    // Otherwise ypf and ppe stay unset instead of reporting 0.
    if (rs.RqeLoaded) {
      out.ypf = st.Radiometric.YpfValue;
      out.ppe = st.Radiometric.PpeValue;
    }
  }
  error.clear();
  return out;
}

}  // namespace veridan::radiometry
