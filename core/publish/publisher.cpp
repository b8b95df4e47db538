// The broker publisher; see publisher.h.
#include "core/publish/publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace veridan::publish {

namespace {

// Steady time, so changing the system clock does not disturb back-off, connect timeout or stop
// deadline. The values mean something only relative to one another.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The static initialiser runs once per process, even when several publishers are constructed at
// the same time.
void InitLibrary() {
  static const int once = [] { return mosquitto_lib_init(); }();
  (void)once;
}

// Turns a library return code into status text. `err` counts only for MOSQ_ERR_ERRNO, and callers
// must pick up errno straight after the failing call, before anything else can overwrite it.
std::string LoopError(int rc, int err) {
  switch (rc) {
    case MOSQ_ERR_ERRNO:
      return std::strerror(err);
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
      return "TLS handshake failed (is it a TLS port, and does the CA file sign its certificate?)";
    case MOSQ_ERR_CONN_LOST:
      return "the broker closed the connection";
    case MOSQ_ERR_PROTOCOL:
      return "the broker's reply is not MQTT (is it a TLS port?)";
    default:
      return mosquitto_strerror(rc);
  }
}

// Codes 4 and 5 are the MQTT 3.1.1 refusals over credentials; Connect selects that protocol
// version, so the numbers match.
std::string ConnackError(int rc) {
  switch (rc) {
    case 4:
      return "the broker refused the user name or password";
    case 5:
      return "the broker refused the connection: not authorised (user name or password)";
    default:
      return std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
  }
}

}  // namespace

// options_ is declared before spool_, so the spool can be built from it here. The size limit is in
// MiB with a floor of one: a spoolMB of 0 gives 1048576 bytes. The spool is opened before the
// settings are checked.
Publisher::Publisher(PublisherOptions options)
    : options_(std::move(options)),
      spool_(options_.spoolDir.empty() ? options_.installDir / "mqtt-spool" : options_.spoolDir,
             static_cast<std::uint64_t>(std::max(1, options_.settings.spoolMB)) << 20) {
  if (const std::string e = CheckSettings(options_.settings); !e.empty()) {
    throw std::runtime_error(e);
  }
  std::string error;
  const auto addr = ParseBroker(options_.settings.broker, options_.settings.tls, &error);
  if (!addr) throw std::runtime_error(error);
  address_ = *addr;
  clientId_ = EffectiveClientId(options_.settings, options_.installDir);
  prefix_ = EffectiveTopicPrefix(options_.settings, clientId_);
  // One of the real topics is tested, which rejects a prefix containing the wildcards + or #.
  if (mosquitto_pub_topic_check((prefix_ + "/status").c_str()) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the topic prefix \"" + prefix_ + "\" is not a valid topic");
  }
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  status_.broker = address_.host + ":" + std::to_string(address_.port);
  status_.spool = spool_.Counts();
  retryMs_ = options_.firstRetryMs;
  InitLibrary();
  // Started last, because Run immediately uses the address, topics, retry time and eventfd set
  // above.
  thread_ = std::thread([this] { Run(); });
}

