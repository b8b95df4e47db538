// Feeds arbitrary bytes to the settings-file reader and the full settings load.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ini_file.h"
#include "core/instrument/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("fuzz_ini_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  {
    std::ofstream out(dir / "kv.ini", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  veridan::state::InstrumentState st;
  // As the program runs it: nothing may escape the load, whatever the file holds; unreadable
  // values come back as reported problems. A file that loaded cleanly must also save.
  const auto problems = veridan::instrument::LoadSettings(st, dir);
  if (problems.empty()) veridan::instrument::SaveSettings(st, dir);
  // Whatever loaded must respect the load rules' ranges.
  if (st.ChannelCount < 1 || st.ChannelCount > 8) __builtin_trap();
  if (st.ZoomStart < 0 || st.ZoomEnd > 2050 || st.ZoomStart > st.ZoomEnd) __builtin_trap();
  return 0;
}
