// The simulated MicroNIR.
#include "micronir_instrument.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "raw_pty.h"

namespace veridan::sim {

namespace {

// Plays a near-infrared spectrometer on the master side of a pseudo-terminal. The constructor
// opens the terminal and starts one thread, on which Run collects bytes, cuts them into commands
// and passes each to Answer, which replies through SendText. A measurement is merely noted as a
// due time, and Run sends the ready line once the clock reaches it. Other threads see atomic
// counters and the command list under its mutex; pending_ and readyAtMs_ belong to the thread
// alone.
double SteadyMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr double kMeasureMs = 30;  // from "XM" to "ready"

}  // namespace

// At 1250 nm the dip is negligible and the result is 20000; at 1450 nm the band is about 0.721 and
// the dip leaves 0.6, giving about 8657.
float MicroNirSignal(double nm) {
  const double band = std::exp(-std::pow((nm - 1250.0) / 350.0, 2));
  const double water = 1.0 - 0.4 * std::exp(-std::pow((nm - 1450.0) / 30.0, 2));
  return static_cast<float>(20000.0 * band * water);
}

MicroNirInstrument::MicroNirInstrument(std::string fault) : fault_(std::move(fault)) {
  const RawPty pty = OpenRawPty("MicroNIR");
  master_ = pty.master;
  slave_ = pty.slave;
  path_ = pty.path;
  if (master_ < 0) return;
  // Writes never block the thread: a client that stops reading must not hold it.
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Must be set before the thread starts, or Run could find it false and leave at once.
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

MicroNirInstrument::~MicroNirInstrument() {
  // The order matters: the thread uses the descriptors until it is joined, so they are closed
  // last.
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

std::vector<std::string> MicroNirInstrument::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void MicroNirInstrument::Run() {
  std::array<char, 4096> buf{};
  while (running_ && master_ >= 0) {
    if (readyAtMs_ >= 0 && SteadyMs() >= readyAtMs_) {
      // -1 means no measurement is pending; resetting it sends the line once and lets the next
      // "XM" start.
      readyAtMs_ = -1;
      SendText(fault_ == "garbled" ? "r#@dy?\r\n" : "ready\r\n");
    }
    if (babbling_) SendText(std::string(512, 'x'));
    pollfd p{master_, POLLIN, 0};
    // The 5 ms limit keeps the loop returning to the due time and to running_ while the client is
    // silent.
    if (::poll(&p, 1, 5) <= 0) continue;
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n <= 0) continue;
    pending_.append(buf.data(), static_cast<std::size_t>(n));
    std::size_t end;
    // Either character ends a command, so "h3\r\n" gives "h3" and then an empty piece, which is
    // skipped.
    while ((end = pending_.find_first_of("\r\n")) != std::string::npos) {
      const std::string command = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (command.empty()) continue;
      Answer(command);
    }
    // Text that never gets a line end must not grow without bound.
    if (pending_.size() > 1024) pending_.clear();
  }
}

void MicroNirInstrument::SendText(const std::string& text) {
  std::size_t done = 0;
  // Writes may be partial or find the terminal full. Testing running_ on each pass lets the
  // destructor finish even if the client never reads.
  while (running_ && master_ >= 0 && done < text.size()) {
    const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    pollfd p{master_, POLLOUT, 0};
    ::poll(&p, 1, 20);
    if (babbling_) return;  // babble is best effort: drop what the client does not read
  }
}

void MicroNirInstrument::Answer(const std::string& command) {
  if (command[0] == 'W') {
    // "W<n>,<wavelength>": the table must run from the minimum one nm per entry.
    const int n = std::atoi(command.c_str() + 1);
    const auto comma = command.find(',');
    const int wl = comma == std::string::npos ? -1 : std::atoi(command.c_str() + comma + 1);
    // Entry 5 must arrive sixth and carry 913; a missing comma gives -1 and counts as an error.
    if (wl != kMicroNirMinWl + n || n != tableEntries_) ++tableErrors_;
    ++tableEntries_;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command);
  }
  // The command is recorded first, so a silent instrument still shows what it was sent.
  if (fault_ == "no-answer") return;
  const bool garbled = fault_ == "garbled";
  if (command == "!") {
    SendText(garbled ? "M#U ~~\r\n" : "MCU SIM-NIR 1.0 !\r\n");
  } else if (command == "h3" || command == "h4") {
    if (garbled) {
      SendText("m1nWl; 09o8\r\nmaxWl: x\r\n");
    } else {
      SendText("minWl: " + std::to_string(kMicroNirMinWl) +
               "\r\nmaxWl: " + std::to_string(kMicroNirMaxWl) + "\r\n");
    }
  } else if (command == "XM") {
    if (fault_ == "babble") {
      babbling_ = true;
    } else if (readyAtMs_ < 0) {
      readyAtMs_ = SteadyMs() + kMeasureMs;
      SendText("average 1\r\n");
    }
  } else if (command.rfind("Xm0,", 0) == 0) {
    // The clamp bounds the allocation; "Xm0,769" covers the whole range in 3076 bytes.
    const int pixels = std::clamp(std::atoi(command.c_str() + 4), 0, 4096);
    std::string bytes(static_cast<std::size_t>(pixels) * 4, '\0');
    for (int i = 0; i < pixels; ++i) {
      const float v = MicroNirSignal(kMicroNirMinWl + i);
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      for (int b = 0; b < 4; ++b) {
        // Shifting sends the low byte first on any host: 1.0f goes out as 00 00 80 3F.
        bytes[static_cast<std::size_t>(4 * i + b)] = static_cast<char>((bits >> (8 * b)) & 0xFF);
      }
    }
    if (garbled) {
      for (auto& c : bytes) c = static_cast<char>(c ^ 0x5A);
    }
    if (fault_ == "short-frame") bytes.resize(bytes.size() / 2);
    SendText(bytes);
    ++spectra_;
  }
}

std::unique_ptr<MicroNirInstrument> StartMicroNirSimulator(const std::string& settingsScene,
                                                           const std::string& settingsFault) {
  // An empty variable counts as unset. Its value merely selects the simulator here; the scene it
  // names is not used.
  const char* scene = std::getenv("KVD_SIM");
  if (!(scene && *scene) && settingsScene.empty()) return nullptr;
  const char* fault = std::getenv("KVD_SIM_FAULT");
  return std::make_unique<MicroNirInstrument>(fault && *fault ? fault : settingsFault);
}

}  // namespace veridan::sim
