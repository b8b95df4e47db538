// Frame conversion and spectrum finishing; single passes over fixed arrays, no allocation.
#include "readout.h"

#include <algorithm>
#include <cstring>

#include "deadline.h"

namespace veridan::kvdll {

Alignment AlignmentFor(const ConvertSettings& c) {
  int s = 0;
  if (c.xtDivisor == 8) s = 1;
  if (c.xtDivisor == 16) s = 2;
  // Rows of the detector clock table; the standard row serves silicon arrays and every array on
  // version-4 digitizers, except the version-4 digitizers of other families at s = 0.
  static constexpr Alignment kStandard[3] = {{2, 2049}, {1, 2050}, {0, 2051}};
  static constexpr Alignment kVer4Other[3] = {{1, 2050}, {1, 2050}, {0, 2051}};
  // Older InGaAs digitizers clock one word later at s = 2. The table there names 2051 words
  // from raw k+1, which would read one word past the frame; only the 2050 that exist are used.
  static constexpr Alignment kInGaAsOld[3] = {{2, 2049}, {0, 2050}, {1, 2050}};
  switch (c.alignmentRow) {
    case AlignmentRow::Standard:
      return kStandard[s];
    case AlignmentRow::Ver4Other:
      return kVer4Other[s];
    case AlignmentRow::InGaAsOld:
      return kInGaAsOld[s];
    case AlignmentRow::FromDigitizer:
      break;
  }
  const bool silicon = c.detectorType >= 1 && c.detectorType <= 4;
  if (silicon) {
    if (c.spectroVer == 4 && c.spectroType != 3) return kVer4Other[s];
    return kStandard[s];
  }
  if (IsInGaAsType(c.detectorType)) {
    return c.spectroVer == 4 ? kStandard[s] : kInGaAsOld[s];
  }
  return {};
}

namespace {

inline void Put(float& dst, float value, bool add) {
  dst = add ? dst + value : value;
}

}  // namespace

void FillUncarriedWords(RawFrameWords& raw, int carried) {
  if (carried < 1 || carried >= kSpectrumLength) return;
  std::fill(raw.begin() + carried, raw.end(), raw[carried - 1]);
}

void ConvertFrame(RawFrameWords& raw, RawFrameWords& staging, Spectrum& scan,
                  const ConvertSettings& c, Accumulation& acc) {
  const int type = c.detectorType;
  if (type < 1 || type > 6) return;  // unsupported arrays never count a frame

  if (c.xtShift && !c.hotMapMarker) {
    const Alignment a = AlignmentFor(c);
    std::memcpy(staging.data(), raw.data() + a.offset, sizeof(std::uint16_t) * a.words);
    raw = staging;
  }

  const bool add = acc.scansToAvg >= 2;
  if (type == 5 && c.igAvgBuf && (c.xtDivisor == 4 || c.xtDivisor == 8)) {
    // Four read-outs of the 517-pixel array in one frame. The sums always add, so the first
    // frame of an acquisition starts from zero rather than from the previous spectrum.
    if (acc.framesAccumulated == 0) scan.fill(0.0f);
    for (int i = 0; i <= 516; ++i) {
      scan[i] += static_cast<float>(raw[i]) + static_cast<float>(raw[517 + i]) +
                 static_cast<float>(raw[1034 + i]);
    }
    for (int i = 0; i <= 498; ++i) scan[i] += static_cast<float>(raw[1551 + i]);
    acc.framesAccumulated += 4;
    acc.scansToAvg = 4;
    return;
  }
  if (type == 6 && c.igAvgBuf && c.xtDivisor == 4) {
    if (acc.framesAccumulated == 0) scan.fill(0.0f);
    for (int i = 0; i <= 1038; ++i) scan[i] += static_cast<float>(raw[i]);
    for (int i = 0; i <= 1011; ++i) scan[i] += static_cast<float>(raw[1039 + i]);
    acc.framesAccumulated += 2;
    acc.scansToAvg = 2;
    return;
  }
  if (type == 2 || type == 4) {
    // Half-length arrays: even pixels take a word, odd pixels the mean of their neighbours.
    for (int i = 0; i < kSpectrumLength; ++i) {
      const float v =
          (i % 2 == 0)
              ? static_cast<float>(raw[i / 2])
              : (static_cast<float>(raw[(i - 1) / 2]) + static_cast<float>(raw[(i + 1) / 2])) /
                    2.0f;
      Put(scan[i], v, add);
    }
  } else {
    for (int i = 0; i < kSpectrumLength; ++i) Put(scan[i], static_cast<float>(raw[i]), add);
  }
  acc.framesAccumulated += 1;
}

void CompensateDarkDrift(Spectrum& scan, const FinishSettings& f, DarkTracking& dark) {
  DarkTrack& t = dark.channels[f.channel];
  float b;
  if (f.compensateAsInGaAs) {
    b = scan[0];
  } else {
    b = 3.4e38f;
    for (int i = 1; i <= 11; ++i) b = std::min(b, scan[i]);
    if (!(b < 3.4e38f)) b = scan[0];
  }
  if (t.DarkAverage == 0.0f) {
    t.DarkAverage = b;
    t.DarkOffset = b;
  }
  t.DarkAverage = 0.95f * t.DarkAverage + 0.05f * b;

  bool due;
  if (f.channel == 1) {
    due = DeadlineReached(dark.DarkUpdateDeadline, f.nowSecond);
    if (due) {
      for (int ch = 2; ch <= kMaxChannels; ++ch) dark.channels[ch].UpdateDue = true;
      dark.DarkUpdateDeadline = f.nowSecond + 17;
    }
  } else {
    due = t.UpdateDue;
  }
  if (due) {
    t.UpdateDue = false;
    t.DarkOffset = 0.75f * t.DarkOffset + 0.25f * t.DarkAverage;
  }
  const int first = f.compensateAsInGaAs ? 1 : 13;
  for (int i = first; i < kSpectrumLength; ++i) scan[i] -= t.DarkOffset;
}

void RepairHotPixels(Spectrum& scan, int detectorType, const std::array<int, 8>& hotList) {
  const bool inGaAs = IsInGaAsType(detectorType);
  for (int v : hotList) {
    if (v == kHotMapMarker || v == 0) break;  // the marker ends the working list like a 0
    if (inGaAs) {
      if (v > 0) {
        if (v < 1 || v + 2 > kSpectrumLength - 1) continue;  // a pair needs v-1 .. v+2
        scan[v] = scan[v - 1];
        scan[v + 1] = scan[v + 2];
      } else {
        const int w = -v;
        if (w < 1 || w + 3 > kSpectrumLength - 1) continue;  // a triple needs w-1 .. w+3
        scan[w] = scan[w - 1];
        scan[w + 2] = scan[w + 3];
        scan[w + 1] = (scan[w] + scan[w + 2]) / 2.0f;
      }
    } else {
      if (v < 0) break;
      if (v + 1 > kSpectrumLength - 1) continue;  // needs both neighbours
      scan[v] = (scan[v - 1] + scan[v + 1]) / 2.0f;
    }
  }
}

namespace {

struct BoxcarLevel {
  int half;
  int firstSilicon;
  int firstInGaAs;
  int last;
};
constexpr BoxcarLevel kBoxcar[5] = {
    {0, 0, 0, -1}, {2, 32, 2, 2045}, {4, 34, 4, 2043}, {8, 38, 8, 2039}, {16, 46, 16, 2031}};

}  // namespace

void BoxcarSmooth(Spectrum& scan, Spectrum& scratch, int level, int detectorType) {
  if (level < 1 || level > 4) return;
  const BoxcarLevel& b = kBoxcar[level];
  const int first = IsInGaAsType(detectorType) ? b.firstInGaAs : b.firstSilicon;
  const int window = 2 * b.half + 1;
  scratch = scan;
  // A running sum over the unsmoothed spectrum; doubles keep it exact enough that every mean
  // rounds to the same float as a fresh sum would.
  double sum = 0.0;
  for (int i = first - b.half; i <= first + b.half; ++i) sum += scan[i];
  for (int j = first; j <= b.last; ++j) {
    scratch[j] = static_cast<float>(sum / window);
    if (j < b.last) sum += static_cast<double>(scan[j + b.half + 1]) - scan[j - b.half];
  }
  if (level == 4) {
    // The last 16 smoothed points lean on the final full window, so the end of the array does
    // not fall off abruptly; each step sees the values rewritten by the steps before it.
    const double anchor = 16.0 * scratch[2030];
    for (int k = 0; k <= 15; ++k) {
      double s = 0.0;
      for (int i = 2016 + k; i <= 2032 + k; ++i) s += scratch[i];
      scratch[2032 + k] = static_cast<float>((s + anchor) / 33.0);
    }
  }
  scan = scratch;
}

void FinishSpectrum(Spectrum& scan, Spectrum& scratch, const FinishSettings& f,
                    DarkTracking& dark) {
  if (f.tempComp > 0) CompensateDarkDrift(scan, f, dark);
  RepairHotPixels(scan, f.detectorType, f.hotList);
  BoxcarSmooth(scan, scratch, f.pixSmoothing, f.detectorType);
  scan[2049] = scan[2048];
  scan[2050] = scan[2048];
}

}  // namespace veridan::kvdll
