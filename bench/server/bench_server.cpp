// Replies per second and server CPU per reply for spectrum requests on loopback, veridan-server
// --sim against Python's http.server serving the same reply bytes, with 1 and 16 clients, one
// connection per request as the program's client does and kept-alive connections; and the
// server's resident memory with 1,000 idle connections. Run:
// build/default/bench/server/bench_server
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/listening_process.h"

namespace {

constexpr char kRequest[] = "GET /spectrometers/0001/spectrum HTTP/1.1\n\n";
constexpr char kKeepRequest[] =
    "GET /spectrometers/0001/spectrum HTTP/1.1\nConnection: keep-alive\n\n";

struct Process : veridan::testing::ListeningProcess {
  using ListeningProcess::ListeningProcess;
  // utime + stime of every thread, in seconds.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(Pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  long RssKb() const {
    std::ifstream in("/proc/" + std::to_string(Pid()) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One request on a new connection, read until the server closes.
std::size_t OneReply(int port, std::string& buf) {
  const int fd = Connect(port);
  if (fd < 0) return 0;
  ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
  std::size_t total = 0;
  for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) total += n;
  ::close(fd);
  return total;
}

// One request on a kept connection: the head, then Content-Length bytes.
bool KeptReply(int fd, std::string& buf) {
  if (::send(fd, kKeepRequest, sizeof kKeepRequest - 1, MSG_NOSIGNAL) <= 0) return false;
  std::size_t have = 0, need = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, buf.data() + have, buf.size() - have, 0);
    if (n <= 0) return false;
    have += n;
    if (need == 0) {
      const std::string_view v(buf.data(), have);
      const auto end = v.find("\r\n\r\n");
      if (end == std::string_view::npos) continue;
      const auto cl = v.find("Content-Length: ");
      need = end + 4 + std::strtoul(buf.data() + cl + 16, nullptr, 10);
    }
    if (have >= need) return true;
  }
}

struct Peers {
  std::filesystem::path home = std::filesystem::temp_directory_path() / "bench_server_home";
  std::unique_ptr<Process> server, python;
  Peers() {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &lim);
    std::filesystem::create_directories(home);
    server = std::make_unique<Process>(
        std::vector<std::string>{VERIDAN_SERVER, "--sim", "pattern", "--listen", "127.0.0.1:0",
                                 "--install-dir", home.string(), "--max-connections", "2000"});
    // The Python peer serves exactly the bytes of one of the server's spectrum replies.
    std::string buf(1 << 20, '\0');
    const int fd = server->Port() > 0 ? Connect(server->Port()) : -1;
    std::string reply;
    if (fd >= 0) {
      ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
      for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) reply.append(buf.data(), n);
      ::close(fd);
    }
    const auto body = home / "spectrum.json";
    std::ofstream(body) << reply.substr(reply.find("\r\n\r\n") + 4);
    python = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/python3", PYTHON_PEER, body.string()});
  }
};

Peers& TheePeers() {
  static Peers p;
  return p;
}

const Process& Peer(int which) {
  return which == 0 ? *TheePeers().server : *TheePeers().python;
}

void BM_SpectrumReplies(benchmark::State& state) {
  const Process& p = Peer(static_cast<int>(state.range(0)));
  const bool keep = state.range(1) != 0;
  if (p.Port() <= 0) {
    state.SkipWithError("peer did not start");
    return;
  }
  std::string buf(1 << 20, '\0');
  double cpu0 = 0;
  if (state.thread_index() == 0) cpu0 = p.CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  int fd = keep ? Connect(p.Port()) : -1;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (keep) {
      if (!KeptReply(fd, buf)) {
        state.SkipWithError("kept connection failed");
        break;
      }
    } else {
      bytes += OneReply(p.Port(), buf);
    }
  }
  if (fd >= 0) ::close(fd);
  // Every thread runs the same number of iterations; the figures are thread 0's, carried
  // through the average over threads (the others add 0).
  double perSecond = 0, cpuPerReply = 0;
  if (state.thread_index() == 0) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = p.CpuSeconds() - cpu0;
    const double replies = static_cast<double>(state.iterations()) * state.threads();
    perSecond = replies / seconds * state.threads();
    cpuPerReply = 1000.0 * cpu / replies * state.threads();
  }
  state.counters["replies/s"] = benchmark::Counter(perSecond, benchmark::Counter::kAvgThreads);
  state.counters["server_cpu_ms/reply"] =
      benchmark::Counter(cpuPerReply, benchmark::Counter::kAvgThreads);
}
// peer 0 = veridan-server, 1 = Python http.server; 0 = a connection per reply, 1 = kept alive.
BENCHMARK(BM_SpectrumReplies)
    ->ArgNames({"python", "keepalive"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime()
    ->MinTime(1.0);

void BM_IdleConnections(benchmark::State& state) {
  const Process& p = Peer(static_cast<int>(state.range(0)));
  long grew = 0;
  for (auto _ : state) {
    const long before = p.RssKb();
    std::vector<int> fds;
    for (int i = 0; i < 1000; ++i) fds.push_back(Connect(p.Port()));
    ::usleep(300000);
    grew = p.RssKb() - before;
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    ::usleep(300000);
  }
  state.counters["rss_growth_kB_1000_idle"] = static_cast<double>(grew);
  state.counters["rss_kB"] = static_cast<double>(p.RssKb());
}
// The Python peer is left out: its thread per connection takes minutes to go through 1,000.
BENCHMARK(BM_IdleConnections)->ArgName("python")->Arg(0)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
