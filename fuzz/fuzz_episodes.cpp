// Feeds arbitrary bytes to the episodic capture reader, the viewer (waterfall and time series)
// and the streaming exports (the matrix in memory and through its scratch file, JCAMP-DX,
// traces), as a capture file from anywhere would reach them.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/episodic/export.h"
#include "core/episodic/viewer.h"
#include "core/platform/unattended_dialogs.h"
#include "tests/support/virtual_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridan;
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("fuzz_episodes_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const auto path = dir / "x.EP1";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size > 1)
      out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  episodic::DecodeRecords(data, size);
  try {
    episodic::ReadEpisodeFile(path);
  } catch (const std::exception&) {
  }
  try {
    episodic::ExportRequest request;
    const unsigned pick = size > 0 ? data[0] : 0;
    request.skip = pick % 4;
    request.format = (pick & 0x10) ? episodic::ExportFormat::Jcamp : episodic::ExportFormat::Csv;
    if (pick & 0x20) request.memoryBudget = 1;  // one episode a block: the scratch-file path
    if (pick & 0x40) request.traceNm = {450, 650};
    episodic::ExportEpisodeFile(path, dir / "x.out", request);
  } catch (const std::exception&) {
  }

  state::InstrumentState st;
  st.AllocateStores(false);
  platform::UnattendedDialogs dialogs;
  testing::VirtualClock clock;
  state::Context ctx{st, dialogs, clock, dir, nullptr, nullptr};
  acquisition::Acquisition acq(ctx);
  episodic::ViewerState v;
  v.TraceCount = 2;
  v.TraceWavelength[1] = 450;
  v.TraceWavelength[2] = 650;
  v.EpisodesToSkip = size > 0 ? data[0] % 3 : 0;
  const bool timeSeries = size > 0 && (data[0] & 0x80);
  acq.files.TimeSeriesMode = timeSeries;
  st.EpisodeDisplay = !timeSeries;
  episodic::ViewerHost host;
  std::string loaded;
  episodic::EpisodicViewer(acq, v, path, loaded, host);
  return 0;
}
