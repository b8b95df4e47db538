// Acquisition controls: each command changes the runtime state and passes the new values to the
// device library in a fixed order, holding ScanBusy so the scan timer stays away meanwhile.
#include "core/acquisition/acquisition_controls.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/number_format.h"
#include "core/acquisition/processing.h"
#include "core/instrument/wavelength.h"

namespace veridan::acquisition {

using common::FormatFixed;
using platform::DialogResult;
using platform::MessageKind;

namespace {

constexpr int kLongestIntegrationMs = 500000;
constexpr int kDrainLimitMs = 20000;
// DrainChannel pauses this many milliseconds between reads, so the loop does not spin while the
// library still has spectra to deliver.
constexpr int kDrainPollMs = 5;

// Holds ScanBusy for one command; gives it back on every way out. When ScanBusy stays set
// beyond the bounded wait the command does not talk to the library.
class BusyHold {
 public:
  explicit BusyHold(state::Context& ctx) : ctx_(ctx), held_(state::AcquireScanBusy(ctx)) {}
  ~BusyHold() {
    // Only the holder clears the flag. A command that failed to get it must leave it set, because
    // it then belongs to someone else.
    if (held_) ctx_.state.ScanBusy = false;
  }
  // A copy would clear ScanBusy a second time, possibly after another command had taken it, so
  // copying is ruled out.
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;
  bool held() const { return held_; }

