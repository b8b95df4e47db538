// POSIX socket form of the NetLink port.
#include "core/net/tcp_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace veridan::net {

// Runs one non-blocking socket through closed, connecting and connected. Connect starts the
// attempt and Pump finishes it, after which Send queues bytes that Flush writes as far as the
// socket accepts. Pump later sends the rest and delivers what arrives. Events are raised from
// inside Connect, Send and Pump, so a handler runs within the caller's own call.
TcpLink::~TcpLink() {
  Close();
}

void TcpLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = State::Closed;
  out_.clear();
}

// Closes before reporting, so the handler finds the link closed and may call Connect again, which
// does nothing in any other state.
void TcpLink::Fail(int code) {
  Close();
  if (events_) events_->OnError(code);
}

void TcpLink::Connect(const std::string& host, int port) {
  if (state_ != State::Closed) return;
  // One connection per request: resolving the name again each time would cost more than the
  // exchange itself on loopback.
  if (host != resolvedHost_ || port != resolvedPort_ || addrLen_ == 0) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) {
      // A zero length marks the cached address as unusable, so the next Connect resolves again
      // even for the same host and port.
      addrLen_ = 0;
      Fail(EHOSTUNREACH);
      return;
    }
    std::memcpy(&addr_, res->ai_addr, res->ai_addrlen);
    addrLen_ = res->ai_addrlen;
    ::freeaddrinfo(res);
    resolvedHost_ = host;
    resolvedPort_ = port;
  }
  fd_ = ::socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    Fail(errno);
    return;
  }
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const int rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr_), addrLen_);
  // Saved at once, because later calls may overwrite errno.
  const int err = errno;
  if (rc == 0) {
    state_ = State::Connected;
    if (events_) events_->OnConnected();
  } else if (err == EINPROGRESS) {
    // The usual result for a non-blocking socket; the outcome is known only when Pump sees
    // activity.
    state_ = State::Connecting;
  } else {
    Fail(err);
  }
}

void TcpLink::Send(std::string_view bytes) {
  if (state_ != State::Connected) return;
  out_.append(bytes);
  Flush();
}

void TcpLink::Flush() {
  while (!out_.empty() && fd_ >= 0) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process.
    const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // The unsent rest stays in out_, which makes Pump ask for POLLOUT and try again.
      return;
    } else {
      Fail(errno);
      return;
    }
  }
}

void TcpLink::Pump(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Checked on each turn because the previous one may have closed the socket; poll ignores a
    // negative descriptor and would merely sit out the time.
    if (fd_ < 0) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    // POLLOUT is requested only when there is something to finish or send. An idle connected
    // socket is normally writable, so asking for it regardless would make poll return at once and
    // the loop spin.
    pollfd p{fd_,
             static_cast<short>(state_ == State::Connecting || !out_.empty() ? POLLOUT | POLLIN
                                                                             : POLLIN),
             0};
    // Clamped to 0 since a negative time-out means waiting forever; Pump(0) therefore still polls
    // once.
    const int rc = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (rc <= 0) return;
    if (state_ == State::Connecting) {
      // SO_ERROR holds the result of the pending connect, with 0 meaning success.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        Fail(err);
        return;
      }
      state_ = State::Connected;
      if (events_) events_->OnConnected();
      return;
    }
    if (p.revents & POLLOUT) Flush();
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(fd_, in_, sizeof in_, 0);
      if (n > 0) {
        // The view points into in_, which the next read overwrites, so a handler must copy what it
        // wants to keep.
        if (events_) events_->OnRead(std::string_view(in_, static_cast<std::size_t>(n)));
        return;
      } else if (n == 0) {
        Close();
        if (events_) events_->OnDisconnected();
        return;
      } else if (errno != EAGAIN && errno != EINTR) {
        const int err = errno;
        // A reset after the reply is the server closing; the reply is judged all the same.
        Close();
        if (err == ECONNRESET && events_) {
          events_->OnDisconnected();
        } else if (events_) {
          events_->OnError(err);
        }
        return;
      }
    }
  }
}

void PumpingClock::Wait(int ms) {
  // Pump returns after each event or at once without a socket; the wait still lasts its time
  // so that the caller's time-outs keep their meaning.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return;
    if (!link_.Open()) {
      SystemClock::Wait(static_cast<int>(left));
      return;
    }
    // An event after 30 ms of a 100 ms wait brings Pump back early, and the next turn waits for
    // the remaining 70.
    link_.Pump(static_cast<int>(left));
  }
}

}  // namespace veridan::net
