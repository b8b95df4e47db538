// The epoll loop, connection phases and their deadlines.
#include "core/server/http_server.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "core/server/replies.h"

namespace veridan::server {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct OneOff {
  std::string head, body;
};

// The most a connection's input may hold: the longest request the limits let through.
std::size_t InputBound(const RequestLimits& l) {
  return l.maxHeadBytes + l.maxBody + 2 * l.maxLeadingBlankLines + 2;
}

bool OnlyLineEnds(std::string_view s) {
  return s.find_first_not_of("\r\n") == std::string_view::npos;
}

}  // namespace

Response MakeResponse(int status, std::string body, bool keepAlive, std::string problem,
                      std::string_view extraHeaders) {
  auto o = std::make_shared<OneOff>();
  o->head = ReplyHead(status, body.size(), keepAlive, extraHeaders);
  o->body = std::move(body);
  Response r;
  r.head = o->head;
  r.body = o->body;
  r.owner = std::move(o);
  r.status = status;
  r.close = !keepAlive;
  r.problem = std::move(problem);
  return r;
}

ClientLog::ClientLog(std::function<void(const std::string&)> sink, int perSecond)
    : sink_(std::move(sink)), perSecond_(perSecond) {}

void ClientLog::Flush() {
  const std::int64_t now = NowMs();
  if (now - windowStart_ < 1000) return;
  if (suppressed_ > 0)
    sink_(std::to_string(suppressed_) + " more client errors in one second were not logged");
  suppressed_ = 0;
  inWindow_ = 0;
  windowStart_ = now;
}

void ClientLog::Line(const std::string& text) {
  Flush();
  if (inWindow_ >= perSecond_) {
    ++suppressed_;
    return;
  }
  ++inWindow_;
  sink_(text);
}

enum class Phase { kReading, kWriting, kClosing };

struct HttpServer::Conn {
  int fd = -1;
  std::string peer;
  Phase phase = Phase::kReading;
  std::string in;
  bool peerDone = false;   // the client has shut its side
  bool keptAlive = false;  // at least one reply on this connection
  Response out;
  std::string shaped;  // a reply rewritten by the fault options
  std::size_t sent = 0;
  std::size_t closeDiscarded = 0;
  std::int64_t deadline = 0;   // of the phase
  std::int64_t sendAfter = 0;  // a shaped reply's next piece
  std::int64_t timerKey = -1;  // the entry in the timer set
  std::uint32_t watched = 0;
};

struct HttpServer::Timers {
  std::set<std::pair<std::int64_t, int>> byTime;
};

HttpServer::HttpServer(RequestHandler& handler, ServerLimits limits, std::vector<Cidr> allowed,
                       ClientLog& log, ReplyShaping shaping)
    : handler_(handler),
      limits_(limits),
      allowed_(std::move(allowed)),
      log_(log),
      shaping_(shaping),
      timers_(std::make_unique<Timers>()) {
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epollFd_ >= 0 && wakeFd_ >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakeFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
  }
}

HttpServer::~HttpServer() {
  for (auto& c : conns_)
    if (c) ::close(c->fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (epollFd_ >= 0) ::close(epollFd_);
}

std::string HttpServer::Listen(const ListenAddress& where) {
  if (epollFd_ < 0 || wakeFd_ < 0) return std::string("epoll: ") + std::strerror(errno);
  socklen_t len = 0;
  const sockaddr_storage sa = where.Sockaddr(len);
  listenFd_ = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return std::string("socket: ") + std::strerror(errno);
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&sa), len) != 0)
    return "cannot listen on " + where.Text() + ": " + std::strerror(errno);
  if (::listen(listenFd_, 128) != 0) return std::string("listen: ") + std::strerror(errno);
  sockaddr_storage got{};
  socklen_t gotLen = sizeof got;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&got), &gotLen);
  bound_ = where;
  bound_.port = ntohs(got.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(got).sin_port
                                               : reinterpret_cast<sockaddr_in6&>(got).sin6_port);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listenFd_;
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
  return "";
}

void HttpServer::Stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

void HttpServer::ClientError(const Conn& c, const std::string& text) {
  log_.Line(c.peer + ": " + text);
}

void HttpServer::SetDeadline(Conn& c, std::int64_t at) {
  if (c.timerKey >= 0) timers_->byTime.erase({c.timerKey, c.fd});
  c.timerKey = at;
  timers_->byTime.insert({at, c.fd});
}

