// Writing and reading the dark and reference memory files.
#include "core/files/dark_ref_memory.h"

#include <algorithm>
#include <fstream>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "core/files/line_reader.h"
#include "core/platform/paths.h"

namespace veridan::files {

namespace {

std::string MemoryFileText(const Spectrum& s) {
  std::string out;
  out.reserve(kSpectrumLength * 14);
  for (float v : s) {
    out += common::FormatE5(v);
    out += "\r\n";
  }
  return out;
}

// Reads exactly 2051 values, one per line; false when the file is short or a line is not a
// number. `row` is only replaced by a complete file.
bool ReadMemoryFile(const std::filesystem::path& path, Spectrum& row) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Spectrum values{};
  LineReader reader(in);
  std::string line;
  int n = 0;
  while (n < kSpectrumLength && reader.Next(line)) {
    const auto v = common::ParseFloat(line);
    if (!v || *v > 3.4e38 || *v < -3.4e38) return false;
    values[n++] = static_cast<float>(*v);
  }
  if (n < kSpectrumLength) return false;
  row = values;
  return true;
}

void LoadRow(const std::filesystem::path& dir, const std::string& name, Spectrum& row) {
  const auto found = platform::FindFileCaseInsensitive(dir, name);
  if (!found) return;
  if (!ReadMemoryFile(*found, row)) {
    std::error_code ec;
    std::filesystem::remove(*found, ec);
  }
}

}  // namespace

int DarkRefMemoryCount(const state::InstrumentState& st, bool multiplexerOn) {
  const int count = multiplexerOn ? st.Mux.Chans + st.Mux.Base : st.ChannelCount;
  return std::clamp(count, 0, kMaxChannels);
}

void SaveDarkRefMemory(state::Context& ctx) {
  auto& st = ctx.state;
  const bool wasBusy = st.ScanBusy;
  st.ScanBusy = true;
  struct Restore {
    state::InstrumentState& st;
    bool busy;
    ~Restore() { st.ScanBusy = busy; }
  } restore{st, wasBusy};
  const int count = DarkRefMemoryCount(st, st.Mux.Active);
  for (int n = 1; n <= count; ++n) {
    common::WriteFileAtomic(platform::ResolveFile(ctx.installDir, "KVDark" + std::to_string(n)),
                            MemoryFileText(st.DarkSpectra[n]));
  }
  for (int n = 1; n <= count; ++n) {
    common::WriteFileAtomic(platform::ResolveFile(ctx.installDir, "KVRef" + std::to_string(n)),
                            MemoryFileText(st.ReferenceSpectra[n]));
  }
}

void LoadDarkRefMemory(state::Context& ctx) {
  auto& st = ctx.state;
  const int count = DarkRefMemoryCount(st, st.Mux.Enabled);
  for (int n = 1; n <= count; ++n) {
    LoadRow(ctx.installDir, "KVDark" + std::to_string(n), st.DarkSpectra[n]);
    LoadRow(ctx.installDir, "KVRef" + std::to_string(n), st.ReferenceSpectra[n]);
  }
}

}  // namespace veridan::files