 private:
  state::Context& ctx_;
  bool held_;
};

bool ValidChannel(int ch) {
  return ch >= 1 && ch <= kMaxChannels;
}
// The result is used as an index into the per-channel tables, so a current channel outside
// 1..kMaxChannels falls back to channel 1.
int CurrentChannelOf(const state::InstrumentState& st) {
  return ValidChannel(st.CurrentChannel) ? st.CurrentChannel : 1;
}
int ConfiguredChannels(const state::InstrumentState& st) {
  return std::clamp(st.ChannelCount, 1, kMaxChannels);
}
bool InGaAsCurrent(const state::InstrumentState& st) {
  return st.InGaAsNumPix > 0 && st.CurrentChannel == st.InGaAsChannel;
}

int ClampToInt(long long v) {
  // Half the int range is the limit, so an answer such as 9999999999 becomes 1073741823 instead of
  // wrapping to an unrelated number.
  return static_cast<int>(std::clamp<long long>(v, INT_MIN / 2, INT_MAX / 2));
}

// Numbers as a default of an input box: the shortest plain form, whatever the locale.
std::string PlainNumber(double v) {
  return common::FormatGeneral(v);
}

void SendUpdate(Acquisition& acq, int scans) {
  auto& st = acq.st;
  // One library call carries averaging, boxcar and temperature compensation together, so changing
  // any of them sends the current values of the other two as well. MiniNIR units do not take this
  // path.
  if (st.MiniNIR || !acq.ctx.device) return;
  acq.ctx.device->Update(scans, st.BoxcarLevel, st.TempCompensation);
}

void SendRate(Acquisition& acq, int ms) {
  if (acq.ctx.device) acq.ctx.device->Rate(ms);
}

// Switches external trigger capture on or off (the command's two halves).
// `integrationMs` is the time the timer follows while the trigger is on.
void SetExternalTrigger(Acquisition& acq, bool on, int integrationMs) {
  auto& st = acq.st;
  auto& c = acq.controls;
  auto* device = acq.ctx.device;
  if (on) {
    c.ExternalTriggerOn = true;
    // A quiet snapshot switches the trigger itself but leaves averaging and the timer as they
    // were.
    if (!c.QuietSnapshot) {
      SendUpdate(acq, 1);
      SetTimer1Interval(acq, integrationMs);
    }
    // In multi-graph operation the sequence starts again at the first channel when the trigger
    // goes on.
    if (st.Multigraph) st.NextChannel = 1;
    if (device) device->XtMode(1);
  } else {
    c.ExternalTriggerOn = false;
    // Averaging was sent as 1 when the trigger went on, without touching ScansToAverage, so the
    // user's own count is still there to be sent again.
    SendUpdate(acq, st.ScansToAverage);
    if (device) device->XtMode(0);
    if (st.TimerIntervalMs != st.IntegrationMs) SetTimer1Interval(acq, st.TimerIntervalMs);
  }
  acq.controlsView().ControlsChanged();
}

enum class Parse { Ok, NotNumeric };

// The integration dialog's time answer: minutes when it holds the letter M, else whole ms.
Parse ParseIntegrationAnswer(std::string text, int& ms) {
  const auto m = text.find_first_of("Mm");
  if (m != std::string::npos) {
    // The letter becomes a blank so that the rest parses as a number: "1.5M" gives 1.5 minutes,
    // which is 90000 ms.
    text[m] = ' ';
    const auto minutes = common::ParseFloat(text);
    if (!minutes) return Parse::NotNumeric;
    // Clamping comes before rounding because converting a double beyond the int range would give
    // no meaningful result.
    const double v = std::clamp(*minutes * 60000.0, -1.0e9, 1.0e9);
    ms = static_cast<int>(std::lround(v));
    return Parse::Ok;
  }
  const auto v = common::ParseInteger(text);
  if (!v) return Parse::NotNumeric;
  ms = ClampToInt(*v);
  return Parse::Ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Shared rules

int MinimumIntegrationMs(const state::InstrumentState& st, bool skipHighLevelMinimum) {
  // Zero means that this rule sets no floor, so taking the maximum with it leaves a positive time
  // unchanged. The skip flag lifts only the 30 ms floor of level 2; levels 0 and 1 keep 4 and 15
  // ms regardless.
  if (st.SpectroVer == 1) {
    switch (st.XTimingLevel) {
      case 0:
        return 4;
      case 1:
        return 15;
      case 2:
        return skipHighLevelMinimum ? 0 : 30;
      default:
        return 0;
    }
  }
  if (st.SpectroVer == 2 && st.XTimingLevel == 0) return 2;
  return 0;
}

std::string IntegrationRangeHint(const state::InstrumentState& st) {
  if (st.MiniNIR) return "1..10ms [use 11..19 for 0.1-0.9ms]";
  switch (st.SpectroVer) {
    case 0:
      return "";
    case 1:
      if (st.XTimingLevel == 1) return "15..60000/8.3M";
      if (st.XTimingLevel == 2) return "30..60000/8.3M";
      return "4..60000/8.3M";
    case 2:
      return "2..60000/8.3M";
    default:
      return "1..60000/8.3M";
  }
}

int TimerIntervalFor(const state::InstrumentState& st, int integrationMs) {
  const int t = std::abs(integrationMs);
  // The timer normally runs three times per exposure: 100 ms gives 33. Below 3 ms the division
  // would reach zero, so 2 stays 2, and with SpectroVer 5 the full time is used.
  return (st.SpectroVer == 5 || integrationMs < 3) ? t : t / 3;
}

// Reads and discards spectra until the library has none ready or reports an error, both of which
// come back as zero or less. Callers hold ScanBusy, so the scan timer does not read the same
// channel meanwhile.
void DrainChannel(Acquisition& acq, int channel) {
  auto* device = acq.ctx.device;
  if (!device || !ValidChannel(channel)) return;
  auto& clock = acq.ctx.clock;
  const auto start = clock.MonotonicMs();
  for (;;) {
    const float* spectrum = nullptr;
    if (device->Scan(channel, &spectrum) <= 0) return;
    // The limit is needed for a unit that delivers spectra as fast as they are read; without it
    // the loop might not end.
    if (clock.MonotonicMs() - start >= kDrainLimitMs) return;
    clock.Wait(kDrainPollMs);
  }
}

void SetTimer1Interval(Acquisition& acq, int ms) {
  // The stored interval is what the display refresh dialog proposes as its default, so it is kept
  // in step with the host's timer.
  acq.controls.Timer1IntervalMs = ms;
  acq.program().SetScanTimerInterval(ms);
}

int ScanTimerInterval(const state::InstrumentState& st, int requestedMs) {
  // Besides refusing zero and negative intervals, this keeps the upper bound of the clamp below
  // from falling under its lower bound of 1, which std::clamp does not allow.
  const int requested = std::max(requestedMs, 1);
  if (!st.ContinuousAcquisition) return requested;
  // Continuous operation can only shorten the interval. With 250 requested, a 10 ms exposure gives
  // 10, while a 500 ms exposure still gives 250.
  return std::clamp(st.IntegrationMs, 1, requested);
}

void ApplyContinuousAcquisition(Acquisition& acq) {
  auto& st = acq.st;
  if (acq.ctx.device) acq.ctx.device->Continuous(st.ContinuousAcquisition);
  // Draws and capture requests noted under the previous mode are dropped, so they are not carried
  // into the new one.
  acq.cycle.DrawPending.fill(false);
  acq.cycle.CaptureRequestSeen = false;
  acq.program().SetScanTimerInterval(st.TimerIntervalMs);
  acq.controlsView().ControlsChanged();
}

void ContinuousAcquisition1Click(Acquisition& acq) {
  acq.st.ContinuousAcquisition = !acq.st.ContinuousAcquisition;
  ApplyContinuousAcquisition(acq);
}

// ---------------------------------------------------------------------------------------
// Integration time

void DetectorIntegrationKHz1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& c = acq.controls;
  auto& dialogs = acq.ctx.dialogs;
  if (st.DisplayFrozen) acq.display().Snapshot();
  const std::string hint = IntegrationRangeHint(st);
  const int count = ConfiguredChannels(st);
  // Separate times per channel are offered only when several channels are shown together without a
  // multiplexer. In every other case the answer goes to the current channel alone.
  const bool perChannel = count > 1 && st.Multigraph && !st.Mux.Active;

  int chosen = 0;  // channel chosen in multi-graph operation, 0 = all
  int ms = 0;
  // With one channel the unit runs at that channel's time (Dsf1), which the status line shows;
  // the saved general time may differ (DataSampleFreq), and proposing it would mislead.
  if (!perChannel) {
    const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
    if (st.ChannelIntegrationMs[ch] > 0) st.IntegrationMs = st.ChannelIntegrationMs[ch];
  }
  for (;;) {
    if (perChannel) {
      const auto answer =
          dialogs.Input("Select channel: 1.." + std::to_string(count) + " [0=all]", "", "1");
      if (!answer) return;
      const auto v = common::ParseInteger(*answer);
      if (!v) {
        dialogs.Beep();
        continue;
      }
      // Zero is kept and means all channels, while a number outside the range selects channel 1:
      // with two channels, both 5 and -1 become 1.
      chosen = (*v > count || *v < 0) ? 1 : static_cast<int>(*v);
      if (chosen > 0) st.IntegrationMs = st.ChannelIntegrationMs[chosen];
    }
    const std::string current = std::to_string(st.IntegrationMs);
    const auto answer = dialogs.Input("Time ms/Min " + hint, current, current);
    if (!answer) return;
    if (ParseIntegrationAnswer(*answer, ms) != Parse::Ok) {
      dialogs.Beep();
      continue;
    }
    // A time below 1 ms cannot be programmed; it is taken as the shortest time.
    if (ms < 1) ms = 1;

    // Times above one minute switch the external trigger on. Exactly 60000 does not, although it
    // still gets the minute question further down.
    if (ms >= 60001 && !c.ExternalTriggerOn) SetExternalTrigger(acq, true, ms);
    // Detector types from 5 up skip the 30 ms floor of timing level 2. With SpectroVer 1 at that
    // level an entry of 12 becomes 30 for a type 3 detector and stays 12 for a type 5.
    ms = std::max(ms, MinimumIntegrationMs(st, st.ChannelDetectorType[CurrentChannelOf(st)] >= 5));
    // Tested after the floor, so it looks at the time that will really be used: with SpectroVer 1
    // at level 0, an entry of 1 has already become 4 and does not get here.
    if (st.Gain.GainTableKind[CurrentChannelOf(st)] > 0 && ms < 3) {
      st.XTimingLevel = 0;
      if (acq.ctx.device) acq.ctx.device->XtRate(0);
    }
    if (ms >= 1000 && st.ScansToAverage > 1) {
      const auto keep = dialogs.Message(
          MessageKind::Warning, "", "Keep ScansToAverage = " + std::to_string(st.ScansToAverage),
          platform::kYes | platform::kNo);
      // Only a clear No changes the count; closing the question in another way keeps the
      // averaging.
      if (keep == DialogResult::No) st.ScansToAverage = 1;
    }
    // The cap comes before the minute question so that the question shows the time to be set: an
    // entry of 20M is reduced to 500000 ms and offered as 8.3 minutes.
    ms = std::min(ms, kLongestIntegrationMs);
    if (ms >= 60000) {
      st.ScansToAverage = 1;
      const auto answer2 =
          dialogs.Message(MessageKind::Warning, "",
                          "Set " + FormatFixed(ms / 60000.0, 0, 1) + " minute integration time?",
                          platform::kYes | platform::kNo | platform::kAbort);
      // No leads back to the first question of the loop. Any answer other than Yes or No gives up
      // before the new time reaches the unit.
      if (answer2 == DialogResult::No) continue;
      if (answer2 != DialogResult::Yes) return;
    }
    break;
  }

  st.IntegrationMs = ms;
  st.TimerIntervalMs = TimerIntervalFor(st, ms);
  SetTimer1Interval(acq, st.TimerIntervalMs);
  // IntegrationMs is already set at this point, so a TrackBar1Change for the same position finds
  // nothing to change and returns. A time beyond the slider's maximum leaves the slider where it
  // is.
  if (st.MaxIntegrationMs >= ms) acq.controlsView().SetSliderPosition(ms);
  ProcessingChangedWarning(acq);

  auto* device = acq.ctx.device;
  if (perChannel && chosen > 0) {
    if (st.ChannelHasData[chosen]) {
      BusyHold busy(acq.ctx);
      if (busy.held()) {
        // What the channel still delivers from the old exposure is read out before the new rate
        // goes to the unit.
        DrainChannel(acq, chosen);
        if (device) device->Rate(ms);
        st.ChannelIntegrationMs[chosen] = ms;
      }
    }
  } else if (perChannel) {
    BusyHold busy(acq.ctx);
    if (busy.held()) {
      // Counting down makes channel 1 the last one handled, which is also the channel the sequence
      // starts from afterwards.
      for (int k = count; k >= 1; --k) {
        if (st.ChannelHasData[k]) {
          DrainChannel(acq, k);
          if (device) device->Rate(ms);
        }
        st.ChannelIntegrationMs[k] = ms;
      }
      if (st.Multigraph) {
        st.NextChannel = 1;
        st.CurrentChannel = 1;
      } else if (st.CurrentChannel != 1) {
        DrainChannel(acq, st.CurrentChannel);
      }
    }
  } else {
    BusyHold busy(acq.ctx);
    if (busy.held()) {
      if (device) device->Rate(ms);
      // The channel's recorded time changes only under the hold and next to the Rate call, so a
      // command that could not get ScanBusy does not record a time the unit was never given.
      st.ChannelIntegrationMs[CurrentChannelOf(st)] = ms;
    }
  }
  // With the flag cleared, a radiometry port that tests it, as MissingCalibrationRadiometry does,
  // no longer takes the calibration for loaded on the next request.
  st.IcfLoaded.fill(false);
  acq.display().UpdateStatusLine();
  acq.controlsView().ControlsChanged();
}

void TrackBar1Change(Acquisition& acq, int position) {
  auto& st = acq.st;
  if (st.MiniNIR) st.MaxIntegrationMs = 10;
  // The comparison with the current time also stops slider moves made by the program itself, which
  // would otherwise program the unit again and wipe the darks below.
  if (st.DisplayFrozen || st.Multigraph || st.MiniNIR || position == st.IntegrationMs ||
      position > st.MaxIntegrationMs) {
    return;
  }
  // The slider may stand below what the timing level permits: position 8 with SpectroVer 1 at
  // level 1 is programmed as 15.
  int ms = std::max(position, MinimumIntegrationMs(st, InGaAsCurrent(st)));
  if (ms <= 0) ms = 1;

  BusyHold busy(acq.ctx);
  if (!busy.held()) return;
  st.IntegrationMs = ms;
  st.TimerIntervalMs = TimerIntervalFor(st, ms);
  // The timer is stopped only after the last early return, and nothing leaves the function before
  // it is started again at the end.
  acq.SetTimerEnabled(false);
  SetTimer1Interval(acq, st.TimerIntervalMs);
  // The unit is set to single scans around the change of rate, and the averaging count is sent
  // again once the new rate is in place.
  if (st.ScansToAverage > 1) SendUpdate(acq, 1);
  if (!st.MiniNIR) SendRate(acq, ms);
  st.ChannelIntegrationMs[CurrentChannelOf(st)] = ms;
  if (st.ScansToAverage > 1) SendUpdate(acq, st.ScansToAverage);
  // A dark taken at another integration time no longer matches.
  for (int k = 1; k <= ConfiguredChannels(st); ++k) {
    // All configured channels lose their dark, not just the current one, so each needs a new dark
    // after a slider move.
    st.DarkSpectra[k].fill(0.0f);
    st.IcfLoaded[k] = false;
  }
  acq.SetTimerEnabled(true);
}

SliderSetup IntegrationSliderSetup(const state::InstrumentState& st) {
  SliderSetup s;
  // SpectroVer 0 and 1 keep the minimum that SliderSetup starts with.
  if (st.SpectroVer == 2) s.minimum = 2;
  if (st.SpectroVer > 2) s.minimum = 1;
  s.maximum = st.MaxIntegrationMs;
  s.selectionEnd = st.MaxIntegrationMs;
  s.position = st.IntegrationMs;
  return s;
}

void SetupIntegrationSlider(Acquisition& acq) {
  acq.controlsView().SetupSlider(IntegrationSliderSetup(acq.st));
}

void InitSliderMax(state::InstrumentState& st) {
  // Each call halves again while the value is 1000 or more: 4000 becomes 2000, then 1000, then
  // 500. It must therefore run once per loaded setting.
  if (st.SpectroVer == 0 && st.MaxIntegrationMs >= 1000) st.MaxIntegrationMs /= 2;
}

// ---------------------------------------------------------------------------------------
// Averaging and temperature compensation

void NumberofScansToAverage1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& dialogs = acq.ctx.dialogs;
  if (st.DisplayFrozen) acq.display().Snapshot();
  long long scans = 0;
  for (;;) {
    const std::string current = std::to_string(st.ScansToAverage);
    const auto answer = dialogs.Input("Number of Scans to Average", current, current);
    if (!answer) return;
    if (const auto v = common::ParseInteger(*answer)) {
      scans = *v;
      break;
    }
    dialogs.Beep();
  }
  st.ScansToAverage = scans <= 0 ? 1 : ClampToInt(scans);
  // The refresh starts from the full exposure time, not from the shortened interval of
  // TimerIntervalFor. A 20 ms exposure asks the question below and refreshes every 20 ms, or every
  // 250 ms when the answer is No.
  st.TimerIntervalMs = st.IntegrationMs;
  if (st.TimerIntervalMs < 32) {
    const auto answer =
        dialogs.Message(MessageKind::Confirmation, "", "Apply fastest display refresh ?",
                        platform::kYes | platform::kNo);
    if (answer == DialogResult::No) st.TimerIntervalMs = 250;
  }
  {
    // The inner block gives ScanBusy back before ProcessingChangedWarning runs.
    BusyHold busy(acq.ctx);
    if (busy.held()) {
      acq.SetTimerEnabled(false);
      SendUpdate(acq, st.ScansToAverage);
      SetTimer1Interval(acq, st.TimerIntervalMs);
      acq.SetTimerEnabled(true);
    }
  }
  ProcessingChangedWarning(acq);
}

void Correctfordark1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& c = acq.controls;
  if (st.DisplayFrozen) acq.display().Snapshot();
  // When the check mark and the state disagree, the click only brings the mark into line with the
  // state. The setting itself changes on the next click.
  const bool disagree = (c.TempCompensationChecked && st.TempCompensation == 0) ||
                        (!c.TempCompensationChecked && st.TempCompensation == 1);
  if (disagree) {
    c.TempCompensationChecked = st.TempCompensation != 0;
    acq.controlsView().ControlsChanged();
    return;
  }
  if (st.TempCompensation != 0) {
    st.TempCompensation = 0;
    c.TempCompensationChecked = false;
  } else {
    st.TempCompensation = 1;
    c.TempCompensationChecked = true;
  }
  {
    BusyHold busy(acq.ctx);
    if (busy.held()) SendUpdate(acq, st.ScansToAverage);
  }
  acq.controlsView().ControlsChanged();
  ProcessingChangedWarning(acq);
}

