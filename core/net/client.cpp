// The network spectrometer client's state machine and its set-up command.
#include "core/net/client.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace veridan::net {

namespace {
constexpr int kWaitStepMs = 50;
constexpr const char* kLogName = "IPLOG.txt";
}  // namespace

IpClient::IpClient(state::InstrumentState& st, platform::Clock& clock, NetLink& link,
                   ClientHost& host, std::filesystem::path installDir)
    : st_(st), clock_(clock), link_(link), host_(host), installDir_(std::move(installDir)) {
  // A starting capacity, not a limit: a longer reply makes the buffer grow until OnRead stops it
  // at kMaxReplyBytes.
  IpReplyBuffer.reserve(64 * 1024);
}

// The wording matters to control flow: StatusHasError searches the stored text for "error", and
// WaitFor gives up when it finds it. Progress messages must therefore avoid that word.
void IpClient::SetStatus(const std::string& message) {
  StatusMessage = message;
  host_.ShowStatus(message);
}

// Can be called repeatedly: while connected or connecting it does nothing, so the start time that
// CheckTimeouts measures from is not pushed back.
void IpClient::OpenSocket() {
  if (link_.IsConnected() || connecting_) return;
  connecting_ = true;
  connectStartMs_ = clock_.MonotonicMs();
  link_.Connect(ServerHost, ServerPort);
}

void IpClient::OnConnected() {
  connecting_ = false;
}

void IpClient::OnRead(std::string_view chunk) {
  // Tested before the append, so the buffer never grows past the limit.
  if (IpReplyBuffer.size() + chunk.size() > kMaxReplyBytes) {
    // A peer that streams without end must not take the memory or the stream with it.
    Abandon(">> Server error reply over " + std::to_string(kMaxReplyBytes) + " bytes");
    return;
  }
  // An empty buffer means a new reply begins, so the chunk numbers in the log restart at 0 for
  // each reply.
  if (IpReplyBuffer.empty())
    IpChunkCounter = 0;
  else
    ++IpChunkCounter;
  IpReplyBuffer.append(chunk);
  if (IpLogOpen && log_) {
    log_ << IpChunkCounter << "> " << chunk.substr(0, 200) << '\n';
    log_.flush();
  }
}

// The server's close marks the end of a reply, so parsing happens here and not in OnRead. A reply
// with "data" but no "timestamp" is dropped unparsed.
void IpClient::OnDisconnected() {
  connecting_ = false;
  const bool hasData = HasKey(IpReplyBuffer, "data");
  if (!hasData || HasKey(IpReplyBuffer, "timestamp"))
    Parse();
  else
    IpReplyBuffer.clear();
  IpRequestPending = false;
  // Each exchange uses up its connection, so the next one is opened at once while the session is
  // active.
  if (active_) OpenSocket();
}

void IpClient::OnError(int code) {
  connecting_ = false;
  IpReplyBuffer.clear();
  // Nothing is outstanding any more; leaving the flag set would stall the stream for good.
  IpRequestPending = false;
  SetStatus(">> Server error " + std::to_string(code));
}

// Close suppresses further events of the connection, so OnDisconnected will not tidy up
// afterwards; the flags and the buffer have to be reset here.
void IpClient::Abandon(const std::string& message) {
  link_.Close();
  connecting_ = false;
  IpReplyBuffer.clear();
  IpRequestPending = false;
  SetStatus(message);
}

void IpClient::CheckTimeouts() {
  const std::int64_t now = clock_.MonotonicMs();
  if (connecting_ && now - connectStartMs_ >= kConnectTimeoutMs) {
    // No reconnect here: while streaming, the RequestSpectrum that follows in Tick opens the
    // socket again.
    Abandon(">> Server error connect time-out");
  } else if (IpRequestPending && link_.IsConnected() && now - requestSentMs_ >= kReplyTimeoutMs) {
    Abandon(">> Server error reply time-out");
    if (active_) OpenSocket();
  }
}

void IpClient::Tick() {
  CheckTimeouts();
  RequestSpectrum();
}

// Keeps at most one request outstanding. Without a connection it only starts one, and the request
// itself goes out on a later call.
void IpClient::RequestSpectrum() {
  if (!IpStreaming || IpRequestPending) return;
  if (link_.IsConnected()) {
    IpRequestPending = true;
    requestSentMs_ = clock_.MonotonicMs();
    link_.Send(SpectrumRequest(IpDeviceId));
  } else {
    OpenSocket();
    IpRequestPending = false;
  }
}

