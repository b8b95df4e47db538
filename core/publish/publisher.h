// Publishing to an MQTT broker on a thread of its own. Results (every application log line)
// and processed spectra are first written to the on-disk spool, then sent in order at QoS 1 and
// removed from the spool when the broker acknowledges them. The caller never waits for the
// network: a result costs one append to the spool, a spectrum one copy into a bounded
// hand-over (a full hand-over drops the spectrum and counts it). Connection failures become one
// status line and a retry with back-off.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/applications/common/log_writer.h"
#include "core/publish/messages.h"
#include "core/publish/settings.h"
#include "core/publish/spool.h"

struct mosquitto;

namespace veridan::publish {

struct PublisherOptions {
  MqttSettings settings;
  std::filesystem::path installDir;
  std::filesystem::path spoolDir;  // default: installDir / "mqtt-spool"
  int firstRetryMs = 1000;         // back-off doubles up to maxRetryMs
  int maxRetryMs = 30000;
  int connectTimeoutMs = 10000;
  int inflight = 100;          // messages sent and not yet acknowledged
  std::size_t handover = 512;  // spectra waiting for the publishing thread
  int keepAliveS = 30;
};

enum class LinkState { Connecting, Connected, Retrying, Stopped };

struct PublisherStatus {
  LinkState state = LinkState::Connecting;
  std::string broker;  // host:port
  std::string error;   // why the last attempt failed; empty when none did
  int retryInMs = 0;
  int failedAttempts = 0;  // since the last successful connection
  int connections = 0;     // successful connections so far
  SpoolCounts spool;
  std::uint64_t delivered = 0;
  std::uint64_t handoverDropped = 0;  // spectra the publishing thread had no room for
  std::string spoolError;
};

class Publisher : public applications::LogSink {
 public:
  // Throws std::runtime_error for settings that cannot work (CheckSettings) or a spool folder
  // that cannot be used.
  explicit Publisher(PublisherOptions options);
  ~Publisher() override;
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // A result: spooled before this returns, so it survives the program being killed.
  void OnLogAppended(const std::filesystem::path& file, const std::string& text,
                     const applications::LogRecord& record) override;
  // A processed spectrum; false when the hand-over is full (the spectrum is not published).
  bool OfferSpectrum(SpectrumJob&& job);
  // The instruments named in the retained status; sent again when connected.
  void SetInstruments(std::vector<InstrumentInfo> instruments);

  PublisherStatus Status() const;
  // One line for the status bar; empty while all is well and nothing waits.
  std::string StatusLine() const;
  static std::string StatusLine(const PublisherStatus& s);

  // Waits until the spool holds nothing and the hand-over is empty (true), or until
  // `timeoutMs` passed or, with `stopAtFailure`, an attempt to connect failed (false).
  bool Flush(int timeoutMs, bool stopAtFailure);
  // Publishes the offline status, disconnects and ends the thread (at most `graceMs` for the
  // broker to take the status). Undelivered messages stay in the spool.
  void Stop(int graceMs = 1000);

  const std::string& clientId() const { return clientId_; }
  const std::string& topicPrefix() const { return prefix_; }

 private:
  void Run();
  void Connect();
  void Teardown(const std::string& error);
  void SendWaiting();
  void DrainSpectra();
  void Wake();
  void Notify();
  std::string StatusTopic() const { return prefix_ + "/status"; }

  static void OnConnect(mosquitto*, void*, int rc);
  static void OnDisconnect(mosquitto*, void*, int rc);
  static void OnPublish(mosquitto*, void*, int mid);

  PublisherOptions options_;
  BrokerAddress address_;
  std::string clientId_, prefix_;
  Spool spool_;
  int wakeFd_ = -1;

  std::mutex handoverMutex_;
  std::deque<SpectrumJob> handover_;

  mutable std::mutex statusMutex_;
  std::condition_variable statusChanged_;
  PublisherStatus status_;
  std::vector<InstrumentInfo> instruments_;
  bool instrumentsChanged_ = false;

  std::atomic<bool> stop_{false};
  std::atomic<int> graceMs_{1000};
  std::atomic<bool> resultsUnsynced_{false};

  // Publishing thread only.
  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
  bool refused_ = false;
  std::string refusal_;
  long long attemptStartedMs_ = 0;
  long long nextAttemptMs_ = 0;
  int retryMs_ = 0;
  std::uint64_t cursor_ = 0;
  std::map<int, std::uint64_t> inflight_;  // message id -> sequence number
  std::set<int> statusMids_;
  std::thread thread_;
};

}  // namespace veridan::publish
