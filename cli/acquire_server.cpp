// "acquire --server": spectra from a network spectrometer server through the program's client
// state machine over a plain socket, saved through the same writers and --format as a local
// acquisition.
#include "cli/acquire_server.h"

#include <chrono>
#include <ostream>

#include "common/atomic_file.h"
#include "core/instrument/wavelength.h"
#include "core/net/client.h"
#include "core/net/tcp_link.h"
#include "core/platform/unattended_dialogs.h"

namespace veridan::cli {

namespace {

// Client host for a run without a window. Timer requests are ignored because RunServerAcquire
// polls in its own loop; only the last status text is kept, to explain a timeout.
class QuietHost : public net::ClientHost {
 public:
  std::string lastStatus;
  void SetScanTimerEnabled(bool) override {}
  void SetPollTimer(bool, int) override {}
  void DrawWorkSpectrum() override {}
  void ShowStatus(const std::string& message) override { lastStatus = message; }
  void Repaint() override {}
};

}  // namespace

// Splits at the last colon, so a host may contain colons itself: "::1:5000" gives host "::1" and
// port 5000. A bracketed "[::1]:5000" is refused, since brackets are not among the accepted
// characters.
std::optional<std::pair<std::string, int>> ParseServer(const std::string& text) {
  const auto colon = text.rfind(':');
  // A colon in first place means an empty host.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string host = text.substr(0, colon);
  const int port = net::ParsePort(std::string_view(text).substr(colon + 1));
  if (port == 0) return std::nullopt;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':'))
      return std::nullopt;
  return std::make_pair(host, port);
}

// Returns 1 for a bad option, destination or failed write, 2 when the client's setup fails, and 3
// when too few spectra arrive in time.
int RunServerAcquire(const AcquireOptions& o, const std::filesystem::path& installDir,
                     std::ostream& out, std::ostream& log) {
  const auto server = ParseServer(o.server);
  if (!server) {
    log << "veridan-cli: --server wants HOST:PORT with a port 1..65535, not \"" << o.server
        << "\"\n";
    return 1;
  }
  // The destination is judged before anything is asked of the server.
  const auto format = ParseFormat(o.format).value_or(OutputFormat::Ssm);
  const std::filesystem::path path = o.output.empty()
                                         ? std::filesystem::path(DefaultOutputName(1, o.format))
                                         : std::filesystem::path(o.output);
  if (auto problem = DestinationProblem(path); !problem.empty()) {
    log << "veridan-cli: " << problem << "\n";
    return 1;
  }
  const auto grid = o.grid.empty() ? std::nullopt : ParseGrid(o.grid);
  // An empty option means no grid; only text that was given and did not parse is an error.
  if (!o.grid.empty() && !grid) {
    log << "veridan-cli: --grid wants START,STEP,END in nm, not \"" << o.grid << "\"\n";
    return 1;
  }
  // The client is built on st, clock, link and host, so it is declared after them and destroyed
  // before them. The link learns of the client last, through SetEvents, because each needs the
  // other.
  state::InstrumentState st;
  st.AllocateStores(false);
  net::TcpLink link;
  net::PumpingClock clock(link);
  QuietHost host;
  net::IpClient client(st, clock, link, host, installDir);
  link.SetEvents(&client);

  const std::string failure = client.Setup(server->first, server->second);
  if (!failure.empty()) {
    log << "veridan-cli: server " << o.server << ": " << failure << "\n";
    return 2;
  }
  // The parameters go out as one set, so options not given are filled from the current state:
  // --average 5 alone keeps the integration time and boxcar as they are.
  if (o.integrationMs || o.average || o.boxcar) {
    net::Parameters p{o.integrationMs.value_or(st.IntegrationMs), st.XTimingLevel + 1,
                      o.boxcar.value_or(st.BoxcarLevel), o.average.value_or(st.ScansToAverage)};
    if (client.ConnectAndWait()) client.SetParameters(p);
  }
  // The poll timer's ticks, run back to back: a request whenever none is outstanding.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeoutS);
  const long long target = o.scans;
  while (client.SpectraReceived < target && std::chrono::steady_clock::now() < deadline) {
    client.Tick();
    link.Pump(net::kPollIntervalMs);
  }
  client.Stop();
  // Reaching the target counts as success even if the deadline passed during the last pump.
  if (client.SpectraReceived < target) {
    log << "veridan-cli: server " << o.server << ": " << client.SpectraReceived << " of " << target
        << " spectra in " << o.timeoutS << " s"
        << (host.lastStatus.empty() ? "" : " (" + host.lastStatus + ")") << "\n";
    return 3;
  }
  // The server's spectra are detector counts on channel 1, with its wavelength calibration.
  platform::UnattendedDialogs dialogs;
  // The context wraps the same st the client worked on, so the writer finds the received spectrum
  // there.
  state::Context ctx{st, dialogs, clock, installDir};
  files::FileState fs;
  fs.ExportEnabled = grid.has_value();
  if (grid) {
    // Every export entry gets the same grid, so it does not matter which one the writer picks.
    // "400,0.5,700" becomes start 400, increment 0.5, end 700.
    for (auto& g : fs.Export) g = {grid->start, grid->increment, grid->end};
  }
  // WriteWorkSpectrum saves the current channel, so it must be selected before the call.
  st.CurrentChannel = 1;
  try {
    WriteWorkSpectrum(ctx, fs, nullptr, format, files::SpectrumKind::Scope, path);
  } catch (const std::exception& e) {
    log << "veridan-cli: cannot write " << path.string() << ": " << e.what() << "\n";
    return 1;
  }
  // Reached only once the write has returned without an exception, so a path on out means a saved
  // spectrum; failures go to log.
  out << path.string() << ": spectrum from device " << client.IpDeviceId << " at " << o.server
      << "\n";
  return 0;
}

}  // namespace veridan::cli
