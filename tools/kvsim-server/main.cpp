// kvsim-server: a network spectrometer server on loopback that serves a simulated unit through
// the device library, with fault options for exercising clients.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <kvdll.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Serves a simulated unit over HTTP and can spoil the replies on purpose. One thread runs scans
// through the device library and stores the latest in a shared Unit, which the HTTP handlers read
// and edit under its mutex. The main thread accepts clients and hands each to Serve, which relays
// the request to the HTTP library's internal port and shapes what comes back. Environment
// variables are set before KVDinit, which runs before the acquisition thread starts; KVDclose
// waits until that thread is joined.
struct Options {
  std::string bind = "127.0.0.1";
  int port = 0;
  std::string scene = "pattern";
  std::string deviceId = "1234567890";
  std::string installDir;
  std::vector<double> coeffs{0.718, 0.00062, 200.0, 0.0};
  int delayMs = 0;
  int chunkBytes = 0;
  int chunkDelayMs = 1;
  bool noTimestamp = false;
  int shortData = 0;
  bool drop = false;
  bool garbage = false;
};

// State shared by the acquisition thread and the HTTP handlers. The mutex guards every field
// except running, which is atomic so the scan loop can test it without locking.
struct Unit {
  std::mutex m;
  // Starts as 2048 zeros, so a spectrum request before the first scan still gets a full-length
  // reply, with frame 0.
  std::vector<float> latest = std::vector<float>(2048, 0.0f);
  long long frames = 0;
  int intTime = 10, xTiming = 2, xSmooth = 0, scansToAvg = 1;
  bool changed = false;  // parameters waiting for the acquisition thread
  std::atomic<bool> running{true};
};