// ---------------------------------------------------------------------------------------
// Timing resolution

void SetXTiming(state::Context& ctx, int level) {
  auto& st = ctx.state;
  // An unknown level or a frozen display leaves both the state and the unit untouched.
  if (level < 0 || level > 2 || st.DisplayFrozen) return;
  st.XTimingLevel = level;
  if (ctx.device && st.SpectroVer < 5) ctx.device->XtRate(level);
  // The unit keeps the channel's own time (the one shown and saved), raised to the new
  // level's minimum; the general saved time may differ and must not reach the unit here.
  const int ch = CurrentChannelOf(st);
  const int current =
      st.ChannelIntegrationMs[ch] > 0 ? st.ChannelIntegrationMs[ch] : st.IntegrationMs;
  // Times are raised but never lowered: 10 ms at SpectroVer 1 becomes 30 on level 2, and returning
  // to level 0 keeps the 30.
  const int ms = std::max(current, MinimumIntegrationMs(st, InGaAsCurrent(st)));
  st.IntegrationMs = ms;
  st.ChannelIntegrationMs[ch] = ms;
  if (ctx.device) ctx.device->Rate(ms);
}

namespace {
void TimingEntry(Acquisition& acq, int level) {
  if (!TimingMenu(acq.st).entriesEnabled) return;
  {
    // SetXTiming takes no hold of its own, so it is taken here. A second BusyHold inside it would
    // find the flag already set by this one and could not get it.
    BusyHold busy(acq.ctx);
    if (!busy.held()) return;
    SetXTiming(acq.ctx, level);
  }
  acq.controlsView().ControlsChanged();
}
}  // namespace

