// Writing and reading the dark and reference memory files.
#include "core/files/dark_ref_memory.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "core/files/line_reader.h"
#include "core/files/spectrum_data.h"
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

enum class MemoryRead { Complete, Short, Unreadable };

// Reads exactly 2051 values, one per line. `row` is only replaced by a complete file. A file
// that cannot be opened or read at all (a folder, no permission) is Unreadable, with the
// system's reason in `why`; one that ends early or holds a non-number is Short.
MemoryRead ReadMemoryFile(const std::filesystem::path& path, Spectrum& row, std::string& why) {
  std::string data;
  try {
    data = common::ReadWholeFile(path, 4u * 1024u * 1024u);
  } catch (const std::exception& e) {
    why = e.what();
    return MemoryRead::Unreadable;
  }
  // Captures used to write the spectrum layout (two header lines, then wavelength and value):
  // its values are the row, not a reason to throw the dark away.
  if (!data.empty() && data.front() == '"') {
    const auto r = ParseSpectrumText(data, SpectrumKind::Scope);
    if (!r.data || r.data->y.size() != static_cast<std::size_t>(kSpectrumLength))
      return MemoryRead::Short;
    std::copy(r.data->y.begin(), r.data->y.end(), row.begin());
    return MemoryRead::Complete;
  }
  std::istringstream in(std::move(data));
  Spectrum values{};
  LineReader reader(in);
  std::string line;
  int n = 0;
  while (n < kSpectrumLength && reader.Next(line)) {
    const auto v = common::ParseFloat(line);
    if (!v || *v > 3.4e38 || *v < -3.4e38) return MemoryRead::Short;
    values[n++] = static_cast<float>(*v);
  }
  if (n < kSpectrumLength) return MemoryRead::Short;
  row = values;
  return MemoryRead::Complete;
}

void LoadRow(const std::filesystem::path& dir, const std::string& name, Spectrum& row, bool& kept,
             std::vector<std::string>& problems) {
  kept = false;
  const auto found = platform::FindFileCaseInsensitive(dir, name);
  if (!found) return;
  std::string why;
  switch (ReadMemoryFile(*found, row, why)) {
    case MemoryRead::Complete:
      return;
    case MemoryRead::Short: {
      // A short file (or one written at capture time with its header) is dropped.
      std::error_code ec;
      std::filesystem::remove(*found, ec);
      return;
    }
    case MemoryRead::Unreadable:
      kept = true;
      problems.push_back(why + "; the file is left as it is");
      return;
  }
}

}  // namespace

void WriteDarkRefRow(const state::Context& ctx, const std::string& prefix, int channel,
                     const Spectrum& row) {
  common::WriteFileAtomic(platform::ResolveFile(ctx.installDir, prefix + std::to_string(channel)),
                          MemoryFileText(row));
}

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
    if (st.DarkMemoryKept[n]) continue;
    common::WriteFileAtomic(platform::ResolveFile(ctx.installDir, "KVDark" + std::to_string(n)),
                            MemoryFileText(st.DarkSpectra[n]));
  }
  for (int n = 1; n <= count; ++n) {
    if (st.ReferenceMemoryKept[n]) continue;
    common::WriteFileAtomic(platform::ResolveFile(ctx.installDir, "KVRef" + std::to_string(n)),
                            MemoryFileText(st.ReferenceSpectra[n]));
  }
}

std::vector<std::string> LoadDarkRefMemory(state::Context& ctx) {
  auto& st = ctx.state;
  std::vector<std::string> problems;
  const int count = DarkRefMemoryCount(st, st.Mux.Enabled);
  for (int n = 1; n <= count; ++n) {
    LoadRow(ctx.installDir, "KVDark" + std::to_string(n), st.DarkSpectra[n], st.DarkMemoryKept[n],
            problems);
    LoadRow(ctx.installDir, "KVRef" + std::to_string(n), st.ReferenceSpectra[n],
            st.ReferenceMemoryKept[n], problems);
  }
  return problems;
}

}  // namespace veridan::files
