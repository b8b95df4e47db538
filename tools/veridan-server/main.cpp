// veridan-server: serves the spectrometers the device library opens on this machine (USB, port
// digitizers, FERN-Line, or the simulator) over the network spectrometer protocol. Loopback
// only unless told otherwise; other machines must be named with --allow.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/install_dir.h"
#include "core/devicelib/kvdll_device_api.h"
#include "core/instrument/settings.h"
#include "core/platform/unattended_dialogs.h"
#include "core/server/http_server.h"
#include "core/server/spectrometer_routes.h"
#include "core/server/unit_service.h"
#include "kvsim.h"

namespace {

using namespace veridan;

// Everything for the operator goes to standard error, which leaves standard output to the
// "listening" line that a calling script may read. The same function is handed to the unit service
// and the client log as their output, and std::endl flushes each line at once.
void Log(const std::string& line) {
  std::cerr << "veridan-server: " << line << std::endl;
}

// The library's message boxes have nobody to show them to: the text goes to the log and the
// safe answer is taken.
class LoggingDialogs : public platform::UnattendedDialogs {
 public:
  platform::DialogResult Message(platform::MessageKind kind, const std::string& caption,
                                 const std::string& text, platform::Buttons buttons) override {
    std::string line = text;
    // Each break character becomes one space, so a message of several lines stays one log entry;
    // "a\r\nb" is logged as "a  b". The base class below still receives the text unchanged.
    for (auto& c : line)
      if (c == '\r' || c == '\n') c = ' ';
    Log("device library: " + line);
    return UnattendedDialogs::Message(kind, caption, text, buttons);
  }
};

// A signal handler gets no context argument, so the running server is reached through this
// pointer. It is null until the server listens and again once Run has returned, and a signal
// handled while it is null does nothing.
server::HttpServer* g_server = nullptr;
void OnSignal(int) {
  if (g_server) g_server->Stop();
}

// Enough descriptors for the connections, or fewer connections.
int FitConnections(int wanted) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return wanted;
  // 64 descriptors are kept for uses other than connections: 256 connections need a limit of 320.
  const rlim_t need = static_cast<rlim_t>(wanted) + 64;
  if (lim.rlim_cur < need) {
    // The soft limit can be raised only as far as the hard one. The result of setrlimit is not
    // checked, because the second getrlimit reads back the limit that really applies.
    lim.rlim_cur = std::min(need, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
    ::getrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur < need) {
    // With a limit of 256 and 256 connections wanted, 192 are allowed. At 96 or less the answer is
    // 32, which also keeps the unsigned subtraction from wrapping round when the limit is below
    // 64.
    const int fit = static_cast<int>(lim.rlim_cur > 96 ? lim.rlim_cur - 64 : 32);
    Log("the descriptor limit " + std::to_string(lim.rlim_cur) + " allows " + std::to_string(fit) +
        " connections, not " + std::to_string(wanted));
    return fit;
  }
  return wanted;
}

// Empty fields are kept, so each entry holds its position, which matters for ids given in channel
// order: "12,,7" gives "12", "" and "7". An empty string gives one empty entry.
std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // The test includes s.size() so that a trailing comma yields a last empty field: for "7," the
  // second round starts at 2, where substr is still valid and returns "".
  while (at <= s.size()) {
    const auto comma = s.find(',', at);
    out.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:5000", allow, installDir, sim, deviceIds;
  bool readOnly = false;
  int maxConnections = 256, idleSeconds = 15, requestMs = 5000;
  server::ReplyShaping shaping;
  int shortData = 0;
  bool noTimestamp = false;

  CLI::App app{
      "Serves the spectrometers of this machine over the network spectrometer protocol.\n"
      "Listens on loopback unless --listen names another address, which then needs --allow."};
  app.set_version_flag("--version", std::string("veridan-server ") + VERIDAN_VERSION);
  app.add_option("--listen", listen,
                 "ADDR:PORT to listen on ([ADDR]:PORT for IPv6; port 0 picks "
                 "a free one, printed as \"listening ADDR:PORT\")")
      ->capture_default_str();
  app.add_option("--allow", allow,
                 "CIDR[,CIDR...] networks (or single addresses) whose connections are answered; "
                 "loopback always is. Others are refused and logged");
  app.add_flag("--read-only", readOnly, "Refuse PUT: clients cannot change the units' settings");
  app.add_option("--install-dir", installDir,
                 "Folder of kv.ini, the device library's settings (default: $VERIDAN_HOME, "
                 "$XDG_DATA_HOME/veridan, ~/.local/share/veridan; with --sim a new folder that "
                 "is removed at exit)");
  app.add_option("--sim", sim,
                 "Serve a simulated unit with this scene instead of the hardware "
                 "(pattern, halogen, led, hgar, sun, ...)")
      ->expected(0, 1)
      ->default_str("pattern");
  app.add_option("--device-id", deviceIds,
                 "ID[,ID...] digits naming the units in channel order (default: each unit's "
                 "serial number, or its channel when a unit has none)");
  app.add_option("--max-connections", maxConnections,
                 "Connections open at once; more are "
                 "refused with 503")
      ->capture_default_str()
      ->check(CLI::Range(1, 100000));
  app.add_option("--idle-timeout", idleSeconds,
                 "Seconds a kept-alive connection may wait between requests")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  app.add_option("--request-timeout-ms", requestMs,
                 "Time a request may take to arrive whole; slower ones get 408 and are closed")
      ->capture_default_str()
      ->check(CLI::Range(50, 600000));
  auto* faults = app.add_option_group("Simulator faults (with --sim only), for testing clients");
  faults->add_option("--delay-ms", shaping.delayMs, "Wait this long before each reply")
      ->check(CLI::Range(0, 60000));
  faults->add_option("--chunk-bytes", shaping.chunkBytes, "Send replies in pieces of this size");
  faults->add_option("--chunk-delay-ms", shaping.chunkDelayMs, "Pause between pieces")
      ->capture_default_str()
      ->check(CLI::Range(0, 10000));
  faults->add_flag("--no-timestamp", noTimestamp, "Leave \"timestamp\" out of spectrum replies");
  faults->add_option("--short-data", shortData, "Send only this many spectrum values")
      ->check(CLI::Range(1, 2048));
  faults->add_flag("--drop", shaping.drop, "Drop the connection half-way through each reply");
  faults->add_flag("--garbage", shaping.garbage, "Send random bytes instead of each reply");
  CLI11_PARSE(app, argc, argv);

  // Whether to simulate is decided by the option's presence, not its text, since the next line
  // fills in a scene even for a hardware run.
  const bool simulated = app.count("--sim") > 0;
  if (sim.empty()) sim = "pattern";
  // Zero means --short-data was not given, as its accepted range starts at 1.
  if (!simulated && (shaping.Any() || noTimestamp || shortData > 0)) {
    Log("the fault options need --sim");
    return 1;
  }
  const auto where = server::ParseListenAddress(listen);
  if (!where) {
    Log("--listen wants ADDR:PORT or [ADDR]:PORT, not \"" + listen + "\"");
    return 1;
  }
  std::vector<server::Cidr> allowed;
  if (!allow.empty()) {
    std::string error;
    if (!server::ParseCidrList(allow, allowed, error)) {
      Log("--allow: " + error);
      return 1;
    }
  }
  // The parsed list is tested, so an empty --allow value counts as none.
  if (!where->address.IsLoopback() && allowed.empty()) {
    Log("listening on " + where->Text() +
        " would answer other machines: name them with --allow CIDR[,CIDR...]");
    return 1;
  }

  // The library and the settings read below use the same folder.
  std::filesystem::path home;
  // Becomes true only for the temporary folder made below, so a folder named with --install-dir is
  // never deleted at exit.
  bool removeHome = false;
  if (simulated) {
    // Checked before the temporary folder is made, so a mistyped scene leaves nothing behind.
    if (!kvsim_scene_known(sim.c_str())) {
      Log("unknown simulator scene " + sim);
      return 1;
    }
    // Selected as the program selects it, so the fault variables (KVD_SIM_FAULT, ...) and
    // KVD_SIM_DEVICES apply too.
    ::setenv("KVD_SIM", sim.c_str(), 1);
    if (installDir.empty()) {
      // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
      // not a pointer to a literal.
      char templ[] = "/tmp/veridan-server-XXXXXX";
      if (!::mkdtemp(templ)) {
        Log("cannot create a settings folder in /tmp");
        return 1;
      }
      installDir = templ;
      removeHome = true;
    }
  }
  home = common::ResolveInstallDir(installDir);
  ::setenv("VERIDAN_HOME", home.c_str(), 1);
  // Every return from here on has to call this, after units.Stop(). The error_code overload keeps
  // a failed removal from throwing during exit.
  auto cleanup = [&] {
    std::error_code ec;
    if (removeHome) std::filesystem::remove_all(home, ec);
  };

  state::InstrumentState st;
  // Problems in the settings are logged but do not stop the start.
  for (const auto& problem : instrument::LoadSettings(st, home)) Log(problem);

  // The order of these declarations matters: the device is built on the dialogs, the units on the
  // device, the routes on the units and the server on the routes. They are destroyed in reverse,
  // so each outlives what was built on it.
  LoggingDialogs dialogs;
  devicelib::KvdllDeviceApi device(dialogs);
  server::UnitService units(device, Log);
  server::UnitService::Options unitOptions;
  if (!deviceIds.empty()) unitOptions.ids = SplitComma(deviceIds);
  if (const auto error = units.Open(unitOptions, st); !error.empty()) {
    Log(error);
    // Stop is called here although Start has not run, so it must cope with units that failed to
    // open or were never started.
    units.Stop();
    cleanup();
    return 1;
  }

  server::SpectrometerRoutes::Options routeOptions;
  routeOptions.readOnly = readOnly;
  routeOptions.shape.timestamp = !noTimestamp;
  if (shortData > 0) routeOptions.shape.values = static_cast<std::size_t>(shortData);
  server::SpectrometerRoutes routes(units, routeOptions);
  server::ServerLimits limits;
  // May raise the descriptor limit of the whole process as well as lower the count.
  limits.maxConnections = FitConnections(maxConnections);
  limits.idleTimeoutMs = idleSeconds * 1000;
  limits.requestTimeoutMs = requestMs;
  server::ClientLog clientLog(Log);
  server::HttpServer http(routes, limits, allowed, clientLog, shaping);
  // Listening is separate from Run so that a port already in use is reported before anything is
  // announced, and Bound() can give the real port when 0 was asked for.
  if (const auto error = http.Listen(*where); !error.empty()) {
    Log(error);
    units.Stop();
    cleanup();
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  // Set before the handlers are installed; otherwise an early SIGTERM would be swallowed. SIGPIPE
  // is ignored so that writing to a client that has gone returns an error instead of ending the
  // process.
  g_server = &http;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::string names;
  for (const auto& u : units.Units()) {
    names += names.empty() ? "" : ", ";
    names += u.id + (u.fromUnit ? "" : " (coefficients from kv.ini)");
  }
  Log("serving " + std::to_string(units.Units().size()) + (simulated ? " simulated" : "") +
      " unit(s) " + names + " on " + http.Bound().Text() + (readOnly ? ", read-only" : "") +
      (allow.empty() ? "" : ", allowing " + allow));
  units.Start();
  // Printed once the port is open and the units are started, so a script may connect as soon as it
  // reads this line. The flush matters when standard output is a pipe.
  std::cout << "listening " << http.Bound().Text() << std::endl;
  http.Run();
  // Cleared before the server is destroyed, so a second signal during shutdown cannot reach a dead
  // object.
  g_server = nullptr;
  units.Stop();
  cleanup();
  Log("stopped");
  return 0;
}
