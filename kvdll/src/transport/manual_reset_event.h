// A manual-reset event with a timed wait, the hand-over signal between reader and poller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace veridan::kvdll {

class ManualResetEvent {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(m_);
      signalled_ = true;
    }
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_);
    signalled_ = false;
  }
  // True when the event is (or becomes) signalled within `timeout`.
  bool WaitFor(std::chrono::microseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [this] { return signalled_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace veridan::kvdll