void IpClient::Parse() {
  // A view into IpReplyBuffer, so the buffer may be cleared only after the last use of `reply`.
  const std::string_view reply = IpReplyBuffer;
  if (HasKey(reply, "data")) {
    ReadData(reply, data_);
    if (data_.complete && st_.WorkSpectrum) {
      std::copy(data_.values.begin(), data_.values.end(), st_.WorkSpectrum->begin());
      ++SpectraReceived;
      host_.DrawWorkSpectrum();
    } else {
      // An incomplete spectrum leaves the previous one in place and reports how many values were
      // read. The text has no "error", so it does not end a wait.
      SetStatus(">> buf=" + std::to_string(data_.count) + " Len=" + std::to_string(reply.size()));
    }
    IpReplyBuffer.clear();
    IpRequestPending = false;
    RequestSpectrum();
    return;
  }
  if (HasKey(reply, "device_ids")) {
    IpDeviceId = ReadDeviceId(reply);
  } else if (HasKey(reply, "coeffs")) {
    const auto c = ReadCoefficients(reply);
    // An axis of infinities or one that turns back would be drawn and looked up in: the
    // unit's coefficients stay as they were.
    if (c && UsableCoefficients(ConvertCoefficients(*c))) {
      st_.Wavelength.Coefficients[1] = ConvertCoefficients(*c);
      // Set only once usable coefficients are stored; Setup judges success by this flag, not by
      // the arrival of a reply.
      CoefficientsRead = true;
      host_.Repaint();
    } else if (c) {
      SetStatus(">> Server error coeffs unusable");
    } else {
      SetStatus(">> Server error coeffs unreadable");
    }
  } else {
    SetStatus(">>Tp " + std::to_string(reply.size()));
  }
  IpReplyBuffer.clear();
  IpRequestPending = false;
}

// `done` is tested before the status and the time limit, so a result that has arrived counts even
// if an error message is showing. CheckTimeouts runs here too because the poll timer may be off
// during a wait.
bool IpClient::WaitFor(const std::function<bool()>& done, int maxMs) {
  const std::int64_t start = clock_.MonotonicMs();
  while (!done()) {
    if (StatusHasError()) return false;
    if (clock_.MonotonicMs() - start >= maxMs) return false;
    clock_.Wait(kWaitStepMs);
    CheckTimeouts();
  }
  return true;
}

bool IpClient::ConnectAndWait() {
  OpenSocket();
  // One step longer than the connect time-out (5050 against 5000 ms), so that CheckTimeouts can
  // abandon the attempt and set its message before this wait runs out.
  WaitFor([this] { return link_.IsConnected(); }, kConnectTimeoutMs + kWaitStepMs);
  return link_.IsConnected();
}

std::string IpClient::Setup(const std::string& host, int port) {
  ServerHost = host;
  ServerPort = port;
  // A message left by an earlier session must not fail this one.
  StatusMessage.clear();
  // Cleared so that the wait below ends on an id from this server, not on one left from an earlier
  // session.
  IpDeviceId.clear();
  CoefficientsRead = false;
  host_.SetScanTimerEnabled(false);
  IpStreaming = true;
  IpRequestPending = false;
  // Must be set before the first request: OnDisconnected reopens the socket for the second one
  // only while the client is active.
  active_ = true;
  auto fail = [this](const std::string& text) {
    active_ = false;
    IpStreaming = false;
    link_.Close();
    connecting_ = false;
    host_.Repaint();
    host_.SetScanTimerEnabled(true);
    return text;
  };
  if (!ConnectAndWait())
    return fail(StatusHasError() ? StatusMessage : ">> Server error connect time-out");

  IpReplyBuffer.clear();
  link_.Send(DeviceListRequest());
  requestSentMs_ = clock_.MonotonicMs();
  IpRequestPending = true;
  WaitFor([this] { return !IpDeviceId.empty(); }, kSetupWaitMs);
  if (IpDeviceId.empty()) return fail("Server ID read");

  // The connection that brought the id may already be closed, so wait for the next one before
  // sending.
  if (!ConnectAndWait()) return fail("Server Coeff read");
  IpReplyBuffer.clear();
  link_.Send(ConfigRequest(IpDeviceId));
  requestSentMs_ = clock_.MonotonicMs();
  IpRequestPending = true;
  // The flag also drops on an error or a time-out, so the end of this wait does not prove success.
  WaitFor([this] { return !IpRequestPending; }, kSetupWaitMs);
  if (!CoefficientsRead) return fail("Server Coeff read");

  // Polling stays off after set-up; choice 1 of the command loop starts it.
  host_.SetPollTimer(false, kPollIntervalMs);
  IpStreaming = true;
  IpRequestPending = false;
  return {};
}