void N0standardfast1Click(Acquisition& acq) {
  TimingEntry(acq, 0);
}
void N21Click(Acquisition& acq) {
  if (TimingMenu(acq.st).entries2And3Enabled) TimingEntry(acq, 1);
}
void N31Click(Acquisition& acq) {
  if (TimingMenu(acq.st).entries2And3Enabled) TimingEntry(acq, 2);
}

TimingMenuState TimingMenu(const state::InstrumentState& st) {
  TimingMenuState m;
  if (st.SpectroVer == 0 || st.SpectroVer == 5) m.entriesEnabled = false;
  if (st.ChannelDetectorType[1] == 3) m.entries2And3Enabled = false;
  if (st.InGaAsNumPix > 0 && st.InGaAsChannel == 1 && st.SpectroVer == 1) {
    m.submenuEnabled = false;
  }
  // The order matters: a disabled submenu disables the entries, and disabled entries disable 2 and
  // 3. The last flag therefore already includes the two before it, and the clicks for entries 2
  // and 3 need to test only that one.
  if (!m.submenuEnabled) m.entriesEnabled = false;
  if (!m.entriesEnabled) m.entries2And3Enabled = false;
  return m;
}

// ---------------------------------------------------------------------------------------
// Display refresh

void Displayrefreshrate1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& c = acq.controls;
  auto& dialogs = acq.ctx.dialogs;
  for (;;) {
    const std::string interval = std::to_string(c.Timer1IntervalMs);
    const auto answer = dialogs.Input("Display refresh rate millisec(1-1000)", interval, interval);
    if (!answer) return;
    const auto v = common::ParseInteger(*answer);
    if (!v) {
      dialogs.Beep();
      continue;
    }
    // A number out of range asks again without the beep that marks a non-numeric answer.
    if (*v < 1 || *v > 1000) continue;
    // The refresh rate takes effect before the second question, so cancelling that question does
    // not undo it. A non-numeric second answer starts again from the first question.
    st.TimerIntervalMs = static_cast<int>(*v);
    SetTimer1Interval(acq, st.TimerIntervalMs);
    acq.ctx.Repaint();

    const std::string slowest = std::to_string(st.MaxIntegrationMs);
    const auto answer2 = dialogs.Input("Slowest detector time via slide bar", slowest, slowest);
    if (!answer2) return;
    const auto m = common::ParseInteger(*answer2);
    if (!m) {
      dialogs.Beep();
      continue;
    }
    long long max = *m;
    // Zero and negative answers select 1000, and anything from 65500 up is held at 65500.
    if (max <= 0) max = 1000;
    if (max > 65499) max = 65500;
    st.MaxIntegrationMs = static_cast<int>(max);
    SetupIntegrationSlider(acq);
    return;
  }
}

