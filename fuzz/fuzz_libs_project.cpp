// Feeds arbitrary bytes to the LIBS project reader: the first half as the .PRJ settings, the
// second as its companion database.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/applications/libs/libs_app.h"
#include "core/platform/clock.h"
#include "core/platform/unattended_dialogs.h"

// Writes the two halves side by side as P.PRJ and P.db in a per-process folder and opens the
// project on fresh state. If that succeeds, it flips the report mask and saves to Q.PRJ, so the
// writer also runs on accepted data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using namespace veridan;
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("fuzz-libs-project-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  // Rounds down: 5 bytes give the settings 2 and the database 3.
  const std::size_t half = size / 2;
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // OpenProject.
  std::ofstream(dir / "P.PRJ", std::ios::binary | std::ios::trunc) << all.substr(0, half);
  std::ofstream(dir / "P.db", std::ios::binary | std::ios::trunc) << all.substr(half);
  state::InstrumentState st;
  platform::UnattendedDialogs dialogs;
  platform::SystemClock clock;
  state::Context ctx{st, dialogs, clock, dir};
  applications::libs::LibsApp app;
  app.Masks.push_back({0, 1, 0});
  if (applications::libs::OpenProject(ctx, app, dir / "P.PRJ")) {
    applications::libs::SetMasking(app, !app.ReportMask);
    applications::libs::SaveProject(ctx, app, dir / "Q.PRJ");
  }
  return 0;
}
