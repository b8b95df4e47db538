// A real mosquitto broker for tests: started on a free loopback port with a generated
// configuration, stopped (and restarted on the same port) by the test. Also a small
// subscriber over libmosquitto that collects what arrives.
#pragma once

#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veridan::testing {

// Runs a mosquitto child process and a libmosquitto client, so tests can follow messages through a
// real broker and across its restart. The broker's constructor picks a port and writes the
// configuration; the broker itself runs only after Start, which forks it and waits until
// PortAccepts succeeds. Stop keeps the port and directory, so a later Start serves the same
// address from the same stored state. The subscriber's callbacks run on libmosquitto's network
// thread and hand messages to the test through one mutex and condition variable.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick an unused port, which getsockname reads back; the socket is closed
  // before returning because the broker has to bind that port itself.
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Probes with a bare TCP connect and no MQTT traffic; on loopback a port without a listener
// refuses at once.
inline bool PortAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Checks the same absolute path that Start executes.
inline bool MosquittoAvailable() {
  return std::filesystem::exists("/usr/sbin/mosquitto");
}

class MosquittoBroker {
 public:
  // `user`/`password` non-empty: anonymous clients are refused and only that login accepted.
  explicit MosquittoBroker(std::filesystem::path dir, std::string user = {},
                           std::string password = {})
      : dir_(std::move(dir)), port_(FreeLoopbackPort()) {
    std::filesystem::create_directories(dir_);
    // The stream closes when the constructor returns, so the file is complete before Start can
    // launch the broker.
    std::ofstream conf(dir_ / "mosquitto.conf");
    // Persistence keeps sessions and their queued messages on disk, which lets a lasting
    // subscriber catch up after a Stop and Start.
    conf << "listener " << port_ << " 127.0.0.1\n"
         << "persistence true\n"
         << "persistence_location " << (dir_ / "").string() << "\n"
         << "log_dest file " << (dir_ / "broker.log").string() << "\n"
         << "max_queued_messages 100000\n";
    // Run as root, the broker would switch to its own user and could not write here.
    if (::getuid() == 0) conf << "user root\n";
    if (user.empty()) {
      conf << "allow_anonymous true\n";
    } else {
      // The broker expects hashed passwords, so mosquitto_passwd makes the file: -b takes the
      // password from the command line, -c creates the file afresh.
      const auto pw = dir_ / "passwords";
      const std::string cmd = "mosquitto_passwd -b -c '" + pw.string() + "' '" + user + "' '" +
                              password + "' >/dev/null 2>&1";
      (void)!std::system(cmd.c_str());
      conf << "allow_anonymous false\npassword_file " << pw.string() << "\n";
    }
  }
  ~MosquittoBroker() { Stop(); }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  bool Start() {
    if (pid_ > 0) return true;
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string conf = (dir_ / "mosquitto.conf").string();
      ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Allows about 5 s (500 tries, 10 ms apart). On failure pid_ stays set, so Stop or the
    // destructor still ends the child.
    for (int i = 0; i < 500; ++i) {
      if (PortAccepts(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Stop() {
    // Also protects the kill below: with pid_ at -1 it would signal every process this user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // waitpid blocks until the broker has exited, so its port is released and its state saved
    // before another Start.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path dir_;
  int port_;
  pid_t pid_ = -1;
};

struct ReceivedMessage {
  std::string topic, payload;
  bool retained = false;
};

// Subscribes to `filter` at QoS 1 and keeps every message that arrives.
class Subscriber {
 public:
  // A named, lasting session, so messages published while it reconnects after a broker
  // restart are kept for it.
  Subscriber(int port, std::string filter, const std::string& id = "test-subscriber")
      : filter_(std::move(filter)) {
    mosquitto_lib_init();
    // false asks for a lasting session, which the broker ties to the id: two live subscribers
    // sharing an id would disconnect each other. `this` comes back to the callbacks as self.
    m_ = mosquitto_new(id.c_str(), false, this);
    mosquitto_reconnect_delay_set(m_, 1, 1, false);
    // Subscribing here rather than after mosquitto_connect renews the subscription on every
    // reconnect.
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
      auto* s = static_cast<Subscriber*>(self);
      if (rc == 0) mosquitto_subscribe(m, nullptr, s->filter_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard lock(s->mutex_);
      s->subscribed_ = true;
      s->cv_.notify_all();
    });
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard lock(s->mutex_);
      // Topic and payload are copied because libmosquitto frees the message after the callback.
      s->messages_.push_back({msg->topic,
                              std::string(static_cast<const char*>(msg->payload),
                                          static_cast<std::size_t>(msg->payloadlen)),
                              msg->retain});
      s->cv_.notify_all();
    });
    mosquitto_connect(m_, "127.0.0.1", port, 30);
    // Started last, so the callbacks are in place before the network thread can deliver anything.
    mosquitto_loop_start(m_);
  }
  ~Subscriber() {
    // Disconnecting lets the loop end; stopping it joins the thread, so no callback can touch the
    // members once they are destroyed.
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, true);
    mosquitto_destroy(m_);
  }
  // subscribed_ is never reset, so after a broker restart this returns true at once and does not
  // show that the client is back.
  bool WaitSubscribed(int ms = 5000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return subscribed_; });
  }
  // Waits until `done(messages)` holds or `ms` passed; returns what arrived.
  std::vector<ReceivedMessage> WaitFor(
      const std::function<bool(const std::vector<ReceivedMessage>&)>& done, int ms = 10000) {
    std::unique_lock lock(mutex_);
    // `done` runs with mutex_ held, so it must not call Messages or WaitFor on this subscriber. A
    // timeout is not reported: the caller has to check the returned messages.
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(messages_); });
    return messages_;
  }
  std::vector<ReceivedMessage> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::string filter_;
  mosquitto* m_ = nullptr;
  // Guards subscribed_ and messages_; filter_ needs no lock because it is set before the network
  // thread starts.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool subscribed_ = false;
  // Grows for the subscriber's whole life, so `done` sees earlier messages too.
  std::vector<ReceivedMessage> messages_;
};

}  // namespace veridan::testing
