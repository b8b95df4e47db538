// The simulated FERN-Line instrument.
#include "fernline_instrument.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "port_digitizer.h"
#include "raw_pty.h"
#include "simulator.h"

namespace veridan::sim {

// Plays a serial spectrometer on the master end of a pseudo-terminal whose slave path a client
// opens. One thread polls for bytes, gathers them in pending_, cuts them at carriage returns and
// answers each command before it takes the next. An exposure is just a deadline: M sets it, D
// compares it with the clock, and G sends a rendered frame. The command log is shared with callers
// under mutex_, and the numbers they read are atomics.
FernLineInstrument::FernLineInstrument(std::string fault) : fault_(std::move(fault)) {
  const RawPty pty = OpenRawPty("FERN-Line instrument");
  master_ = pty.master;
  slave_ = pty.slave;
  path_ = pty.path;
  if (master_ < 0) return;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

FernLineInstrument::~FernLineInstrument() {
  running_ = false;
  // Join before closing, because Run still polls and reads master_; the 20 ms poll limit lets an
  // idle thread notice running_.
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

std::vector<std::string> FernLineInstrument::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void FernLineInstrument::Run() {
  std::array<char, 256> buf{};
  while (running_ && master_ >= 0) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n <= 0) continue;
    pending_.append(buf.data(), static_cast<std::size_t>(n));
    std::size_t cr;
    // One read may hold several commands or part of one: "I50\rM\r" gives I50, then M, and an
    // unfinished tail waits for the next read.
    while ((cr = pending_.find('\r')) != std::string::npos) {
      const std::string command = pending_.substr(0, cr);
      pending_.erase(0, cr + 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(command);
      }
      Answer(command);
      if (master_ < 0) return;
    }
    if (pending_.size() > 1024) pending_.clear();
  }
}

void FernLineInstrument::SendText(const std::string& text) {
  if (master_ < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void FernLineInstrument::Answer(const std::string& command) {
  if (fault_ == "no-answer" || command.empty()) return;
  const char letter = command[0];
  const bool garbled = fault_ == "garbled";
  switch (letter) {
    case 'T':
      SendText(garbled ? "?x#\r" : std::to_string(kFernPixels) + " 16 1 \r");
      break;
    case 'I':
      // atoi yields 0 for missing digits, so both "I" and "I0" become 1 ms, while the echo repeats
      // the text as received.
      integrationMs_ = std::max(1, std::atoi(command.c_str() + 1));
      SendText(command + "\r");
      break;
    case 'M':
      exposing_ = true;
      readyAtMs_ = NowMs() + integrationMs_;
      SendText(garbled ? "N\r" : "M\r");
      break;
    case 'D':
      SendText(exposing_ && NowMs() >= readyAtMs_ ? "DONE\r" : "BUSY\r");
      break;
    case 'G':
      exposing_ = false;
      SendFrame();
      break;
    default:
      SendText(command + "\r");
      break;
  }
}

void FernLineInstrument::SendFrame() {
  std::array<std::uint16_t, kFernPixels> words{};
  RenderSceneFrame(InstrumentOptics(1), integrationMs_, frames_++, words.data(),
                   PortDummyWords(5, 4));
  std::string bytes(2 * kFernPixels, '\0');
  for (int k = 0; k < kFernPixels; ++k) {
    // High byte first: the word 0x1234 goes out as 0x12, 0x34.
    bytes[2 * k] = static_cast<char>(words[k] >> 8);
    bytes[2 * k + 1] = static_cast<char>(words[k] & 0xFF);
  }
  if (fault_ == "short-frame") bytes.resize(bytes.size() - 512);
  if (fault_ == "link-drop") {
    // Half a frame, then the cable is gone.
    SendText(bytes.substr(0, bytes.size() / 2));
    ::close(master_);
    // Tells Run to leave and keeps the destructor from closing the descriptor a second time.
    master_ = -1;
    return;
  }
  SendText(bytes);
}

}  // namespace veridan::sim
