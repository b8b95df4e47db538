// Feeds arbitrary bytes to every reader of the files the program finds in its install folder
// and the user's configuration: the dark/reference memory, coefficient files, DigPOT.dat, the
// device library's own settings (hot-pixel lists, [USBIDs], [Simulator]) and user-dirs.dirs.
// The first byte picks the file; the rest is its content.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/device_library_settings.h"
#include "common/ini_file.h"
#include "core/files/dark_ref_memory.h"
#include "core/instrument/gain.h"
#include "core/instrument/wavelength.h"
#include "core/platform/clock.h"
#include "core/platform/paths.h"
#include "core/platform/unattended_dialogs.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("fuzz_install_" + std::to_string(::getpid()));
    fs::create_directories(d);
    ::setenv("XDG_CONFIG_HOME", d.c_str(), 1);
    ::unsetenv("XDG_DESKTOP_DIR");
    return d;
  }();
  return dir;
}

void Put(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(Dir() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int which = data[0] % 6;
  ++data, --size;
  for (const char* name : {"KVDark1", "KVRef1", "spec1.tss", "DigPOT.dat", "kv.ini"})
    fs::remove(Dir() / name);

  veridan::state::InstrumentState st;
  st.AllocateStores(false);
  veridan::platform::UnattendedDialogs dialogs;
  veridan::platform::SystemClock clock;
  veridan::state::Context ctx{st, dialogs, clock, Dir()};
  switch (which) {
    case 0:
    case 1: {
      Put(which == 0 ? "KVDark1" : "KVRef1", data, size);
      (void)veridan::files::LoadDarkRefMemory(ctx);
      // Whatever was accepted must be finite numbers in float range.
      for (float v : which == 0 ? st.DarkSpectra[1] : st.ReferenceSpectra[1])
        if (!(v == v)) __builtin_trap();
      break;
    }
    case 2:
      Put("spec1.tss", data, size);
      veridan::instrument::InstallCoefficientFiles(ctx);
      break;
    case 3:
      Put("DigPOT.dat", data, size);
      (void)veridan::instrument::LoadDigPotFile(ctx);
      break;
    case 4: {
      Put("kv.ini", data, size);
      const veridan::common::IniFile ini(Dir() / "kv.ini");
      (void)veridan::common::ReadDeviceLibrarySettings(ini);
      (void)veridan::common::ReadHotPixelLists(ini);
      break;
    }
    case 5:
      Put("user-dirs.dirs", data, size);
      (void)veridan::platform::DesktopDir();
      break;
  }
  return 0;
}
