// A simulated FERN-Line spectrometer on a pseudo-terminal: it answers the ASCII commands and
// sends frames of the current scene as big-endian words, from a thread of its own, so the
// library's tty backend meets real time-outs and partial reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veridan::sim {

inline constexpr int kFernPixels = 2048;

class FernLineInstrument {
 public:
  // Opens the pseudo-terminal; `fault` as InstrumentFault() names them.
  explicit FernLineInstrument(std::string fault = {});
  ~FernLineInstrument();
  FernLineInstrument(const FernLineInstrument&) = delete;
  FernLineInstrument& operator=(const FernLineInstrument&) = delete;

  // The device node a client opens; empty when no pseudo-terminal could be made.
  const std::string& Path() const { return path_; }
  // Commands received, each without its carriage return.
  std::vector<std::string> Commands() const;
  int IntegrationMs() const { return integrationMs_; }
  std::uint64_t FramesSent() const { return frames_; }

 private:
  void Run();
  void Answer(const std::string& command);
  void SendText(const std::string& text);
  void SendFrame();

  std::string fault_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;  // held open so the terminal does not hang up between clients
  std::atomic<bool> running_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::string pending_;
  std::atomic<int> integrationMs_{100};
  bool exposing_ = false;
  double readyAtMs_ = 0.0;
  std::atomic<std::uint64_t> frames_{0};
};

}  // namespace veridan::sim