// ---------------------------------------------------------------------------------------
// External trigger

void eXternaltriggercapture1Click(Acquisition& acq) {
  SetExternalTrigger(acq, !acq.controls.ExternalTriggerOn, acq.st.IntegrationMs);
}

// Toggling on every freeze and release (as the command once did) drifts out of step when a file
// open freezes an already frozen display: the trigger then stayed on after the release.
void HoldForSnapshot(Acquisition& acq) {
  auto& c = acq.controls;
  // Only the first hold remembers the trigger. A second one during the same freeze would see the
  // trigger already forced on and store that as the user's choice.
  if (!c.SnapshotHolding) {
    c.SnapshotHolding = true;
    c.TriggerBeforeSnapshot = c.ExternalTriggerOn;
  }
  if (!c.ExternalTriggerOn) SetExternalTrigger(acq, true, acq.st.IntegrationMs);
}

void ReleaseSnapshotHold(Acquisition& acq) {
  auto& c = acq.controls;
  // With the trigger off beforehand, hold, hold, release ends with it off; with it on beforehand
  // it stays on. A release without a hold switches it off.
  const bool wanted = c.SnapshotHolding ? c.TriggerBeforeSnapshot : false;
  c.SnapshotHolding = false;
  if (c.ExternalTriggerOn != wanted) SetExternalTrigger(acq, wanted, acq.st.IntegrationMs);
}

