// Gain steps and baseline trims: each change is one device sequence under ScanBusy.
#include "gain.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/instrument/eeprom.h"
#include "core/platform/paths.h"

namespace veridan::instrument {

using state::Context;

// Fills channel 1's gain and baseline table from a file, sends table entries to the two
// potentiometers and saves that channel's record to the unit. SelectGain and TrimBaseline first
// ask MenuActionAllowed, then work inside DeviceSequence, which holds ScanBusy while their
// commands go out. Both find their table slot by channel and gain level, and they share
// BaselineWorking, the baseline last sent, from which a trim starts.
bool LoadDigPotFile(Context& ctx) {
  auto& gain = ctx.state.Gain;
  if (gain.DigPotFileRead) return false;
  // Set before the search, so a missing or short file is not tried again in the same run.
  gain.DigPotFileRead = true;
  const auto path = platform::FindFileCaseInsensitive(ctx.installDir, "DigPOT.dat");
  if (!path) return false;
  std::ifstream in(*path);
  std::string line;
  if (!std::getline(in, line)) return false;  // the first line is a title
  for (int step = 1; step <= 5; ++step) {
    if (!std::getline(in, line)) return false;
    std::istringstream fields(line);
    long long setting = 0, pot = 0, base = 0;
    if (!(fields >> setting >> pot >> base)) return false;
    // The line's position selects the setting; values keep their low byte.
    gain.Gain[1][step] = static_cast<std::uint8_t>(pot & 0xFF);
    gain.Baseline[1][step] = static_cast<std::uint8_t>(base & 0xFF);
  }
  return true;
}

void ApplyGain(Context& ctx, int channel) {
  auto& st = ctx.state;
  auto& gain = st.Gain;
  if (!ctx.device || channel < 1 || channel > kMaxChannels) return;
  // The level indexes the table, so a stored value outside 1..5 is pulled to the nearest end: 0 is
  // sent as x1.
  const int level = std::clamp(gain.CurrentGainLevel, 1, 5);
  ctx.device->New(kOpGainPot, gain.Gain[channel][level], 0, 0);
  ctx.clock.Wait(50);
  gain.BaselineWorking = gain.Baseline[std::clamp(st.CurrentChannel, 1, kMaxChannels)][level];
  ctx.device->New(kOpBaselinePot, gain.BaselineWorking, 0, 0);
  ctx.Repaint();
}

bool GainMenusHidden(const state::InstrumentState& st) {
  return st.Gain.GainTableKind[1] <= 0 && st.Gain.GainTableKind[2] <= 0;
}

namespace {

bool MenuActionAllowed(const state::InstrumentState& st) {
  const int ch = st.CurrentChannel;
  return !st.DisplayFrozen && !st.Multigraph && ch >= 1 && ch <= kMaxChannels &&
         st.Gain.GainTableKind[ch] > 0;
}

// If ScanBusy cannot be acquired the body is skipped, leaving table, level and device as they
// were. The body must return normally, because ScanBusy is released after it.
template <typename Body>
void DeviceSequence(Context& ctx, Body body) {
  ctx.Repaint();
  ctx.clock.Wait(200);
  if (!state::AcquireScanBusy(ctx)) return;
  body();
  ctx.state.ScanBusy = false;
  ctx.Repaint();
}

}  // namespace

void SelectGain(Context& ctx, int level) {
  auto& st = ctx.state;
  if (!MenuActionAllowed(st) || !ctx.device || level < 1 || level > 5) return;
  DeviceSequence(ctx, [&] {
    const int ch = st.CurrentChannel;
    ctx.device->New(kOpGainPot, st.Gain.Gain[ch][level], 0, 0);
    ctx.clock.Wait(200);
    st.Gain.BaselineWorking = st.Gain.Baseline[ch][level];
    ctx.device->New(kOpBaselinePot, st.Gain.BaselineWorking, 0, 0);
    // TrimBaseline finds its table slot through CurrentGainLevel, so the level has to follow the
    // gain just sent.
    st.Gain.CurrentGainLevel = level;
    st.Gain.GainLevel[ch] = level;
  });
}

void TrimBaseline(Context& ctx, BaselineStep step) {
  auto& st = ctx.state;
  if (!MenuActionAllowed(st) || !ctx.device) return;
  DeviceSequence(ctx, [&] {
    auto& b = st.Gain.BaselineWorking;
    switch (step) {
      case BaselineStep::Down1:
        if (b != 0) b -= 1;
        break;
      // A step of five that does not fit is refused, not shortened: 5 becomes 0, but 4 stays 4.
      case BaselineStep::Down5:
        if (b > 4) b -= 5;
        break;
      case BaselineStep::Up5:
        if (b < 250) b += 5;
        break;
      case BaselineStep::Up1:
        if (b != 255) b += 1;
        break;
    }
    // Stored in the table too, so the trim is sent again when this level is next selected.
    st.Gain.Baseline[st.CurrentChannel][std::clamp(st.Gain.CurrentGainLevel, 1, 5)] = b;
    ctx.device->New(kOpBaselinePot, b, 0, 0);
  });
}

void Reset1Click(Context& ctx) {
  if (ctx.state.CurrentChannel != 1) return ctx.dialogs.ShowError("Must be chan1");
  const auto record = TextRecord(PotRecordText(ctx.state, 1));
  if (!ctx.device || !ctx.device->EeWrite(kPotRecord, record.data()))
    ctx.dialogs.ShowError("Dpot eeWrite fails");
}

}  // namespace veridan::instrument
