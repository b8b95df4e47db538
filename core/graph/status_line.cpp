// Building the status bar text.
#include "core/graph/status_line.h"

#include "common/number_format.h"

namespace veridan::graph {

using common::FormatFixed;

// Mode 5 returns early, so it carries no gain. For the rest, mode 2 at gain level 3 gives "
// ABSOR-g3>", while a frozen display or gain level 0 gives " ABSOR->". A mode outside 1 to 5 falls
// back to the SCOPE name, which also keeps the table index in range.
std::string ModePiece(int mode, bool displayFrozen, int gainLevel) {
  if (mode == 5) return "RAD->";
  static const char* const kNames[] = {" SCOPE-", " ABSOR-", " TRANS-", " REFS-"};
  std::string s = (mode >= 1 && mode <= 4) ? kNames[mode - 1] : " SCOPE-";
  if (!displayFrozen && gainLevel > 0) s += "g" + std::to_string(gainLevel);
  return s + ">";
}

// The microNIR test comes first, so its times stay in ms however long they are: 100 becomes 100 /
// 10 - 1 = 9.0ms. At 10 or less the plain path applies. There the switch to minutes is at 60000,
// so 59999 still shows in ms and 90000 shows as 1.5min.
std::string TimePiece(int integrationMs, bool microNirConnected) {
  if (microNirConnected && integrationMs > 10) {
    return FormatFixed(integrationMs / 10.0 - 1, 2, 1) + "ms";
  }
  if (integrationMs >= 60000) return FormatFixed(integrationMs / 60000.0, 3, 1) + "min";
  return FormatFixed(integrationMs, 3, 0) + "ms";
}

namespace {

std::string TcPiece(const StatusInputs& in) {
  std::string s = in.tempCompensation < 1 ? "off" : "on";
  if (in.zoomed) s += "  Z";
  // A capital Y marks a Y range that has been set, a small y a Y zoom that is enabled without one.
  if (in.yZoomEnabled) s += in.yRangeSet ? " Y" : "  y";
  return s;
}

std::string TrigPiece(const StatusInputs& in) {
  // The threshold and the ">>CAP" mark both depend on the optical trigger; triggerAllArmed alone
  // shows nothing.
  if (!in.opticalTrigger) return {};
  std::string s = "  Trig:" + FormatFixed(in.triggerThreshold, 3, 3);
  if (in.triggerAllArmed) s += " >>CAP  ";
  return s;
}

// Above 8 the drift shows with one decimal under Dcw. From 1 up to and including 8 it shows as a
// whole number under Dcc, and below 1 the piece is empty.
std::string DriftPiece(double drift) {
  if (drift > 8) return "  Dcw:" + FormatFixed(drift, 3, 1);
  if (drift >= 1) return "  Dcc:" + FormatFixed(drift, 2, 0);
  return {};
}

std::string RadPiece(const StatusInputs& in) {
  if (in.mode != 5) return {};
  std::string s;
  // The watt range is left out in the mmole and lux modes.
  if (!in.mmoleMode && !in.luxMode) {
    s += " Wr:" + std::to_string(in.wattRangeStart) + "-" + std::to_string(in.wattRangeEnd);
  }
  s += in.fluxAreaTag;
  // An aperture of 100, the default, counts as nothing to report; only a smaller one is shown.
  if (in.aperture1 < 100) s += " AP:" + FormatFixed(in.aperture1, 2, 1);
  if (in.aperture2 < 100) s += " AP:" + FormatFixed(in.aperture2, 2, 1);
  return s;
}

std::string CalPiece(const StatusInputs& in) {
  if (in.mode != 5) return {};
  std::string s;
  if (in.wattSRCal) s += " wsrcal";
  if (in.wattFluxCal) s += " wnmcal";
  if (!in.calName.empty()) s += " >" + in.calName;
  return s;
}

std::string UnitPiece(const StatusInputs& in) {
  return in.unitText.empty() ? "" : "  " + in.unitText;
}

}  // namespace

// Pieces that don't apply come back empty and the others bring their own leading spaces, so the
// returns below can simply join them. The first matching layout wins: not installed, then time
// series, then saved status, then the full live line.
std::string BuildStatusLine(const StatusInputs& in) {
  const std::string mode = ModePiece(in.mode, in.displayFrozen, in.gainLevel);
  const std::string time = TimePiece(in.integrationMs, in.microNirConnected);
  const std::string snap = in.displayFrozen ? "  SNAP" : "";
  const std::string range = (in.mode == 5 && in.saturated) ? "RangeERR " : "";
  const std::string wave = "  Wave:" + FormatFixed(in.wavelength, 6, 2) + "nm";
  const std::string pix = "  Pix:" + std::to_string(in.cursorPixel);

  if (!in.installed) {
    return mode + wave + pix + "  Time:" + time + "  Avg:" + std::to_string(in.scansToAverage) +
           "  Sm:" + std::to_string(in.boxcar) + "  Sg:" + std::to_string(in.savGol) +
           "  Tc:" + TcPiece(in) + snap + TrigPiece(in) + UnitPiece(in) + "  " + in.networkText;
  }
  if (in.timeSeries) {
    return mode + "  TimeStamp:" + FormatFixed(in.timeStampMs / 1000.0, 4, 3) + snap +
           "  Val:" + FormatFixed(in.value, 7, 3) + "  Ch:" + std::to_string(in.channel) + " " +
           range + "  " + in.networkText;
  }
  // The saved line keeps its text before "Wave:" and from "Time:" on; wavelength, pixel and value
  // between them are live. Without "Wave:" the whole saved text becomes the prefix, and without
  // "Time:" nothing follows the value.
  if (in.savedStatusValid) {
    const std::string& saved = in.savedStatusText;
    const auto wavePos = saved.find("Wave:");
    const std::string before =
        saved.substr(0, wavePos == std::string::npos ? saved.size() : wavePos);
    std::string after;
    const auto timePos = saved.find("Time:");
    if (timePos != std::string::npos) {
      // Starting one character early keeps a space in front of "Time:". The test for 0 stops the
      // unsigned position from wrapping, and at most 80 characters are taken.
      after = saved.substr(timePos == 0 ? 0 : timePos - 1, 80);
    }
    // Three decimals would lose a small reading: 0.0005 needs six to show as 0.000500. Zero and
    // negative values take six as well.
    const int decimals = in.value <= 0.00099 ? 6 : 3;
    return before + " Wave:" + FormatFixed(in.wavelength, 6, 2) + "nm" + pix +
           "  Val:" + FormatFixed(in.value, 7, decimals) + after + in.timingText + "  " +
           in.networkText;
  }
  const std::string val =
      in.noReference ? std::string(kNoReferenceValue) : "  Val:" + FormatFixed(in.value, 7, 3);
  return mode + wave + pix + val + "  Time:" + time + "  Avg:" + std::to_string(in.scansToAverage) +
         "  Sm:" + std::to_string(in.boxcar) + "  Sg:" + std::to_string(in.savGol) +
         (in.mod32 ? " m32" : "") + "  Tc:" + TcPiece(in) + snap + TrigPiece(in) +
         "  Xt:" + std::to_string(in.xTimingLevel + 1) + DriftPiece(in.driftReference) +
         "  Ch:" + std::to_string(in.channel) + " " + range + RadPiece(in) + in.timingText +
         (in.externalTrigger ? " Xtrig" : "") + (in.muxActive ? " Mx" : "") + CalPiece(in) +
         UnitPiece(in) + "  " + in.networkText;
}

std::string RadiometricLabel(double ypf, double ppe, const std::string& receptorName) {
  std::string s;
  // A zero or negative figure is left out, but the receptor name is appended in every case.
  if (ypf > 0) s += " YPF:" + FormatFixed(ypf, 5, 2);
  if (ppe > 0) s += "  PPE:" + FormatFixed(ppe, 5, 2);
  return s + "  " + receptorName;
}

void TimingReadout::Step(long long nowMs, int idleTicks) {
  // Switching off clears the count too, so the next switch-on starts a new window of ten calls
  // with a new start time. While on, the last text stays up until the tenth call replaces it, and
  // the idle count shown is that call's own.
  if (!on) {
    text.clear();
    count = 0;
    return;
  }
  if (count == 0) startMs = nowMs;
  ++count;
  if (count >= 10) {
    text = "  dt:" + std::to_string((nowMs - startMs) / 10) + " " + std::to_string(idleTicks);
    count = 0;
  }
}

std::string RamanReadout(double ramanShift) {
  return "  " + FormatFixed(ramanShift, 3, 1) + "cm-1";
}

}  // namespace veridan::graph
