// Doubles of the client's link and host: a link that answers requests from a table on the
// clock's waits, and a host that records timers, drawings and status messages.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/net/client.h"

namespace veridan::net::testing {

// Send only parks the request in awaiting; Step turns it into callbacks on events, so nothing is
// answered until a step is taken and events must be set before the first. One Step either
// completes a pending connect or answers one request, so a connect and its reply take two. Each
// answer ends the connection, and the client must connect again for the next request. The host
// keeps the latest timer settings, counts draws and repaints, and stores statuses in order.
class FakeLink : public NetLink {
 public:
  NetEvents* events = nullptr;
  // When false, connecting stays set and Step does nothing, like a peer that never answers the
  // connect.
  bool connectCompletes = true;
  std::size_t chunkBytes = 0;                  // 0: each reply in one read
  std::map<std::string, std::string> replies;  // request path -> reply
  std::vector<std::string> sent;
  int connects = 0;
  bool connected = false;
  bool connecting = false;
  std::string awaiting;

  void Connect(const std::string&, int) override {
    if (connected || connecting) return;
    ++connects;
    connecting = true;
  }
  bool IsConnected() const override { return connected; }
  void Send(std::string_view bytes) override {
    sent.emplace_back(bytes);
    awaiting = std::string(bytes);
  }
  void Close() override {
    connected = connecting = false;
    awaiting.clear();
  }
  // What a socket would bring during a wait.
  void Step() {
    if (connecting && connectCompletes) {
      connecting = false;
      connected = true;
      events->OnConnected();
      return;
    }
    if (!connected || awaiting.empty()) return;
    const std::string request = awaiting;
    // Cleared before the callbacks, so a request sent from inside one is kept.
    awaiting.clear();
    // For "GET /spectrometers HTTP/1.1" the spaces are at 3 and 18, so 14 characters from 4 are
    // the path.
    const auto path =
        request.substr(request.find(' ') + 1, request.find(" HTTP") - request.find(' ') - 1);
    auto it = replies.find(path);
    const std::string reply = it == replies.end() ? "HTTP/1.1 404 Not Found\r\n\r\n" : it->second;
    // The step is 0 only for an empty reply, and then the loop does not run.
    const std::size_t step = chunkBytes ? chunkBytes : reply.size();
    for (std::size_t at = 0; at < reply.size(); at += step)
      events->OnRead(std::string_view(reply).substr(at, step));
    connected = false;
    events->OnDisconnected();
  }
};

class FakeHost : public ClientHost {
 public:
  bool scanTimer = true;
  bool pollTimer = false;
  int pollInterval = 0;
  int draws = 0;
  int repaints = 0;
  std::vector<std::string> statuses;
  void SetScanTimerEnabled(bool enabled) override { scanTimer = enabled; }
  void SetPollTimer(bool enabled, int intervalMs) override {
    pollTimer = enabled;
    pollInterval = intervalMs;
  }
  void DrawWorkSpectrum() override { ++draws; }
  void ShowStatus(const std::string& message) override { statuses.push_back(message); }
  void Repaint() override { ++repaints; }
};

inline std::string HttpReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace veridan::net::testing
