// The MicroNIR on its USB serial port: finding the port, the set-up sequence and the
// measurement exchange the scan cycle runs on its ticks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument/micronir_protocol.h"
#include "core/state/context.h"

namespace veridan::instrument {

// The serial port, opened with the instrument's line settings (115200 baud, 8 data bits, no
// parity, 1 stop bit, no flow control, DTR and RTS off). QSerialPort in the GUI, termios in
// the command-line tool and the tests.
class SerialLink {
 public:
  virtual ~SerialLink() = default;
  virtual bool Open(const std::string& port) = 0;
  virtual void Close() = 0;
  // Writes the text as it is; gives up (dropping the rest) when the port does not take it
  // within a second.
  virtual void Send(std::string_view text) = 0;
  // What has arrived, at most `maxBytes`; never waits.
  virtual std::string Receive(std::size_t maxBytes) = 0;
};

// termios form of the port.
class PosixSerialLink : public SerialLink {
 public:
  ~PosixSerialLink() override { Close(); }
  bool Open(const std::string& port) override;
  void Close() override;
  void Send(std::string_view text) override;
  std::string Receive(std::size_t maxBytes) override;

 private:
  int fd_ = -1;
};

// How the instrument's port is chosen when no simulator stands in: `[MicroNIR] Port` in
// kv.ini names it outright; otherwise the first of `candidates` (the system's serial ports,
// each with its USB identifiers, 0 when not USB) whose vendor/product is `[MicroNIR] Vid`/`Pid`
// when those are set, else the first USB CDC-ACM port (a name starting "ttyACM"), in name
// order. Empty: none.
struct SerialPortCandidate {
  std::string name;  // e.g. "ttyACM0"
  std::string path;  // e.g. "/dev/ttyACM0"
  int vendorId = 0, productId = 0;
};
std::string ChooseMicroNirPort(const std::filesystem::path& installDir,
                               std::vector<SerialPortCandidate> candidates);
// The USB serial ports the kernel lists (/sys/class/tty: ttyACM*, ttyUSB*) with their USB
// identifiers, for programs without Qt's port list.
std::vector<SerialPortCandidate> SystemSerialPorts();

// Milliseconds between wavelength-table commands, and how long a started spectrum message
// may take before it is given up and asked for again.
inline constexpr int kMicroNirTablePauseMs = 2;
inline constexpr int kMicroNirMessageTimeoutMs = 3000;
// A line without its end counts as whole once the port has been quiet this long.
inline constexpr int kMicroNirQuietMs = 100;
// Most bytes read per pump: a babbling instrument cannot hold the UI thread.
inline constexpr std::size_t kMicroNirPumpBytes = 64 * 1024;

class MicroNirLink {
 public:
  MicroNirLink(state::Context& ctx, SerialLink& port) : ctx_(ctx), port_(port) {}

  // Opens the chosen port (empty: none was found); sets and returns Found.
  bool Open(const std::string& portName);
  // Open with the port `findPort` names (start-up).
  bool Start() { return Open(findPort ? findPort() : std::string()); }
  std::function<std::string()> findPort;
  void Close();

  // Reads what arrived and applies it (answering "ready" with the transfer request).
  void Pump();
  // The tick's set-up step: the set-up sequence while pending, then the display set-up once.
  void SetupStep();
  // The tick's measurement exchange: true when a new spectrum is in RawSpectrum.
  bool Exchange();

  const MicroNirParser& Parser() const { return parser_; }

 private:
  void Send(const std::string& text) { port_.Send(text); }
  void WaitPumping(int ms);
  void PrepareDisplay();

  state::Context& ctx_;
  SerialLink& port_;
  MicroNirParser parser_;
  bool inSetup_ = false;  // waits inside the sequence let ticks through
  std::int64_t requestedAtMs_ = 0;
  std::int64_t lastByteMs_ = 0;
};

}  // namespace veridan::instrument
