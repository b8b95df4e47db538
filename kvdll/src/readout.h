// Turning raw detector frames into delivered spectra: alignment, detector-type conversion,
// accumulation, dark-drift compensation, hot-pixel repair and boxcar smoothing.
#pragma once

#include <array>

#include "models.h"
#include "types.h"

namespace veridan::kvdll {

// The hot-pixel list value that is not a pixel: it ends the list and disables the alignment
// shift of its channel.
inline constexpr int kHotMapMarker = 2050;

inline bool IsInGaAsType(int detectorType) {
  return detectorType == 5 || detectorType == 6;
}

struct ConvertSettings {
  int detectorType = 1;
  int spectroVer = 4;
  int spectroType = 3;
  int xtDivisor = 4;
  bool xtShift = true;
  bool igAvgBuf = false;
  bool hotMapMarker = false;  // the channel's hot-pixel list holds the 2050 marker
  // The unit's model may name its row of the alignment table (models.h); FromDigitizer keeps
  // the rule of detector type and digitizer.
  AlignmentRow alignmentRow = AlignmentRow::FromDigitizer;
};

// Where a frame's words land when aligned to the detector clock: staging word k takes raw word
// k + offset for k = 0 .. words-1. words 0 means no alignment.
struct Alignment {
  int offset = 0;
  int words = 0;
};
Alignment AlignmentFor(const ConvertSettings& settings);

// Counters of the acquisition a frame belongs to. The multi-read-out InGaAs frames count as
// several frames and fix the number averaged.
struct Accumulation {
  int framesAccumulated = 0;
  int scansToAvg = 1;
};

// A frame carrying fewer words than the array (USB: 2048) leaves the rest of `raw` without
// data; they repeat the last word carried, so the alignment shift and the boxcar near the end
// see a level instead of zeros.
void FillUncarriedWords(RawFrameWords& raw, int carried);

// Aligns `raw` in place (through `staging`, whose unwritten words keep their previous content)
// and stores or adds it into `scan`. A detector type outside 1..6 counts no frame.
void ConvertFrame(RawFrameWords& raw, RawFrameWords& staging, Spectrum& scan,
                  const ConvertSettings& settings, Accumulation& acc);

struct DarkTrack {
  float DarkAverage = 0.0f;  // 0 = tracking not started
  float DarkOffset = 0.0f;
  bool UpdateDue = false;  // channels 2..8 follow channel 1's update schedule
};

struct DarkTracking {
  std::array<DarkTrack, kMaxChannels + 1> channels{};  // element 0 unused
  int DarkUpdateDeadline = 0;                          // second of the hour
  void Restart() {
    for (auto& c : channels) c.DarkAverage = 0.0f;
  }
};

struct FinishSettings {
  int channel = 1;  // 1..8
  int detectorType = 1;
  // The compensation has its own notion of the InGaAs channel (from the INGAAS settings), which
  // need not agree with the detector type.
  bool compensateAsInGaAs = false;
  int tempComp = 0;
  int pixSmoothing = 0;
  std::array<int, 8> hotList{};  // the channel's list as loaded (may hold the 2050 marker)
  int nowSecond = 0;             // second of the hour
};

// Runs the finishing chain on an averaged spectrum; `scratch` is the smoothing copy.
void FinishSpectrum(Spectrum& scan, Spectrum& scratch, const FinishSettings& settings,
                    DarkTracking& dark);

// The pieces of FinishSpectrum, exposed so each rule can be checked on its own.
void CompensateDarkDrift(Spectrum& scan, const FinishSettings& settings, DarkTracking& dark);
void RepairHotPixels(Spectrum& scan, int detectorType, const std::array<int, 8>& hotList);
void BoxcarSmooth(Spectrum& scan, Spectrum& scratch, int level, int detectorType);

}  // namespace veridan::kvdll