// ---------------------------------------------------------------------------------------
// Optical trigger

void Flashcontrolparameters1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& c = acq.controls;
  auto& dialogs = acq.ctx.dialogs;
  const int count = ConfiguredChannels(st);

  // Every non-numeric answer starts the set-up again from its first step.
  for (;;) {
    // The mode is off while the wavelength is being chosen, so OpticalTriggerGate lets every
    // spectrum pass during that time and an early exit needs no further tidying.
    st.OpticalTriggerMode = false;
    c.TriggerChannel = CurrentChannelOf(st);

    bool restart = false;
    bool pixelChosen = false;
    // A wavelength that falls on no usable pixel repeats this loop, including the channel question
    // in multi-graph operation.
    while (!pixelChosen) {
      if (st.Multigraph && count > 1) {
        for (;;) {
          const auto answer = dialogs.Input(
              "Optical trigger setup", "Select trigger channel 1.." + std::to_string(count), "1");
          if (!answer) return;
          const auto v = common::ParseInteger(*answer);
          if (!v) {
            restart = true;
            break;
          }
          if (*v < 1 || *v > count) continue;
          c.TriggerChannel = static_cast<int>(*v);
          acq.ctx.Repaint();
          break;
        }
        if (restart) break;
      }
      // Pixel 1 stands for all pixels and has no wavelength worth proposing, so the default is
      // then 0.
      const std::string def =
          c.TriggerPixel > 1
              ? FormatFixed(instrument::PixelWavelength(st, c.TriggerChannel, c.TriggerPixel), 6, 2)
              : "0";
      const auto answer =
          dialogs.Input("Optical trigger wavelength -> chan " + std::to_string(c.TriggerChannel),
                        "0=disable  1=all  nnn.n=wavelength nm", def);
      if (!answer) return;
      const auto nm = common::ParseFloat(*answer);
      if (!nm) {
        restart = true;
        break;
      }
      if (*nm == 0) return;
      if (*nm == 1) {
        // Pixel 1 serves as a slot of its own: OpticalTriggerGate writes the largest value of the
        // spectrum there and then tests it like any other pixel.
        c.TriggerPixel = 1;
        pixelChosen = true;
        break;
      }
      const int pixel = instrument::WavelengthPixel(st, c.TriggerChannel, static_cast<float>(*nm));
      if (pixel >= 20 && pixel <= 2048) {
        c.TriggerPixel = pixel;
        st.CursorPixel = pixel;
        acq.controlsView().ShowCursor();
        pixelChosen = true;
      }
    }
    if (restart) {
      dialogs.Beep();
      continue;
    }

    // From here on the mode is set, so each cancel in the remaining questions has to clear it
    // again before returning.
    st.OpticalTriggerMode = true;
    for (;;) {
      const double entered = c.TriggerPercentEntered;
      const std::string def = PlainNumber(entered) +
                              ((entered > 1 && entered < 100) ? std::string("%") : std::string());
      const auto answer =
          dialogs.Input("Optical trigger y-scale threshold", "nn.n=value  nn%=percent scale", def);
      if (!answer) {
        st.OpticalTriggerMode = false;
        return;
      }
      std::string text = *answer;
      const auto pct = text.find('%');
      // The position found before the sign is erased is kept, because it later tells a percentage
      // from an absolute value.
      if (pct != std::string::npos) text.erase(pct, 1);
      const auto v = common::ParseFloat(text);
      if (!v) {
        restart = true;
        break;
      }
      double percent = *v;
      if (pct == std::string::npos) {
        // An absolute value against a zero full scale has no percent; it stays as entered.
        percent = st.YFullScale != 0 ? *v / (st.YFullScale * 0.01) : *v;
      }
      c.TriggerPercent = percent;
      c.TriggerPercentEntered = percent;
      const auto ok = dialogs.Message(
          MessageKind::Confirmation, "",
          "Trigger threshold >=" + FormatFixed(percent * 0.01 * st.YFullScale, 0, 3) + " ?",
          platform::kNo | platform::kOk);
      // No repeats only the threshold question, with the value just entered as its new default.
      if (ok == DialogResult::No) continue;
      break;
    }
    if (restart) {
      dialogs.Beep();
      continue;
    }

    const std::string limit = std::to_string(c.TriggerCaptureLimit);
    const auto answer =
        dialogs.Input("Optical trigger mode", "0=continuous  n=# of trigs before capture", limit);
    if (!answer) {
      st.OpticalTriggerMode = false;
      return;
    }
    const auto v = common::ParseInteger(*answer);
    if (!v) {
      dialogs.Beep();
      continue;
    }
    // Zero means capture without a limit, and negative answers are treated the same way.
    c.TriggerCaptureLimit = *v < 0 ? 0 : ClampToInt(*v);
    break;
  }

  if (st.ScansToAverage > 1) {
    const auto answer = dialogs.Message(MessageKind::Warning, "", "Set scan averaging = 1 ?",
                                        platform::kNo | platform::kOk);
    if (answer == DialogResult::Ok) {
      st.ScansToAverage = 1;
      BusyHold busy(acq.ctx);
      if (busy.held()) SendUpdate(acq, 1);
    }
  }
  const auto start =
      dialogs.Message(MessageKind::Information, "", " Start optical trigger capture ?\r\r",
                      platform::kOk | platform::kCancel);
  acq.ctx.Repaint();
  if (start == DialogResult::Ok) {
    // Arming and counts left from an earlier run are cleared first, so only the chosen channel is
    // armed and its count starts at zero.
    c.TriggerArmed.fill(false);
    c.TriggerCounts.fill(0);
    c.TriggerArmed[c.TriggerChannel] = true;
  } else {
    st.OpticalTriggerMode = false;
  }
  acq.controlsView().ControlsChanged();
}

