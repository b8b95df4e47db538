// The event loop over real loopback sockets with a handler of its own: peers outside the
// allowed networks refused at accept, kept connections with several requests in one send,
// the connection cap, and a bad request closing its connection.
#include "core/server/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/server/replies.h"

namespace veridan::server {
namespace {

// Runs an HttpServer on its own thread and talks to it through plain sockets. A Running starts and
// stops the server and collects its log; its Exchange sends raw bytes and returns all that comes
// back until the connection ends. Echo puts the request's target into the reply, so a test can see
// which requests were answered and in what order.
class Echo : public RequestHandler {
 public:
  Response Handle(const Request& r) override {
    return MakeResponse(200, "{\"target\":\"" + r.target + "\"}", r.keepAlive);
  }
};

// The log callback captures `this`, so the object must stay where it was built; the mutex member
// rules out copying it.
struct Running {
  Echo echo;
  std::vector<std::string> lines;
  std::mutex m;
  // Called from the server's thread while the test's thread may be in Log(), hence the lock on
  // both sides.
  ClientLog log{[this](const std::string& l) {
    std::lock_guard lock(m);
    lines.push_back(l);
  }};
  std::unique_ptr<HttpServer> server;
  std::thread thread;
  // An empty `allow` leaves the list of networks empty; loopback peers are still answered unless
  // the limits turn that off.
  Running(ServerLimits limits, const std::string& allow) {
    std::vector<Cidr> allowed;
    std::string error;
    if (!allow.empty()) {
      EXPECT_TRUE(ParseCidrList(allow, allowed, error));
    }
    server = std::make_unique<HttpServer>(echo, limits, allowed, log);
    // Port 0 lets the system choose a free port, which Bound() then reports. Listening starts
    // before the thread does, so a client can connect as soon as the constructor returns.
    EXPECT_EQ(server->Listen(*ParseListenAddress("127.0.0.1:0")), "");
    thread = std::thread([this] { server->Run(); });
  }
  ~Running() {
    // Run() has to be told to end before the join, or the join would wait for ever.
    server->Stop();
    thread.join();
  }
  std::string Log() {
    std::lock_guard lock(m);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  // A connection from `from` (a loopback address), the request sent, everything read.
  std::string Exchange(const std::string& bytes, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // If the server keeps the connection open, recv gives up after 3 s and the text read so far is
    // returned.
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    // Binding the client's end first makes the server see `from` as the peer; the port is left at
    // 0 for the system to pick.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(server->Bound().port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // A failed connect also returns an empty string, so the refusal test reads the log as well.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, n);
    }
    ::close(fd);
    return out;
  }
};

// The search moves on by one character, so overlapping matches would count too.
std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(HttpServer, PeersOutsideTheAllowedNetworksAreRefusedAndLogged) {
  ServerLimits limits;
  limits.loopbackAlways = false;  // so that loopback addresses can stand for other machines
  Running r(limits, "127.0.0.2/32");
  EXPECT_NE(r.Exchange("GET /a HTTP/1.1\n\n", "127.0.0.2").find("{\"target\":\"/a\"}"),
            std::string::npos);
  // A refused peer gets no reply at all, not even an error status.
  EXPECT_EQ(r.Exchange("GET /a HTTP/1.1\n\n", "127.0.0.3"), "");
  EXPECT_NE(r.Log().find("127.0.0.3:"), std::string::npos);
  EXPECT_NE(r.Log().find("refused, not in the allowed networks"), std::string::npos);
  EXPECT_EQ(r.Log().find("127.0.0.2:"), std::string::npos) << r.Log();
}

TEST(HttpServer, LoopbackIsAnsweredWhateverTheAllowedNetworks) {
  Running r(ServerLimits{}, "192.168.1.0/24");
  EXPECT_NE(r.Exchange("GET /a HTTP/1.1\n\n", "127.0.0.9").find("200 OK"), std::string::npos);
}

TEST(HttpServer, KeptConnectionAnswersEveryRequestInOrder) {
  Running r(ServerLimits{}, "");
  // All four requests go out in one send, so the server has to go on with bytes it already holds
  // after each reply.
  const std::string out = r.Exchange(
      "GET /1 HTTP/1.1\nConnection: keep-alive\n\nGET /2 HTTP/1.1\nConnection: keep-alive\n\n"
      "GET /3 HTTP/1.1\n\nGET /4 HTTP/1.1\n\n");
  EXPECT_EQ(Count(out, "HTTP/1.1 200 OK"), 3u) << "the third closes; the fourth is not read";
  EXPECT_LT(out.find("/1"), out.find("/2"));
  EXPECT_LT(out.find("/2"), out.find("/3"));
  EXPECT_EQ(Count(out, "Connection: keep-alive"), 2u);
  EXPECT_EQ(Count(out, "Connection: close"), 1u);
}

TEST(HttpServer, ABadRequestIsAnswered400AndClosesItsConnection) {
  Running r(ServerLimits{}, "");
  const std::string out =
      r.Exchange("GET /1 HTTP/1.1\nConnection: keep-alive\n\nNONSENSE\n\nGET /2 HTTP/1.1\n\n");
  EXPECT_EQ(Count(out, "HTTP/1.1 200 OK"), 1u);
  EXPECT_EQ(Count(out, "HTTP/1.1 400 Bad Request"), 1u);
  EXPECT_EQ(out.find("/2"), std::string::npos) << "nothing after the bad request is read";
  EXPECT_NE(r.Log().find("400 the request line is not METHOD TARGET VERSION"), std::string::npos);
}

TEST(HttpServer, ConnectionsBeyondTheCapGet503) {
  ServerLimits limits;
  limits.maxConnections = 3;
  Running r(limits, "");
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(r.server->Bound().port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A successful connect only shows that the system queued the connection, not that the server's
    // loop has taken it.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
    held.push_back(fd);
  }
  // The loop takes the held connections before answering the next one.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Without this wait the next connection could arrive before the three are counted. The deadline
  // keeps a failure from hanging the test.
  while (r.server->OpenConnections() < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // rfind at position 0 tests that the reply starts with this text.
  EXPECT_EQ(r.Exchange("GET / HTTP/1.1\n\n").rfind("HTTP/1.1 503 ", 0), 0u);
  for (int fd : held) ::close(fd);
  const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The count falls only when the loop has noticed the closed sockets; after that a new connection
  // must be served again.
  while (r.server->OpenConnections() > 0 && std::chrono::steady_clock::now() < end2)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(r.Exchange("GET / HTTP/1.1\n\n").rfind("HTTP/1.1 200 ", 0), 0u);
}

}  // namespace
}  // namespace veridan::server
