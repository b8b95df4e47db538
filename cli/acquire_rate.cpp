// acquire --rate: every spectrum the units deliver, counted per channel over real time.
#include "cli/acquire_rate.h"

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "cli/interrupt.h"
#include "common/number_format.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/scan_cycle.h"

namespace veridan::cli {

// --rate: every spectrum the units deliver in continuous acquisition, counted per channel.
int MeasureRate(session::Session& session, const AcquireOptions& o, std::ostream& out,
                std::ostream& log) {
  auto& acq = session.acq;
  auto& st = acq.st;
  auto& cycle = acq.cycle;
  // Set before the call below, which is handed only acq and so has to find the flag in its state.
  st.ContinuousAcquisition = true;
  acquisition::ApplyContinuousAcquisition(acq);
  // Three scans are processed before the baselines are taken, so the start-up of the units stays
  // out of the measured rate. A unit that delivers nothing ends here after timeoutS seconds.
  if (!session.ProcessScans(3, session.DeadlineAfter(o.timeoutS))) {
    log << "veridan-cli: the spectrometer delivered no scans\n";
    return 3;
  }
  const auto total = [&] {
    std::uint64_t n = 0;
    for (int ch = 1; ch <= kMaxChannels; ++ch) n += cycle.Acquired[ch];
    return n;
  };
  // The counters already hold the warm-up scans, so results are differences: a channel going from
  // 3 to 103 counts as 100 spectra.
  const auto acquiredBefore = cycle.Acquired;
  const int scansBefore = st.ScanCount;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(o.rateSeconds);
  // An interrupt or shutdown ends the loop early but still falls through to the report on what was
  // measured so far.
  while (std::chrono::steady_clock::now() < end && !st.ShuttingDown && !Interrupted()) {
    const auto before = total();
    acquisition::DoScan(acq);
    // Nothing ready yet: a short pause, well under the shortest integration time.
    if (total() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The elapsed time is measured again because the last DoScan may run past the end and an
  // interrupt may stop short of it. 250 spectra in 2.5 s give 100 per second, even if 2 s were
  // asked for.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int processed = st.ScanCount - scansBefore;
  std::uint64_t acquired = 0;
  nlohmann::json channels = nlohmann::json::array();
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    const auto n = cycle.Acquired[ch] - acquiredBefore[ch];
    // Channels with no new spectra are left out of both the text and the JSON.
    if (n == 0) continue;
    acquired += n;
    const double rate = static_cast<double>(n) / seconds;
    channels.push_back({{"channel", ch}, {"spectra", n}, {"per_second", rate}});
    if (!o.json) {
      out << "channel " << ch << ": " << common::FormatFixed(rate, 1, 1) << " spectra/s (" << n
          << " in " << common::FormatFixed(seconds, 1, 2) << " s)\n";
    }
  }
  if (o.json) {
    out << nlohmann::json{{"seconds", seconds}, {"channels", channels}, {"processed", processed}}
               .dump()
        << "\n";
  } else {
    out << "processed: " << processed << " of " << acquired << " spectra\n";
  }
  // Checked after printing, so a JSON reader still gets an object, with an empty channel list,
  // alongside exit code 3.
  if (acquired == 0) {
    log << "veridan-cli: no spectra in " << common::FormatFixed(seconds, 1, 2) << " s\n";
    return 3;
  }
  return 0;
}

}  // namespace veridan::cli