bool OpticalTriggerGate(Acquisition& acq, Spectrum& spectrum) {
  auto& st = acq.st;
  auto& c = acq.controls;
  if (!st.OpticalTriggerMode) return true;
  const int ch = st.CurrentChannel;
  if (!ValidChannel(ch)) return false;
  if (c.TriggerPixel == 1) {
    // The search covers elements 20 to 2049, as the end iterator is exclusive. The result
    // overwrites element 1 of the caller's spectrum, which is why the parameter is not const.
    spectrum[1] = *std::max_element(spectrum.begin() + 20, spectrum.begin() + 2050);
  }
  const int pixel = std::clamp(c.TriggerPixel, 0, kLastPixel);
  // An unarmed channel fails whatever its signal. For an armed one, 12.5 percent of a full scale
  // of 4000 needs a value of at least 500 at the trigger pixel.
  return c.TriggerArmed[ch] && spectrum[pixel] >= c.TriggerPercent * 0.01 * st.YFullScale;
}

void OpticalTriggerCapture(Acquisition& acq, const Spectrum& spectrum) {
  auto& st = acq.st;
  auto& c = acq.controls;
  const int ch = st.CurrentChannel;
  // The allocation test has to come before the copies below, which dereference the stores without
  // checking.
  if (!ValidChannel(ch) || !st.StoresAllocated()) return;
  *st.AuxSpectrum = spectrum;
  // Channels 1 to 4 are copied to slots 5 to 8, so channel 2 lands in slot 6. In spectral ID mode
  // those slots are left alone.
  if (!st.SpectralIdMode && ch <= 4) *st.ChannelSpectra[ch + 4] = *st.ChannelSpectra[ch];
  // With a limit of zero nothing is counted and the channel stays armed, so every spectrum that
  // passes the gate is captured.
  if (c.TriggerCaptureLimit > 0) {
    ++c.TriggerCounts[ch];
    if (c.TriggerCounts[ch] >= c.TriggerCaptureLimit) {
      // When the trigger channel reaches its limit, every configured channel is armed with a
      // threshold of zero, so the others can capture without waiting for a signal of their own.
      // Each then counts up to the same limit.
      if (st.Multigraph && ch == c.TriggerChannel) {
        for (int k = 1; k <= ConfiguredChannels(st); ++k) c.TriggerArmed[k] = true;
        c.TriggerPercent = 0;
      }
      // Must follow the loop above, which arms this channel along with the rest; in the opposite
      // order it would go on capturing.
      c.TriggerArmed[ch] = false;
    }
  }
  // The sound is played on every tenth capture, counted over all channels together.
  if (++c.TriggerSoundCount >= 10) {
    c.TriggerSoundCount = 0;
    acq.PlaySound("kvds.wav");
  }
}

// ---------------------------------------------------------------------------------------
// Baseline adjustment