void HttpServer::Watch(Conn& c, std::uint32_t events) {
  if (c.watched == events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = c.fd;
  ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
  c.watched = events;
}

void HttpServer::Close(Conn& c) {
  if (c.timerKey >= 0) timers_->byTime.erase({c.timerKey, c.fd});
  const int fd = c.fd;
  ::close(fd);  // also leaves the epoll set
  --open_;
  conns_[static_cast<std::size_t>(fd)].reset();
}

void HttpServer::Run() {
  if (listenFd_ < 0) return;
  epoll_event events[128];
  for (;;) {
    std::int64_t now = NowMs();
    int wait = 1000;
    if (!timers_->byTime.empty())
      wait =
          static_cast<int>(std::clamp<std::int64_t>(timers_->byTime.begin()->first - now, 0, 1000));
    if (acceptPaused_)
      wait = static_cast<int>(std::clamp<std::int64_t>(acceptResumeAt_ - now, 0, wait));
    const int n = ::epoll_wait(epollFd_, events, 128, wait);
    if (n < 0 && errno != EINTR) break;
    now = NowMs();
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wakeFd_) return;
      if (fd == listenFd_) {
        AcceptAll(now);
      } else {
        OnEvent(fd, events[i].events, now);
      }
    }
    // Deadlines that passed, earliest first; a handler may set a new one for the same socket.
    while (!timers_->byTime.empty() && timers_->byTime.begin()->first <= now) {
      const int fd = timers_->byTime.begin()->second;
      timers_->byTime.erase(timers_->byTime.begin());
      Conn* c = static_cast<std::size_t>(fd) < conns_.size() ? conns_[fd].get() : nullptr;
      if (!c) continue;
      c->timerKey = -1;
      Expire(*c, now);
    }
    if (acceptPaused_ && now >= acceptResumeAt_) {
      acceptPaused_ = false;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = listenFd_;
      ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
    }
    log_.Flush();
  }
}

void HttpServer::AcceptAll(std::int64_t now) {
  for (;;) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    const int fd =
        ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      // Out of descriptors or memory: stop accepting for a moment instead of spinning; the
      // connections waiting in the queue are taken when some close.
      log_.Line(std::string("cannot accept connections for now: ") + std::strerror(errno));
      acceptPaused_ = true;
      acceptResumeAt_ = now + 100;
      epoll_event ev{};
      ev.data.fd = listenFd_;
      ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
      return;
    }
    const IpAddress peer = FromSockaddr(sa);
    std::string peerText = (peer.v4 ? peer.Text() : "[" + peer.Text() + "]") + ":" +
                           std::to_string(ntohs(reinterpret_cast<sockaddr_in&>(sa).sin_port));
    if (!PeerAllowed(peer, allowed_, limits_.loopbackAlways)) {
      log_.Line(peerText + ": refused, not in the allowed networks (--allow)");
      ::close(fd);
      continue;
    }
    if (open_ >= limits_.maxConnections) {
      static constexpr char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      [[maybe_unused]] const auto w = ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
      log_.Line(peerText + ": refused, " + std::to_string(open_) + " connections already open");
      ::close(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (static_cast<std::size_t>(fd) >= conns_.size()) conns_.resize(fd + 64);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->peer = std::move(peerText);
    c->watched = EPOLLIN;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      continue;
    }
    ++open_;
    Conn& ref = *c;
    conns_[fd] = std::move(c);
    SetDeadline(ref, now + limits_.requestTimeoutMs);
  }
}

void HttpServer::OnEvent(int fd, std::uint32_t events, std::int64_t now) {
  Conn* c = static_cast<std::size_t>(fd) < conns_.size() ? conns_[fd].get() : nullptr;
  if (!c) return;
  if (c->phase == Phase::kReading && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
    ReadRequests(*c, now);
  } else if (c->phase == Phase::kWriting && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))) {
    Write(*c, now);
  } else if (c->phase == Phase::kClosing && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
    Linger(*c, now);
  }
}