// The thread has to be joined before the eventfd is closed, since Run polls and reads it. After an
// earlier Stop the call here returns at once.
Publisher::~Publisher() {
  Stop(0);
  if (applications::CurrentLogSink() == this) applications::SetLogSink(nullptr);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Interrupts the poll in Run. Several wakes before the next read add up in the eventfd counter and
// cost one pass, so callers must queue their work or set their flag first.
void Publisher::Wake() {
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

void Publisher::Notify() {
  std::lock_guard lock(statusMutex_);
  status_.spool = spool_.Counts();
  statusChanged_.notify_all();
}

// Runs on the thread that writes the log. The spool supplies the sequence number, which goes into
// the JSON through the callback. A std::exception ends up in the status instead of reaching the
// logging code, and a record without an application goes to "/results/log".
void Publisher::OnLogAppended(const std::filesystem::path& file, const std::string& text,
                              const applications::LogRecord& record) {
  const auto t = std::chrono::system_clock::now();
  const std::string app = record.application.empty() ? "log" : record.application;
  try {
    spool_.Append(RecordKind::Result, prefix_ + "/results/" + app, [&](std::uint64_t seq) {
      return ResultJson(seq, clientId_, t, file.filename().string(), text, record);
    });
    // Leaves the Sync to the publishing thread, so the caller does not wait for it. It is set
    // before Wake so that the woken pass finds it.
    resultsUnsynced_ = true;
  } catch (const std::exception& e) {
    std::lock_guard lock(statusMutex_);
    status_.spoolError = e.what();
  }
  Notify();
  Wake();
}

// With the default limit of 512 the 513th waiting spectrum is refused. The job is moved from only
// when accepted, so a refused one is still intact for the caller.
bool Publisher::OfferSpectrum(SpectrumJob&& job) {
  {
    std::lock_guard lock(handoverMutex_);
    if (handover_.size() >= options_.handover) {
      std::lock_guard s(statusMutex_);
      ++status_.handoverDropped;
      return false;
    }
    handover_.push_back(std::move(job));
  }
  Wake();
  return true;
}

// List and flag change under one lock. While offline the flag simply stays set; OnConnect sends
// the current list and clears it.
void Publisher::SetInstruments(std::vector<InstrumentInfo> instruments) {
  {
    std::lock_guard lock(statusMutex_);
    instruments_ = std::move(instruments);
    instrumentsChanged_ = true;
  }
  Wake();
}

PublisherStatus Publisher::Status() const {
  std::lock_guard lock(statusMutex_);
  PublisherStatus s = status_;
  // The stored counts are refreshed only by Notify, so they are read anew here.
  s.spool = spool_.Counts();
  return s;
}

std::string Publisher::StatusLine() const {
  return StatusLine(Status());
}

// Joins the parts that apply with "; " after a single "MQTT: ". Waiting results get their own part
// only without a connection, since "sending to" covers them otherwise. The wait is rounded up:
// 1001 ms reads as 2 s and 1 ms as 1 s.
std::string Publisher::StatusLine(const PublisherStatus& s) {
  std::string line;
  auto add = [&line](const std::string& part) {
    line += line.empty() ? "MQTT: " + part : "; " + part;
  };
  const std::size_t waiting = s.spool.results + s.spool.spectra;
  switch (s.state) {
    case LinkState::Connected:
      if (waiting > 0) add("sending to " + s.broker);
      break;
    case LinkState::Connecting:
      add("connecting to " + s.broker);
      break;
    case LinkState::Retrying:
      add(s.broker + ": " + s.error + "; retry in " + std::to_string((s.retryInMs + 999) / 1000) +
          " s");
      break;
    case LinkState::Stopped:
      break;
  }
  if (s.spool.results > 0 && s.state != LinkState::Connected) {
    add(std::to_string(s.spool.results) + (s.spool.results == 1 ? " result" : " results") +
        " waiting");
  }
  if (s.spool.droppedSpectra > 0) {
    add("spool full: " + std::to_string(s.spool.droppedSpectra) + " oldest spectra dropped");
  }
  if (s.handoverDropped > 0) {
    add(std::to_string(s.handoverDropped) + " spectra not published (too many at once)");
  }
  if (!s.spoolError.empty()) add("spool: " + s.spoolError);
  return line;
}

bool Publisher::Flush(int timeoutMs, bool stopAtFailure) {
  // A fixed deadline, so being woken repeatedly by progress does not extend the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(statusMutex_);
  const int failedBefore = status_.failedAttempts;
  for (;;) {
    bool handoverEmpty;
    {
      std::lock_guard h(handoverMutex_);
      handoverEmpty = handover_.empty();
    }
    const auto c = spool_.Counts();
    if (handoverEmpty && c.results == 0 && c.spectra == 0) return true;
    if (stopAtFailure && status_.failedAttempts > failedBefore) return false;
    // A publisher that has already failed and has never connected gives up here at once, instead
    // of waiting for another attempt to raise the counter.
    if (stopAtFailure && status_.state == LinkState::Retrying && status_.connections == 0 &&
        status_.failedAttempts > 0) {
      return false;
    }
    if (statusChanged_.wait_until(lock, until) == std::cv_status::timeout) {
      const auto c2 = spool_.Counts();
      std::lock_guard h(handoverMutex_);
      return handover_.empty() && c2.results == 0 && c2.spectra == 0;
    }
  }
}

// A second call finds the thread joined and does nothing.
void Publisher::Stop(int graceMs) {
  if (!thread_.joinable()) return;
  // Stored before stop_, because Run computes its deadline from graceMs_ on the first pass that
  // sees stop_.
  graceMs_ = graceMs;
  stop_ = true;
  Wake();
  thread_.join();
  std::lock_guard lock(statusMutex_);
  status_.state = LinkState::Stopped;
  statusChanged_.notify_all();
}

// Called from within mosquitto_loop on the publishing thread, so the thread's own fields need no
// lock. A refusal is only noted: the client must not be destroyed inside its own callback, so Run
// tears it down after the loop call returns.
void Publisher::OnConnect(mosquitto*, void* self, int rc) {
  auto* p = static_cast<Publisher*>(self);
  if (rc != 0) {
    p->refused_ = true;
    p->refusal_ = ConnackError(rc);
    return;
  }
  p->connected_ = true;
  // Sending starts over from the front of the spool. Whatever was sent but not acknowledged on the
  // previous connection goes out again, so a subscriber can see the same message, with the same
  // seq, twice.
  p->cursor_ = 0;
  p->inflight_.clear();
  p->retryMs_ = p->options_.firstRetryMs;
  std::vector<InstrumentInfo> instruments;
  {
    std::lock_guard lock(p->statusMutex_);
    p->status_.state = LinkState::Connected;
    p->status_.error.clear();
    p->status_.failedAttempts = 0;
    ++p->status_.connections;
    instruments = p->instruments_;
    p->instrumentsChanged_ = false;
    p->statusChanged_.notify_all();
  }
  // The retained online status replaces the offline one that the broker may hold from the will or
  // an earlier stop.
  const std::string online =
      StatusJson(true, p->clientId_, std::chrono::system_clock::now(), instruments);
  int mid = 0;
  if (mosquitto_publish(p->mosq_, &mid, p->StatusTopic().c_str(), static_cast<int>(online.size()),
                        online.data(), 1, true) == MOSQ_ERR_SUCCESS) {
    p->statusMids_.insert(mid);
  }
}

// An existing refusal text is kept because it is more specific than a closed connection. An rc of
// 0 means that this side asked for the disconnect.
void Publisher::OnDisconnect(mosquitto*, void* self, int rc) {
  auto* p = static_cast<Publisher*>(self);
  if (rc != 0 && !p->refused_) {
    p->refused_ = true;
    p->refusal_ = p->connected_ ? "the broker closed the connection"
                                : "the broker closed the connection before accepting it";
  }
  p->connected_ = false;
}

// At QoS 1 this arrives with the broker's acknowledgement, and only then does the message leave
// the spool. Status messages have no spool entry, so they are filtered out first and are not
// counted as delivered.
void Publisher::OnPublish(mosquitto*, void* self, int mid) {
  auto* p = static_cast<Publisher*>(self);
  if (p->statusMids_.erase(mid)) return;
  const auto it = p->inflight_.find(mid);
  if (it == p->inflight_.end()) return;
  p->spool_.Done(it->second);
  p->inflight_.erase(it);
  {
    std::lock_guard lock(p->statusMutex_);
    ++p->status_.delivered;
  }
  p->Notify();
}

void Publisher::Connect() {
  connected_ = false;
  refused_ = false;
  refusal_.clear();
  inflight_.clear();
  statusMids_.clear();
  {
    std::lock_guard lock(statusMutex_);
    // Retrying is kept during a new attempt, so the status line goes on showing the last error
    // until a connection succeeds.
    if (status_.state != LinkState::Retrying) status_.state = LinkState::Connecting;
  }
  // A clean session: the broker remembers nothing about this client between connections, and
  // resending relies on the spool alone.
  mosq_ = mosquitto_new(clientId_.c_str(), true, this);
  if (!mosq_) {
    Teardown("the MQTT client could not be created");
    return;
  }
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // SendWaiting stops at options_.inflight, so with the default of 100 the library still accepts
  // status messages beside a full window.
  mosquitto_max_inflight_messages_set(mosq_, static_cast<unsigned>(options_.inflight + 4));
  mosquitto_connect_callback_set(mosq_, &Publisher::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &Publisher::OnDisconnect);
  mosquitto_publish_callback_set(mosq_, &Publisher::OnPublish);
  const auto& s = options_.settings;
  if (!s.username.empty() &&
      mosquitto_username_pw_set(mosq_, s.username.c_str(),
                                s.password.empty() ? nullptr : s.password.c_str()) !=
          MOSQ_ERR_SUCCESS) {
    Teardown("the user name or password cannot be used");
    return;
  }
  if (s.tls) {
    const int rc = s.caFile.empty() ? mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                    : mosquitto_tls_set(mosq_, s.caFile.c_str(), nullptr, nullptr,
                                                        nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      Teardown("the TLS settings cannot be used: " + LoopError(rc, errno));
      return;
    }
  }
  std::vector<InstrumentInfo> instruments;
  {
    std::lock_guard lock(statusMutex_);
    instruments = instruments_;
  }
  // The will travels in the CONNECT packet, so it has to be set before connecting. The broker
  // publishes it if the link drops without a proper disconnect; its time and instruments are those
  // of this attempt.
  const std::string offline =
      StatusJson(false, clientId_, std::chrono::system_clock::now(), instruments);
  mosquitto_will_set(mosq_, StatusTopic().c_str(), static_cast<int>(offline.size()), offline.data(),
                     1, true);
  attemptStartedMs_ = NowMs();
  errno = 0;
  // Success means only that the attempt has begun. The outcome arrives through OnConnect,
  // OnDisconnect, a loop error or the timeout in Run.
  const int rc =
      mosquitto_connect_async(mosq_, address_.host.c_str(), address_.port, options_.keepAliveS);
  if (rc != MOSQ_ERR_SUCCESS) Teardown(LoopError(rc, errno));
}

// Ends a failed attempt or a lost connection; it also copes with a client that was never created.
// Spooled messages are untouched.
void Publisher::Teardown(const std::string& error) {
  if (mosq_) {
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
  }
  connected_ = false;
  inflight_.clear();
  statusMids_.clear();
  // The current delay is used before it is doubled: by default the waits are 1000, 2000, 4000,
  // 8000, 16000 and then 30000 ms. OnConnect sets it back to the first.
  nextAttemptMs_ = NowMs() + retryMs_;
  std::lock_guard lock(statusMutex_);
  status_.state = LinkState::Retrying;
  status_.error = error;
  status_.retryInMs = retryMs_;
  ++status_.failedAttempts;
  retryMs_ = std::min(options_.maxRetryMs, retryMs_ * 2);
  statusChanged_.notify_all();
}

void Publisher::DrainSpectra() {
  std::deque<SpectrumJob> jobs;
  {
    std::lock_guard lock(handoverMutex_);
    // Swapping the queue out keeps the lock short, so OfferSpectrum is not held up while spectra
    // are turned into JSON and written to disk.
    jobs.swap(handover_);
  }
  for (auto& job : jobs) {
    try {
      spool_.Append(RecordKind::Spectrum, prefix_ + "/spectra/" + std::to_string(job.channel),
                    [&](std::uint64_t seq) { return SpectrumJson(seq, clientId_, job); });
    } catch (const std::exception& e) {
      std::lock_guard lock(statusMutex_);
      status_.spoolError = e.what();
    }
  }
  if (!jobs.empty()) Notify();
}

// Fills the window of unacknowledged messages. cursor_ moves past what was sent, while the spool
// keeps the entry until OnPublish. On other errors the cursor stays, so the same message is tried
// again on a later pass.
void Publisher::SendWaiting() {
  while (connected_ && static_cast<int>(inflight_.size()) < options_.inflight) {
    auto msg = spool_.Next(cursor_);
    if (!msg) return;
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, msg->topic.c_str(), static_cast<int>(msg->payload.size()),
                          msg->payload.data(), 1, false);
    if (rc != MOSQ_ERR_SUCCESS) {
      if (rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8 || rc == MOSQ_ERR_INVAL) {
        // Can never be sent: drop it instead of blocking everything behind it.
        spool_.Done(msg->seq);
        continue;
      }
      return;
    }
    inflight_[mid] = msg->seq;
    cursor_ = msg->seq;
  }
}

void Publisher::Run() {
  long long stopDeadline = -1;
  bool offlineSent = false;
  int offlineMid = -1;
  for (;;) {
    if (stop_ && stopDeadline < 0) stopDeadline = NowMs() + graceMs_.load();
    // Draining and syncing come before the stop check, so spectra handed over before Stop reach
    // the spool even when the loop ends in this pass.
    DrainSpectra();
    if (resultsUnsynced_.exchange(false)) spool_.Sync();
    if (stop_) {
      // Without a connection nobody can take the offline status, so the grace time is not waited
      // out.
      if (!mosq_ || !connected_ || NowMs() >= stopDeadline) break;
      if (!offlineSent) {
        std::vector<InstrumentInfo> instruments;
        {
          std::lock_guard lock(statusMutex_);
          instruments = instruments_;
        }
        // A proper disconnect makes the broker discard the will, so the offline status has to be
        // published explicitly. OnPublish removes its id from statusMids_, which ends the wait.
        const std::string offline =
            StatusJson(false, clientId_, std::chrono::system_clock::now(), instruments);
        mosquitto_publish(mosq_, &offlineMid, StatusTopic().c_str(),
                          static_cast<int>(offline.size()), offline.data(), 1, true);
        statusMids_.insert(offlineMid);
        offlineSent = true;
      } else if (!statusMids_.count(offlineMid)) {
        break;  // the broker has the offline status
      }
    }
    if (!mosq_) {
      if (stop_) break;
      const long long now = NowMs();
      // nextAttemptMs_ starts at 0, so the first pass connects without delay.
      if (now >= nextAttemptMs_) {
        Connect();
        continue;
      }
      {
        std::lock_guard lock(statusMutex_);
        status_.retryInMs = static_cast<int>(nextAttemptMs_ - now);
      }
      // Waits at most 250 ms so that the retry countdown in the status stays current. The eventfd
      // must be read afterwards, or poll would return immediately from then on.
      pollfd p{wakeFd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(nextAttemptMs_ - now, 250)));
      std::uint64_t v;
      (void)!::read(wakeFd_, &v, sizeof v);
      continue;
    }
    if (connected_) {
      bool changed = false;
      std::vector<InstrumentInfo> instruments;
      {
        std::lock_guard lock(statusMutex_);
        if (instrumentsChanged_) {
          changed = true;
          instrumentsChanged_ = false;
          instruments = instruments_;
        }
      }
      if (changed) {
        const std::string online =
            StatusJson(true, clientId_, std::chrono::system_clock::now(), instruments);
        int mid = 0;
        if (mosquitto_publish(mosq_, &mid, StatusTopic().c_str(), static_cast<int>(online.size()),
                              online.data(), 1, true) == MOSQ_ERR_SUCCESS) {
          statusMids_.insert(mid);
        }
      }
      // Once stopping, no more spooled messages go out; they wait for the next run.
      if (!stop_) SendWaiting();
    } else if (NowMs() - attemptStartedMs_ > options_.connectTimeoutMs) {
      Teardown("no answer from the broker");
      continue;
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {mosquitto_socket(mosq_), POLLIN, 0}};
    // Write readiness is asked for only when the library has data pending; a socket is nearly
    // always writable, and poll would otherwise spin.
    if (mosquitto_want_write(mosq_)) fds[1].events |= POLLOUT;
    const int nfds = fds[1].fd >= 0 ? 2 : 1;
    ::poll(fds, nfds, 100);
    if (fds[0].revents & POLLIN) {
      std::uint64_t v;
      (void)!::read(wakeFd_, &v, sizeof v);
    }
    errno = 0;
    // The poll above did the waiting, so this call must not block. Running it at least about every
    // 100 ms also lets the library send its keep-alive pings.
    const int rc = mosquitto_loop(mosq_, 0, 1);
    const int err = errno;
    // Checked before rc, because the text noted by a callback says more than the loop's error
    // code.
    if (refused_) {
      Teardown(refusal_);
      continue;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
      Teardown(LoopError(rc, err));
      continue;
    }
  }
  if (mosq_) {
    if (connected_) {
      mosquitto_disconnect(mosq_);
      // Gives the library a chance to write out the disconnect packet before the client is
      // destroyed.
      mosquitto_loop(mosq_, 0, 1);
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
  }
  spool_.Sync();
}

}  // namespace veridan::publish