int BaselineStep(int value, bool up) {
  // The steps shrink near the end of the range: 244 goes to 255, while 245, 247, 249, 251 and 253
  // all go to 254. Far from the ends, up moves 11 and down moves 10, so a reversal reaches new
  // values: 100, 111, 101, 112.
  if (up) {
    int step = 1;
    if (value <= 244) {
      step = 11;
    } else if (value <= 246) {
      step = 9;
    } else if (value <= 248) {
      step = 7;
    } else if (value <= 250) {
      step = 5;
    } else if (value <= 252) {
      step = 3;
    }
    return std::min(value + step, 255);
  }
  int step = 0;
  // Downward the steps shrink in the same way: 25 goes to 15, 5, 1 and then 0. Zero has step 0 and
  // stays.
  if (value >= 10) {
    step = 10;
  } else if (value >= 8) {
    step = 8;
  } else if (value >= 6) {
    step = 6;
  } else if (value >= 4) {
    step = 4;
  } else if (value >= 2) {
    step = 2;
  } else if (value == 1) {
    step = 1;
  }
  return std::max(value - step, 0);
}

void AutoDSFClick(Acquisition& acq) {
  auto& st = acq.st;
  const int ch = CurrentChannelOf(st);
  if (st.DisplayFrozen || st.Gain.GainTableKind[ch] <= 0 ||
      st.MeasurementMode != state::ModeScope || st.Multigraph) {
    return;
  }
  // Detector types above 4 need the user to darken the input first, and only Abort stops the
  // adjustment.
  if (st.ChannelDetectorType[ch] > 4) {
    const auto answer =
        acq.ctx.dialogs.Message(MessageKind::Confirmation, "", "Baseline adjust-> Make it DARK",
                                platform::kOk | platform::kAbort);
    if (answer == DialogResult::Abort) return;
  }
  AdjustBaseline(acq);
}

// Searches for the baseline value that brings pixel 10 into 700..1200, stepping the working value
// once per attempt. Averaging and exposure are changed only for the search and put back at the
// end, whether it succeeds or not.
void AdjustBaseline(Acquisition& acq) {
  auto& st = acq.st;
  auto& c = acq.controls;
  auto& ctx = acq.ctx;
  auto* device = ctx.device;
  const int ch = CurrentChannelOf(st);
  {
    BusyHold busy(ctx);
    if (!busy.held() || !device) return;
    acq.controlsView().SetHourglass(true);
    if (st.ScansToAverage > 1) SendUpdate(acq, 1);
    const int savedChannelMs = st.ChannelIntegrationMs[ch];
    const int savedMs = st.IntegrationMs;
    // The search runs at 10 ms or less, which keeps the polls short; a channel already faster than
    // that keeps its own time.
    st.IntegrationMs = std::min(savedChannelMs, 10);
    device->Rate(st.IntegrationMs);

    auto& working = st.Gain.BaselineWorking;
    // The level is an index into the baseline table, so it is held to 1..5.
    const int level = std::clamp(st.Gain.CurrentGainLevel, 1, 5);
    bool done = false;
    for (int attempt = 1; attempt <= 41 && !done; ++attempt) {
      std::optional<float> pixel10;
      // Each attempt waits for a spectrum for at most 20 polls of twice the exposure, which is 400
      // ms at 10 ms.
      for (int poll = 0; poll < 20; ++poll) {
        const float* spectrum = nullptr;
        if (device->Scan(ch, &spectrum) == platform::kScanReady && spectrum) {
          pixel10 = spectrum[10];
          break;
        }
        ctx.clock.Wait(2 * st.IntegrationMs);
      }
      // Without a spectrum the attempt still counts, and the baseline moves on in the last known
      // direction.
      if (!pixel10) {
        ctx.dialogs.Beep();
        ctx.dialogs.Beep();
      } else if (*pixel10 >= 700 && *pixel10 <= 1200) {
        done = true;
      } else if (*pixel10 < 700) {
        c.BaselineDirectionUp = true;
      } else if (*pixel10 > 1200 + st.Gain.CurrentGainLevel) {
        c.BaselineDirectionUp = false;
      }
      if (done) {
        // A value at either end of the range is still stored; the warning tells the user that
        // there is no room left to adjust further.
        if (working == 255 || working == 0) ctx.dialogs.ShowWarning("Hit MAX!");
        st.Gain.Baseline[ch][level] = working;
        break;
      }
      working = static_cast<std::uint8_t>(BaselineStep(working, c.BaselineDirectionUp));
      device->New(1, working, 0, 0);
      // The pause stands between sending the new value and the next read, so the following attempt
      // does not scan straight after the change.
      ctx.clock.Wait(200);
      // After the last attempt the table entry for this channel and level keeps its former value,
      // because it is written only on success.
      if (attempt == 41) ctx.dialogs.ShowWarning("Aborting...");
    }

    if (st.ScansToAverage > 1) SendUpdate(acq, st.ScansToAverage);
    st.IntegrationMs = savedMs;
    st.ChannelIntegrationMs[ch] = savedChannelMs;
    // The channel's own saved time goes back to the unit, not the general one, which may differ
    // from it.
    device->Rate(savedChannelMs);
  }
  acq.controlsView().SetHourglass(false);
  ctx.Repaint();
}

}  // namespace veridan::acquisition