void HttpServer::ReadRequests(Conn& c, std::int64_t now) {
  const std::size_t bound = InputBound(limits_.request);
  char buf[16384];
  for (;;) {
    // Never more than one byte past what a request may hold: the parser then says why.
    const std::size_t room = std::min(sizeof buf, bound + 1 - std::min(bound + 1, c.in.size()));
    if (room == 0) break;
    const ssize_t n = ::recv(c.fd, buf, room, 0);
    if (n > 0) {
      if (OnlyLineEnds(c.in)) SetDeadline(c, now + limits_.requestTimeoutMs);
      c.in.append(buf, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < room) break;
      continue;
    }
    if (n == 0) {
      c.peerDone = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (!OnlyLineEnds(c.in))
      ClientError(c, std::string("connection failed: ") + std::strerror(errno));
    return Close(c);
  }
  Process(c, now);
}

void HttpServer::Process(Conn& c, std::int64_t now) {
  Request request;
  const ParseResult r = ParseRequest(c.in, limits_.request, request);
  if (r.status == ParseStatus::kComplete) {
    c.in.erase(0, r.used);
    Response reply = handler_.Handle(request);
    if (!request.keepAlive) reply.close = true;
    return StartReply(c, std::move(reply), now);
  }
  if (r.status == ParseStatus::kBad) {
    c.in.clear();
    return StartReply(c, MakeResponse(400, ErrorBody(r.error), false, r.error), now);
  }
  if (c.peerDone) {
    if (!OnlyLineEnds(c.in)) ClientError(c, "closed in the middle of a request");
    return Close(c);
  }
  // The reader stops one byte past the longest request; the parser refuses one before that, so
  // this is a last guard against a connection that could neither read nor be answered.
  if (c.in.size() > InputBound(limits_.request)) {
    c.in.clear();
    return StartReply(
        c, MakeResponse(400, ErrorBody("request too long"), false, "request too long"), now);
  }
}

void HttpServer::StartReply(Conn& c, Response r, std::int64_t now) {
  if (!r.problem.empty()) ClientError(c, std::to_string(r.status) + " " + r.problem);
  c.out = std::move(r);
  c.sent = 0;
  c.phase = Phase::kWriting;
  c.deadline = now + limits_.sendTimeoutMs;
  c.shaped.clear();
  c.sendAfter = now;
  if (shaping_.Any()) {
    c.shaped.assign(c.out.head);
    c.shaped.append(c.out.body);
    if (shaping_.garbage) {
      std::mt19937 rng(std::random_device{}());
      for (auto& ch : c.shaped) ch = static_cast<char>(rng() & 0xFF);
    }
    if (shaping_.drop) c.shaped.resize(c.shaped.size() / 2);
    c.sendAfter = now + shaping_.delayMs;
    c.deadline += shaping_.delayMs;
  }
  SetDeadline(c, std::min(c.deadline, c.sendAfter));
  if (c.sendAfter > now) return Watch(c, 0);
  Write(c, now);
}

void HttpServer::Write(Conn& c, std::int64_t now) {
  if (now < c.sendAfter) return SetDeadline(c, std::min(c.deadline, c.sendAfter));
  for (;;) {
    ssize_t n;
    std::size_t total;
    if (shaping_.Any()) {
      total = c.shaped.size();
      std::size_t step = total - c.sent;
      if (shaping_.chunkBytes > 0) step = std::min(step, shaping_.chunkBytes);
      n = step == 0 ? 0 : ::send(c.fd, c.shaped.data() + c.sent, step, MSG_NOSIGNAL);
    } else {
      total = c.out.head.size() + c.out.body.size();
      iovec iov[2];
      int count = 0;
      if (c.sent < c.out.head.size()) {
        iov[count++] = {const_cast<char*>(c.out.head.data() + c.sent), c.out.head.size() - c.sent};
        iov[count++] = {const_cast<char*>(c.out.body.data()), c.out.body.size()};
      } else {
        const std::size_t at = c.sent - c.out.head.size();
        iov[count++] = {const_cast<char*>(c.out.body.data() + at), c.out.body.size() - at};
      }
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<std::size_t>(count);
      n = total == c.sent ? 0 : ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
    }
    if (n > 0) c.sent += static_cast<std::size_t>(n);
    if (c.sent >= total) return FinishReply(c, now);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ClientError(c, std::string("reply not delivered: ") + std::strerror(errno));
        return Close(c);
      }
      Watch(c, EPOLLOUT);
      return SetDeadline(c, c.deadline);
    }
    if (shaping_.chunkBytes > 0 && shaping_.chunkDelayMs > 0) {
      c.sendAfter = now + shaping_.chunkDelayMs;
      c.deadline += shaping_.chunkDelayMs;
      Watch(c, 0);
      return SetDeadline(c, c.sendAfter);
    }
  }
}

void HttpServer::FinishReply(Conn& c, std::int64_t now) {
  const bool close = c.out.close;
  c.out = Response{};
  c.shaped.clear();
  if (shaping_.drop) {
    // An abortive close: the client sees a reset, not a tidy end of the reply.
    linger l{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    return Close(c);
  }
  if (c.peerDone) return Close(c);
  if (close) {
    // Half-close and wait for the client's end: closing with its bytes unread would send a
    // reset, which can reach the client before it has read the reply.
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Phase::kClosing;
    c.closeDiscarded = 0;
    Watch(c, EPOLLIN);
    return SetDeadline(c, now + limits_.closeTimeoutMs);
  }
  c.phase = Phase::kReading;
  c.keptAlive = true;
  c.deadline = now + limits_.idleTimeoutMs;
  Watch(c, EPOLLIN);
  SetDeadline(c, OnlyLineEnds(c.in) ? c.deadline : now + limits_.requestTimeoutMs);
  if (!c.in.empty()) Process(c, now);
}

void HttpServer::Linger(Conn& c, std::int64_t) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.closeDiscarded += static_cast<std::size_t>(n);
      if (c.closeDiscarded > limits_.closeDiscardBytes) return Close(c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    return Close(c);
  }
}

void HttpServer::Expire(Conn& c, std::int64_t now) {
  switch (c.phase) {
    case Phase::kReading:
      if (!OnlyLineEnds(c.in)) {
        c.in.clear();
        const std::string why =
            "request not complete within " + std::to_string(limits_.requestTimeoutMs) + " ms";
        return StartReply(c, MakeResponse(408, ErrorBody(why), false, why), now);
      }
      if (!c.keptAlive)
        ClientError(c, "nothing asked within " + std::to_string(limits_.requestTimeoutMs) + " ms");
      return Close(c);
    case Phase::kWriting:
      if (now >= c.deadline) {
        ClientError(c, "reply not taken within " + std::to_string(limits_.sendTimeoutMs) + " ms");
        return Close(c);
      }
      return Write(c, now);
    case Phase::kClosing:
      return Close(c);
  }
}

}  // namespace veridan::server
