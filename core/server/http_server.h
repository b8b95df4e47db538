// The server's event loop: one thread, epoll, non-blocking sockets. Every connection is
// bounded in what it may send (request limits), how long it may take (request, idle, send and
// closing times) and how many there are; peers outside the allowed networks are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/server/address_filter.h"
#include "core/server/http_request.h"

namespace veridan::server {

// A reply: head and body live in `owner`, which may be shared by many connections (a
// spectrum reply is formed once and sent to everyone who asks before the next spectrum).
struct Response {
  std::shared_ptr<const void> owner;
  std::string_view head, body;
  int status = 200;
  bool close = false;   // close after it even when the client asked to keep the connection
  std::string problem;  // logged for a client error
};

// A reply formed on the spot with one Connection header.
Response MakeResponse(int status, std::string body, bool keepAlive, std::string problem = {},
                      std::string_view extraHeaders = {});

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual Response Handle(const Request& request) = 0;
};

struct ServerLimits {
  RequestLimits request;
  int maxConnections = 256;
  int requestTimeoutMs = 5000;  // from a request's first byte (or the connection's start)
  int idleTimeoutMs = 15000;    // between requests of a kept connection
  int sendTimeoutMs = 10000;    // for the whole reply
  int closeTimeoutMs = 2000;    // waiting for the client's end after the reply
  std::size_t closeDiscardBytes = 65536;
  bool loopbackAlways = true;  // loopback peers are answered whatever the allowed networks
};

// Reply shapes for exercising clients (the simulator's fault options).
struct ReplyShaping {
  int delayMs = 0;
  std::size_t chunkBytes = 0;
  int chunkDelayMs = 1;
  bool drop = false;     // half the reply, then a reset
  bool garbage = false;  // random bytes instead of the reply
  bool Any() const { return delayMs > 0 || chunkBytes > 0 || drop || garbage; }
};

// One line per client error, at most `perSecond` a second; the rest are counted and the count
// reported once the second is over.
class ClientLog {
 public:
  explicit ClientLog(std::function<void(const std::string&)> sink, int perSecond = 20);
  void Line(const std::string& text);
  void Flush();  // reports what a past second suppressed

 private:
  std::function<void(const std::string&)> sink_;
  int perSecond_;
  std::int64_t windowStart_ = 0;
  int inWindow_ = 0;
  long suppressed_ = 0;
};

class HttpServer {
 public:
  HttpServer(RequestHandler& handler, ServerLimits limits, std::vector<Cidr> allowed,
             ClientLog& log, ReplyShaping shaping = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; returns "" or why not. The port chosen for port 0 is in Bound().
  std::string Listen(const ListenAddress& where);
  ListenAddress Bound() const { return bound_; }
  // Runs until Stop; returns at once if not listening.
  void Run();
  // Safe from a signal handler and from other threads.
  void Stop();

  int OpenConnections() const { return open_; }

 private:
  struct Conn;
  void AcceptAll(std::int64_t now);
  void OnEvent(int fd, std::uint32_t events, std::int64_t now);
  void ReadRequests(Conn& c, std::int64_t now);
  void Process(Conn& c, std::int64_t now);
  void StartReply(Conn& c, Response r, std::int64_t now);
  void Write(Conn& c, std::int64_t now);
  void FinishReply(Conn& c, std::int64_t now);
  void Linger(Conn& c, std::int64_t now);
  void Expire(Conn& c, std::int64_t now);
  void Close(Conn& c);
  void SetDeadline(Conn& c, std::int64_t at);
  void Watch(Conn& c, std::uint32_t events);
  void ClientError(const Conn& c, const std::string& text);

  RequestHandler& handler_;
  ServerLimits limits_;
  std::vector<Cidr> allowed_;
  ClientLog& log_;
  ReplyShaping shaping_;
  ListenAddress bound_;
  int listenFd_ = -1, epollFd_ = -1, wakeFd_ = -1;
  bool acceptPaused_ = false;
  std::int64_t acceptResumeAt_ = 0;
  int open_ = 0;
  std::vector<std::unique_ptr<Conn>> conns_;  // by descriptor
  struct Timers;
  std::unique_ptr<Timers> timers_;
};

}  // namespace veridan::server
