// Electronic gain and baseline through the unit's digital potentiometers.
#pragma once

#include "core/state/context.h"

namespace veridan::instrument {

// KVDnew opcodes of the potentiometers and the frame FIFO.
inline constexpr int kOpGainPot = 0;
inline constexpr int kOpBaselinePot = 1;
inline constexpr int kOpFifoControl = 2;
inline constexpr int kOpFifoDepth = 3;

// Reads DigPOT.dat (once per run) into channel 1's table. Returns false when the file is
// missing or a line could not be read (values before that line are kept).
bool LoadDigPotFile(state::Context& ctx);

// Sends the gain and baseline of CurrentGainLevel for `channel`.
void ApplyGain(state::Context& ctx, int channel);

// True when neither channel 1 nor 2 has potentiometers: the gain menus are hidden.
bool GainMenusHidden(const state::InstrumentState& st);

// Menu "Electronic Gain" x1..x5 (level 1..5).
void SelectGain(state::Context& ctx, int level);

enum class BaselineStep { Down1, Down5, Up5, Up1 };
// Menu "Electronic Baseline" trims.
void TrimBaseline(state::Context& ctx, BaselineStep step);

// "Save me": writes channel 1's potentiometer record to the unit.
void Reset1Click(state::Context& ctx);

inline void setx11Click(state::Context& ctx) {
  SelectGain(ctx, 1);
}
inline void setx21Click(state::Context& ctx) {
  SelectGain(ctx, 2);
}
inline void setx31Click(state::Context& ctx) {
  SelectGain(ctx, 3);
}
inline void setx41Click(state::Context& ctx) {
  SelectGain(ctx, 4);
}
inline void x51Click(state::Context& ctx) {
  SelectGain(ctx, 5);
}
inline void Up2Click(state::Context& ctx) {
  TrimBaseline(ctx, BaselineStep::Down1);
}
inline void Down2Click(state::Context& ctx) {
  TrimBaseline(ctx, BaselineStep::Down5);
}
inline void Down3Click(state::Context& ctx) {
  TrimBaseline(ctx, BaselineStep::Up5);
}
inline void Up3Click(state::Context& ctx) {
  TrimBaseline(ctx, BaselineStep::Up1);
}

}  // namespace veridan::instrument
