// The dark and reference memory files KVDark<n>/KVRef<n> kept between runs.
#pragma once

#include <string>
#include <vector>

#include "core/state/context.h"

namespace veridan::files {

// Channels whose rows are kept: multiplexer positions when it is switched in, else the
// configured channels; never more than the eight rows the stores hold.
int DarkRefMemoryCount(const state::InstrumentState& st, bool multiplexerOn);

// Capture: writes one channel's stored row (`prefix` "KVDark" or "KVRef") in the layout the
// start-up reads, atomically, so a start after a crash, a kill or a power cut has the dark or
// reference just taken. Throws std::runtime_error naming the file and the cause.
void WriteDarkRefRow(const state::Context& ctx, const std::string& prefix, int channel,
                     const Spectrum& row);

// Shutdown: writes every kept channel's dark and reference row, one "%1.5e" value per line,
// except files that could not be read at start-up and were not captured again since.
void SaveDarkRefMemory(state::Context& ctx);

// Start-up: reads the files back; a file in the spectrum layout with its header (what captures
// wrote before) is read by its values. A short file, or one holding a non-number, is deleted and
// its row stays as it was; a file that cannot be read at all (a folder, no permission) is left as
// it is, marked so shutdown does not overwrite it, and reported in the returned problems.
// Never throws for file content.
std::vector<std::string> LoadDarkRefMemory(state::Context& ctx);

}  // namespace veridan::files
