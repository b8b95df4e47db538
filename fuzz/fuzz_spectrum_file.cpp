// Feeds arbitrary bytes to the spectrum text reader under every file kind it treats apart.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/files/spectrum_file.h"
#include "core/platform/clock.h"
#include "core/platform/unattended_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace {

using DismissingDialogs = veridan::platform::UnattendedDialogs;

using InstantClock = veridan::testing::VirtualClock;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("fuzz_spectrum_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  // The first byte picks the extension, since readers branch on the kind of file.
  static const char* kinds[] = {"x.SSM", "x.ABS", "x.TRM", "x.IRR",
                                "x.DRK", "x.REF", "x.TS",  "x.LIB"};
  const std::string name = size > 0 ? kinds[data[0] % 8] : "x.SSM";
  {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    if (size > 1)
      out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  veridan::state::InstrumentState st;
  st.AllocateStores(false);
  DismissingDialogs dialogs;
  InstantClock clock;
  veridan::state::Context ctx{st, dialogs, clock, dir};
  veridan::files::FileState fs;
  // The open command's fast number path reads exactly what the general one reads.
  {
    static float xf[veridan::kSpectrumLength], yf[veridan::kSpectrumLength];
    static float xg[veridan::kSpectrumLength], yg[veridan::kSpectrumLength];
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fast = veridan::files::ParseOpenedText(text, false, xf, yf, true);
    const auto general = veridan::files::ParseOpenedText(text, false, xg, yg, false);
    if (fast.count != general.count || fast.conversionFailed != general.conversionFailed ||
        fast.radUnitCode != general.radUnitCode || fast.statusText != general.statusText ||
        std::memcmp(xf, xg, sizeof xf) != 0 || std::memcmp(yf, yg, sizeof yf) != 0) {
      __builtin_trap();
    }
  }
  try {
    veridan::files::ReadSpectrumFile(ctx, fs, dir / name);
  } catch (const std::runtime_error&) {
    // A file that cannot be opened is reported by the caller; not a fault.
  }
  return 0;
}
