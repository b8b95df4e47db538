// The dark and reference memory files KVDark<n>/KVRef<n> kept between runs.
#pragma once

#include "core/state/context.h"

namespace veridan::files {

// Channels whose rows are kept: multiplexer positions when it is switched in, else the
// configured channels; never more than the eight rows the stores hold.
int DarkRefMemoryCount(const state::InstrumentState& st, bool multiplexerOn);

// Shutdown: writes every kept channel's dark and reference row, one "%1.5e" value per line.
void SaveDarkRefMemory(state::Context& ctx);

// Start-up: reads the files back; a short or unreadable file is deleted and its row stays as
// it was. Never throws for file content.
void LoadDarkRefMemory(state::Context& ctx);

}  // namespace veridan::files
