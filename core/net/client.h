// The network spectrometer client: the NetLink port, the event-driven state machine and the
// set-up command. No sockets and no toolkit here; adapters deliver the link's events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "core/net/protocol.h"
#include "core/state/context.h"

namespace veridan::net {

// A non-blocking TCP client socket. Connect and Send return at once; the adapter reports what
// happens later through NetEvents. After Close no event of that connection is delivered.
class NetLink {
 public:
  virtual ~NetLink() = default;
  // Starts connecting unless already connecting or connected.
  virtual void Connect(const std::string& host, int port) = 0;
  virtual bool IsConnected() const = 0;
  virtual void Send(std::string_view bytes) = 0;
  virtual void Close() = 0;
};

class NetEvents {
 public:
  virtual ~NetEvents() = default;
  virtual void OnConnected() = 0;
  virtual void OnRead(std::string_view chunk) = 0;
  virtual void OnDisconnected() = 0;
  virtual void OnError(int code) = 0;
};

// What the client changes outside itself: the two timers, the drawing and the status line.
class ClientHost {
 public:
  virtual ~ClientHost() = default;
  virtual void SetScanTimerEnabled(bool enabled) = 0;           // Timer1
  virtual void SetPollTimer(bool enabled, int intervalMs) = 0;  // Timer2
  virtual void DrawWorkSpectrum() = 0;
  // Sets the status line's message text and refreshes the status line.
  virtual void ShowStatus(const std::string& message) = 0;
  virtual void Repaint() = 0;
};

inline constexpr int kPollIntervalMs = 200;
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kReplyTimeoutMs = 5000;
inline constexpr int kSetupWaitMs = 15000;

class IpClient : public NetEvents {
 public:
  IpClient(state::InstrumentState& st, platform::Clock& clock, NetLink& link, ClientHost& host,
           std::filesystem::path installDir);

  // Link events.
  void OnConnected() override;
  void OnRead(std::string_view chunk) override;
  void OnDisconnected() override;
  void OnError(int code) override;

  // One tick of the poll timer: time-outs, then the spectrum request.
  void Tick();
  void RequestSpectrum();
  // Ends an exchange that took too long (connect or reply); called by the ticks and the waits.
  void CheckTimeouts();

  // The set-up steps after the prompts: connect, read the device id and the coefficients.
  // Returns the failure text ("" on success); the caller shows it. Timer1 is left disabled on
  // success and enabled on failure.
  std::string Setup(const std::string& host, int port);
  // Waits (letting events through) until connected or an error; false when not connected.
  bool ConnectAndWait();
  // Stops streaming, closes the log and the socket, resumes local scanning.
  void Stop();
  bool CreateLog();
  // Sends the set-parameters request on the open connection.
  void SetParameters(const Parameters& p);

  bool Active() const { return active_; }
  bool Connecting() const { return connecting_; }
  bool StatusHasError() const { return StatusMessage.find("error") != std::string::npos; }
  state::InstrumentState& St() { return st_; }
  ClientHost& Host() { return host_; }
  NetLink& Link() { return link_; }
  platform::Clock& ClockRef() { return clock_; }

  std::string ServerHost;
  int ServerPort = 0;
  std::string DefaultServerHost = "192.168.1.100";
  bool IpStreaming = false;
  bool IpRequestPending = false;
  std::string IpDeviceId;
  std::string IpReplyBuffer;
  int IpChunkCounter = 0;
  bool IpLogOpen = false;
  std::string StatusMessage;
  bool CoefficientsRead = false;
  long long SpectraReceived = 0;

 private:
  void OpenSocket();
  void SetStatus(const std::string& message);
  void Parse();
  void Abandon(const std::string& message);
  bool WaitFor(const std::function<bool()>& done, int maxMs);

  state::InstrumentState& st_;
  platform::Clock& clock_;
  NetLink& link_;
  ClientHost& host_;
  std::filesystem::path installDir_;
  std::ofstream log_;
  DataRead data_;
  bool active_ = false;
  bool connecting_ = false;
  std::int64_t connectStartMs_ = 0;
  std::int64_t requestSentMs_ = 0;
};

// "&Server IP address +port": prompts, set-up and the numbered command loop.
void ServeroverIP1Click(state::Context& ctx, IpClient& client);

// Accepts a host name or address: at least 8 characters of letters, digits, '.', '-', ':'.
bool ValidHost(std::string_view host);
// A port number 1..65535 written in decimal digits only; 0 when not.
int ParsePort(std::string_view text);

}  // namespace veridan::net