void IpClient::SetParameters(const Parameters& p) {
  // The server closes after its answer; the stream resumes on the next connection rather than
  // sending a spectrum request down the connection the PUT used.
  IpReplyBuffer.clear();
  link_.Send(SetParametersRequest(IpDeviceId, p));
  requestSentMs_ = clock_.MonotonicMs();
  // Holds back RequestSpectrum until the server closes the connection or the reply times out.
  IpRequestPending = true;
  IpStreaming = true;
}

void IpClient::Stop() {
  IpStreaming = false;
  active_ = false;
  host_.SetPollTimer(false, kPollIntervalMs);
  if (log_.is_open()) log_.close();
  IpLogOpen = false;
  link_.Close();
  connecting_ = false;
  IpRequestPending = false;
  IpReplyBuffer.clear();
  host_.Repaint();
  host_.SetScanTimerEnabled(true);
}

bool IpClient::CreateLog() {
  // Truncates an existing log, which is why the command loop does not call this while one is open.
  log_.open(installDir_ / kLogName, std::ios::out | std::ios::trunc);
  IpLogOpen = log_.is_open();
  return IpLogOpen;
}

bool ValidHost(std::string_view host) {
  if (host.size() < 8 || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':';
  });
}

int ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first non-digit, so the pointer test rejects "80a"; the range test
  // rejects "-1" and "65536".
  if (ec != std::errc() || ptr != text.data() + text.size() || port < 1 || port > 65535) return 0;
  return port;
}

void ServeroverIP1Click(state::Context& ctx, IpClient& client) {
  auto& dialogs = ctx.dialogs;
  if (!client.Active()) {
    std::string host = client.ServerHost.empty() ? client.DefaultServerHost : client.ServerHost;
    for (;;) {
      auto answer = dialogs.Input("Server IP address", host, host);
      if (!answer) return;
      if (ValidHost(*answer)) {
        host = *answer;
        break;
      }
      dialogs.Beep();
    }
    int port = 0;
    for (;;) {
      const std::string current = std::to_string(client.ServerPort);
      auto answer = dialogs.Input("Server port", current, current);
      if (!answer) return;
      // At least two characters are required, so "80" passes while "7" and the initial "0" ask
      // again.
      if (answer->size() >= 2 && (port = ParsePort(*answer)) != 0) break;
      dialogs.Beep();
    }
    // Stored before the confirmation, so a declined start still offers these values next time.
    client.ServerHost = host;
    client.ServerPort = port;
    if (dialogs.Message(platform::MessageKind::Confirmation, "",
                        "Activate IP server?\r\n\r\n(Must first connect your WiFi to router!)",
                        platform::kYes | platform::kNo) != platform::DialogResult::Yes) {
      client.Stop();
      return;
    }
    const std::string failure = client.Setup(host, port);
    if (!failure.empty()) {
      dialogs.ShowError(failure);
      return;
    }
  }
  for (;;) {
    if (!client.Link().IsConnected()) {
      // The reconnect after each reply is usually under way; only a dead link is worth a beep.
      if (!client.Connecting()) dialogs.Beep();
      if (!client.ConnectAndWait()) return;
    }
    auto answer = dialogs.Input("1=start 2=exit 3=log 4=set TimeAvgXt", "", "");
    if (!answer || answer->empty()) return;
    int choice = 0;
    auto [ptr, ec] = std::from_chars(answer->data(), answer->data() + answer->size(), choice);
    // The whole answer must be a number: "1x" beeps, while an unlisted number such as 9 just asks
    // again.
    if (ec != std::errc() || ptr != answer->data() + answer->size()) {
      dialogs.Beep();
      continue;
    }
    switch (choice) {
      case 1:
        client.IpStreaming = true;
        client.IpRequestPending = false;
        client.Host().SetPollTimer(true, kPollIntervalMs);
        return;
      case 2:
        client.Stop();
        return;
      case 3:
        if (client.IpLogOpen) return;
        if (dialogs.Message(platform::MessageKind::Confirmation, "", "Create IPLOG.txt ?",
                            platform::kYes | platform::kNo) == platform::DialogResult::Yes &&
            !client.CreateLog())
          dialogs.ShowError("Cannot create " + (ctx.installDir / "IPLOG.txt").string());
        break;
      case 4: {
        const auto& st = client.St();
        // Filled by position, so the order must match the fields of Parameters. The timing level
        // is sent one higher: level 0 goes out as 1.
        Parameters p{st.IntegrationMs, st.XTimingLevel + 1, st.BoxcarLevel, st.ScansToAverage};
        client.SetParameters(p);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace veridan::net
