// NetLink over a POSIX non-blocking socket, for programs without a toolkit event loop (the
// command-line tool, tests, benchmarks): Pump waits for socket activity and delivers the
// events of one read or state change.
#pragma once

#include <sys/socket.h>

#include <string>

#include "core/net/client.h"

namespace veridan::net {

class TcpLink : public NetLink {
 public:
  TcpLink() = default;
  ~TcpLink() override;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  void SetEvents(NetEvents* events) { events_ = events; }
  void Connect(const std::string& host, int port) override;
  bool IsConnected() const override { return state_ == State::Connected; }
  void Send(std::string_view bytes) override;
  void Close() override;

  bool Open() const { return fd_ >= 0; }
  // Waits up to `timeoutMs` for activity and delivers the events it brings.
  void Pump(int timeoutMs);

 private:
  enum class State { Closed, Connecting, Connected };
  void Fail(int code);
  void Flush();

  NetEvents* events_ = nullptr;
  int fd_ = -1;
  State state_ = State::Closed;
  std::string out_;
  char in_[65536];
  std::string resolvedHost_;
  int resolvedPort_ = 0;
  sockaddr_storage addr_{};
  socklen_t addrLen_ = 0;
};

// A clock whose waits pump a link, so the client's set-up waits see the socket's events.
class PumpingClock : public platform::SystemClock {
 public:
  explicit PumpingClock(TcpLink& link) : link_(link) {}
  void Wait(int ms) override;

 private:
  TcpLink& link_;
};

}  // namespace veridan::net