// Handlers never call the device library. They leave new settings in the Unit, and this loop
// applies them between two scans.
void Acquire(Unit& u) {
  // The device library is used from this one thread only, as it requires.
  while (u.running) {
    {
      std::lock_guard lock(u.m);
      if (u.changed) {
        KVDrate(u.intTime);
        // Clients see timings 1 to 3 and the library gets one less, so the default 2 is passed as
        // 1.
        KVDxtrate(u.xTiming - 1);
        KVDupdate(u.scansToAvg, u.xSmooth, 0);
        u.changed = false;
      }
    }
    float* s = nullptr;
    // Scanning happens outside the lock, so handlers need not wait for a scan to finish.
    const int rc = KVDscan(1, &s);
    if (rc == KVD_SCAN_READY && s) {
      std::lock_guard lock(u.m);
      // Values and frame count change under one lock, so a reply never pairs one scan's data with
      // another's number.
      u.latest.assign(s, s + 2048);
      ++u.frames;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void Reply(const Options&, httplib::Response& res, std::string body) {
  res.set_header("Connection", "close");
  res.set_content(std::move(body), "application/json");
}

// The front door. Clients of this protocol end their request lines with a bare LF, which the
// HTTP library refuses, so each request head is read here, its line ends made CR LF, and the
// request relayed to the library on an internal port. The reply comes back through here too,
// which is where the fault options shape it.
bool SendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
    // an error return instead of a SIGPIPE that would end the process.
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Returns one complete request with its line ends normalised, or an empty string when the peer
// closes early, reading fails or a size limit is hit.
std::string ReadRequest(int fd) {
  std::string in;
  char buf[4096];
  std::size_t headEnd = std::string::npos, bodyStart = 0;
  while (in.size() < 65536) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos) {
      // The whole buffer is searched after each read, so a blank line split between two reads is
      // still found.
      if (auto p = in.find("\r\n\r\n"); p != std::string::npos) {
        headEnd = p;
        bodyStart = p + 4;
      } else if (auto q = in.find("\n\n"); q != std::string::npos) {
        headEnd = q;
        bodyStart = q + 2;
      } else if (auto r = in.find("\r\n\n"); r != std::string::npos) {
        headEnd = r;
        bodyStart = r + 3;
      }
    }
    if (headEnd != std::string::npos) {
      std::string head = in.substr(0, headEnd);
      // The lower-case copy has the same length as the head, so a position found in it is valid in
      // the original. Without the header the length stays 0 and the request is complete at the
      // blank line.
      std::string lower = head;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t length = 0;
      if (auto p = lower.find("content-length:"); p != std::string::npos)
        length = std::strtoul(head.c_str() + p + 15, nullptr, 10);
      if (length > 65536) return {};
      if (in.size() - bodyStart >= length) {
        std::string out;
        std::size_t at = 0;
        // For a head "A\nB" the passes start at 0 and 2; the last sets the position to 4, past the
        // size of 3, and ends the loop.
        while (at <= head.size()) {
          std::size_t e = head.find('\n', at);
          if (e == std::string::npos) e = head.size();
          std::string line = head.substr(at, e - at);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          out += line + "\r\n";
          at = e + 1;
        }
        // The extra CR LF is the blank line closing the head. Bytes beyond the declared body are
        // dropped, so a second request sent along is not relayed.
        return out + "\r\n" + in.substr(bodyStart, length);
      }
    }
  }
  return {};
}

// Owns the client socket and closes it at the end. The reply is collected whole before any of it
// is sent, since dropping half needs its size. If the request or the relay fails, the reply stays
// empty and the client sees only the close.
void Serve(int client, int internalPort, const Options& o) {
  const std::string request = ReadRequest(client);
  std::string reply;
  if (!request.empty()) {
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(internalPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (up >= 0 && ::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        SendAll(up, request.data(), request.size())) {
      char buf[16384];
      // Reads until the library closes its side, which it does after one request because
      // keep-alive is limited to 1.
      for (ssize_t n; (n = ::recv(up, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<std::size_t>(n));
    }
    if (up >= 0) ::close(up);
  }
  if (o.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
  if (o.garbage) {
    std::mt19937 rng(std::random_device{}());
    // Every byte is replaced, status line and headers included, while the length stays the same.
    for (auto& c : reply) c = static_cast<char>(rng() & 0xff);
  }
  std::size_t total = o.drop ? reply.size() / 2 : reply.size();
  // Without chunking one step covers the whole reply. With 300-byte pieces, 1000 bytes go out as
  // 300, 300, 300 and 100.
  const std::size_t step = o.chunkBytes > 0 ? static_cast<std::size_t>(o.chunkBytes) : total;
  for (std::size_t at = 0; at < total; at += step) {
    if (!SendAll(client, reply.data() + at, std::min(step, total - at))) break;
    if (o.chunkBytes > 0 && o.chunkDelayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(o.chunkDelayMs));
  }
  if (o.drop) {
    // An abortive close: the client sees a reset, not a tidy end of the reply.
    linger l{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Network spectrometer server over a simulated unit (loopback by default)"};
  app.add_option("--bind", o.bind, "Address to listen on")->capture_default_str();
  app.add_option("--port", o.port, "Port to listen on; 0 picks a free one (printed)")
      ->capture_default_str();
  app.add_option("--scene", o.scene, "Simulator scene (KVD_SIM) when KVD_SIM is not set")
      ->capture_default_str();
  app.add_option("--install-dir", o.installDir,
                 "Folder of the device library's settings (default: $VERIDAN_HOME or a new "
                 "folder in /tmp)");
  app.add_option("--device-id", o.deviceId, "Device identifier served (digits)")
      ->capture_default_str();
  app.add_option("--coeffs", o.coeffs, "Four wavelength coefficients in the server's scale")
      ->expected(4);
  app.add_option("--delay-ms", o.delayMs, "Wait this long before each reply");
  app.add_option("--chunk-bytes", o.chunkBytes, "Send replies in pieces of this many bytes");
  app.add_option("--chunk-delay-ms", o.chunkDelayMs, "Pause between pieces")
      ->capture_default_str();
  app.add_flag("--no-timestamp", o.noTimestamp, "Leave \"timestamp\" out of spectrum replies");
  app.add_option("--short-data", o.shortData, "Send only this many spectrum values");
  app.add_flag("--drop", o.drop, "Drop the connection half-way through each reply");
  app.add_flag("--garbage", o.garbage, "Send random bytes instead of JSON");
  CLI11_PARSE(app, argc, argv);

  // A KVD_SIM already in the environment wins over --scene.
  if (!std::getenv("KVD_SIM")) ::setenv("KVD_SIM", o.scene.c_str(), 1);
  // The library keeps its settings in an install folder; a server of its own gets a private
  // one rather than the user's.
  if (!o.installDir.empty()) {
    ::setenv("VERIDAN_HOME", o.installDir.c_str(), 1);
  } else if (!std::getenv("VERIDAN_HOME")) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char templ[] = "/tmp/kvsim-server-XXXXXX";
    if (!::mkdtemp(templ)) {
      std::cerr << "kvsim-server: cannot create a settings folder in /tmp\n";
      return 1;
    }
    ::setenv("VERIDAN_HOME", templ, 1);
  }
  if (KVDinit() != 0) {
    std::cerr << "kvsim-server: no simulated unit: " << KVDlastError() << "\n";
    return 1;
  }
  if (KVDdevcnt() < 1) {
    std::cerr << "kvsim-server: no simulated unit\n";
    return 1;
  }
  Unit unit;
  // Makes the acquisition thread apply the Unit's defaults before its first scan, so the unit
  // matches the configuration served.
  unit.changed = true;
  std::thread acquirer(Acquire, std::ref(unit));

  httplib::Server svr;
  svr.set_keep_alive_max_count(1);
  const std::string base = "/spectrometers/" + o.deviceId;
  svr.Get("/spectrometers", [&](const httplib::Request&, httplib::Response& res) {
    // Indented by two, the identifier starts 20 characters after the key, where clients look.
    Reply(o, res, json{{"device_ids", json::array({o.deviceId})}}.dump(2));
  });
  svr.Get(base + "/config", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(unit.m);
    Reply(o, res,
          json{{"coeffs", o.coeffs},
               {"int_time", unit.intTime},
               {"x_timing", unit.xTiming},
               {"x_smooth", unit.xSmooth},
               {"scans_to_avg", unit.scansToAvg}}
              .dump());
  });
  svr.Get(base + "/spectrum", [&](const httplib::Request&, httplib::Response& res) {
    json j;
    {
      std::lock_guard lock(unit.m);
      // Zero or less means all 2048 values; 100 sends 100, and 5000 is capped at 2048.
      const std::size_t n = o.shortData > 0 ? std::min<std::size_t>(o.shortData, 2048) : 2048;
      j["data"] = std::vector<float>(unit.latest.begin(), unit.latest.begin() + n);
      j["frame"] = unit.frames;
    }
    // This is the time of the reply in milliseconds since the epoch, not the time of the scan.
    if (!o.noTimestamp)
      j["timestamp"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    Reply(o, res, j.dump());
  });
  svr.Put(base + "/config", [&](const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, malformed text gives a discarded value that the next line can
    // test.
    const json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      res.status = 400;
      Reply(o, res, R"({"error":"body is not a JSON object"})");
      return;
    }
    std::lock_guard lock(unit.m);
    // A missing or non-integer key leaves the setting as it was, and out-of-range values are
    // clamped: an int_time of 70000 becomes 60000.
    auto get = [&](const char* key, int& into, int lo, int hi) {
      if (j.contains(key) && j[key].is_number_integer())
        into = std::clamp(j[key].get<int>(), lo, hi);
    };
    get("int_time", unit.intTime, 1, 60000);
    get("x_timing", unit.xTiming, 1, 3);
    get("x_smooth", unit.xSmooth, 0, 4);
    get("scans_to_avg", unit.scansToAvg, 1, 1000);
    // The reply confirms what was stored; the unit takes it over before its next scan.
    unit.changed = true;
    Reply(o, res, json{{"int_time", unit.intTime}}.dump());
  });

  const int internalPort = svr.bind_to_any_port("127.0.0.1");
  const int front = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(front, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  socklen_t len = sizeof addr;
  // getsockname comes last and writes the bound address back into addr, so with port 0 the line
  // printed below shows the port the system picked.
  if (internalPort <= 0 || front < 0 || ::inet_pton(AF_INET, o.bind.c_str(), &addr.sin_addr) != 1 ||
      ::bind(front, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(front, 64) != 0 ||
      ::getsockname(front, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::cerr << "kvsim-server: cannot listen on " << o.bind << ":" << o.port << "\n";
    // The thread must be joined before KVDclose, as it may be inside a scan, and before returning,
    // as destroying a joinable std::thread terminates the process.
    unit.running = false;
    acquirer.join();
    KVDclose();
    return 1;
  }
  std::thread library([&] { svr.listen_after_bind(); });
  // std::endl flushes, so a program reading this through a pipe learns the port at once.
  std::cout << "listening " << o.bind << ":" << ntohs(addr.sin_port) << std::endl;
  for (;;) {
    const int client = ::accept4(front, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // A signal only interrupts the wait, so accepting goes on; any other error leaves the loop
      // and shuts down.
      if (errno == EINTR) continue;
      break;
    }
    // Each client has its own thread, so a delayed or chunked reply does not hold up the others.
    std::thread(Serve, client, internalPort, std::cref(o)).detach();
  }
  // stop makes listen_after_bind return so its thread can be joined; only then do the scans end
  // and the device library close.
  svr.stop();
  library.join();
  unit.running = false;
  acquirer.join();
  KVDclose();
  return 0;
}
