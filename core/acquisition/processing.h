// Spectral processing: the per-mode arithmetic of each scan, smoothing, drift correction,
// derivatives, log display, and the commands that set the processing options.
#pragma once

#include <span>

#include "core/acquisition/acquisition.h"

namespace veridan::acquisition {

// Turns the counts in `p` (the work spectrum of CurrentChannel) into the quantity of the
// measurement mode, then applies derivative and logarithm. Runs once per tick.
void ProcessSpectrum(Acquisition& acq, Spectrum& p);

// The per-pixel arithmetic of the measurement modes over equally long rows (sample p, dark d,
// reference or conversion factors r), in place in p:
// absorbance -log10((p - d) / (r - d)), with (p - d) itself as the ratio where r - d is not
// above 0 and 0 where the ratio has no logarithm;
void AbsorbanceOf(std::span<float> p, std::span<const float> d, std::span<const float> r);
// transmission in percent, 100 (p - d) / (r - d); a reference equal to its dark is raised by
// one count in r;
void TransmissionOf(std::span<float> p, std::span<const float> d, std::span<float> r);
// calibrated quantity r (p - d), negative results (and NaN) 0.
void IrradianceOf(std::span<float> p, std::span<const float> d, std::span<const float> r);

// Symmetric quadratic Savitzky-Golay smoothing of level 1..4 (0 = off, above 4 = 4).
void SavitzkyGolay(Spectrum& p, int level);

// Pixel boxcar of `level` 1..4 on `p`; `ingaasChannel` selects the InGaAs channel's rule.
void BoxcarSmooth(Spectrum& p, int level, bool ingaasChannel);
// The boxcar on the work spectrum with BoxcarLevel and the current channel.
void BoxcarSmooth(state::InstrumentState& st);

// Drift correction of an absorbance (`absorbance` true) or transmission result.
void DriftCorrect(Acquisition& acq, Spectrum& p, int skip, bool absorbance);

// The per-pixel lookup of `channel`'s wavelengths on `driftChannel`, rebuilt into `plan` when a
// calibration changed.
const DriftLookupPlan& PlanDriftLookup(DriftLookupPlan& plan, const state::InstrumentState& st,
                                       int channel, int driftChannel);

// One pass of the derivative of DerivativeType with DerivativeGap.
void ApplyDerivative(Acquisition& acq, Spectrum& p);

// log10 of every value; values not above 0 become -3.
void LogDisplay(Spectrum& p);

// Option commands of the smoothing and view menus.
void BoxCar1Click(Acquisition& acq);
void SavitzkyGolay1Click(Acquisition& acq);
void Msodulo321Click(Acquisition& acq);
void Displaypersistance1Click(Acquisition& acq);
void Averg1Click(Acquisition& acq);
void N1stDerivative1Click(Acquisition& acq);
void N2ndDerivitive1Click(Acquisition& acq);
void Derivativesetup1Click(Acquisition& acq);
void Log1Click(Acquisition& acq);
void Wavelengthratio1Click(Acquisition& acq);
void Driftcorrectreference1Click(Acquisition& acq);

// Shows the processing-change warning while warning messages are enabled.
void ProcessingChangedWarning(Acquisition& acq);

}  // namespace veridan::acquisition
