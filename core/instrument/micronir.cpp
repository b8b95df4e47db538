// The MicroNIR link: port choice, termios port, set-up sequence and measurement exchange.
#include "core/instrument/micronir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "common/ini_file.h"
#include "core/instrument/settings.h"

namespace veridan::instrument {

// Finds and opens the instrument's serial port, takes it through set-up and fetches spectra by
// text commands. Pump is the one place where received bytes reach the parser; it copies the parsed
// values into the shared MicroNir state and answers a "ready" with the transfer request. SetupStep
// and Exchange are called repeatedly, each pumping first and then acting on that state. Requested
// and DataReady carry a transfer from Pump to Exchange, which clears them.
bool PosixSerialLink::Open(const std::string& port) {
  Close();
  // O_NONBLOCK lets Receive return at once when nothing has arrived; Send has to poll for room
  // because of it.
  fd_ = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios t{};
  if (::tcgetattr(fd_, &t) == 0) {
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIC, &lines);  // a pseudo-terminal has no modem lines: ignored there
  return true;
}

void PosixSerialLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Continues after partial writes and waits up to a second each time the port is full. On a timeout
// or another error the rest of the text is dropped without a report.
void PosixSerialLink::Send(std::string_view text) {
  while (fd_ >= 0 && !text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) return;
  }
}

std::string PosixSerialLink::Receive(std::size_t maxBytes) {
  std::string out;
  char buf[4096];
  while (fd_ >= 0 && out.size() < maxBytes) {
    const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, maxBytes - out.size()));
    // Covers end of file, errors and "nothing waiting" alike; what was read so far is still
    // returned.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// A configured port name wins over everything. Next come the configured IDs, where a Pid of 0
// accepts any product of that vendor; with neither ID set, the first ttyACM port is taken. The
// order is textual, so ttyACM10 comes before ttyACM2. An empty result makes MicroNirLink::Open
// return false.
std::string ChooseMicroNirPort(const std::filesystem::path& installDir,
                               std::vector<SerialPortCandidate> candidates) {
  const common::IniFile ini(installDir / kSettingsFileName);
  const std::string named = ini.ReadString("MicroNIR", "Port", "");
  if (!named.empty()) return named;
  const int vid = ini.ReadInteger("MicroNIR", "Vid", 0);
  const int pid = ini.ReadInteger("MicroNIR", "Pid", 0);
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& c : candidates) {
    const bool match = (vid != 0 || pid != 0)
                           ? (c.vendorId == vid && (pid == 0 || c.productId == pid))
                           : c.name.rfind("ttyACM", 0) == 0;
    if (match) return c.path.empty() ? "/dev/" + c.name : c.path;
  }
  return {};
}

std::vector<SerialPortCandidate> SystemSerialPorts() {
  namespace fs = std::filesystem;
  std::vector<SerialPortCandidate> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyACM", 0) != 0 && name.rfind("ttyUSB", 0) != 0) continue;
    SerialPortCandidate c{name, "/dev/" + name, 0, 0};
    // A CDC-ACM tty's device is the USB interface; the USB device with the IDs is its parent.
    const fs::path usb = fs::canonical(entry.path() / "device", ec).parent_path();
    auto hex = [&](const char* file) {
      std::ifstream in(usb / file);
      int v = 0;
      in >> std::hex >> v;
      return v;
    };
    // If the device path cannot be resolved, the port is still listed with both IDs 0, so it can
    // be matched by name.
    if (!ec) {
      c.vendorId = hex("idVendor");
      c.productId = hex("idProduct");
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool MicroNirLink::Open(const std::string& portName) {
  auto& m = ctx_.state.MicroNir;
  // A fresh parser, so half a line or spectrum from an earlier connection cannot mix with the new
  // one.
  parser_ = MicroNirParser{};
  inSetup_ = false;
  m.Found = !portName.empty() && port_.Open(portName);
  return m.Found;
}

void MicroNirLink::Close() {
  port_.Close();
  ctx_.state.MicroNir.Found = false;
}

void MicroNirLink::Pump() {
  auto& st = ctx_.state;
  auto& m = st.MicroNir;
  if (!m.Found) return;
  const std::string bytes = port_.Receive(kMicroNirPumpBytes);
  const auto now = ctx_.clock.MonotonicMs();
  if (!bytes.empty()) {
    parser_.Feed(bytes);
    lastByteMs_ = now;
  } else if (now - lastByteMs_ >= kMicroNirQuietMs) {
    parser_.FlushPartialLine();
  }
  const auto& v = parser_.values;
  m.McuSeen = v.McuSeen;
  m.Bang = v.Bang;
  m.MinWl = v.MinWl;
  m.MaxWl = v.MaxWl;
  m.Pixels = v.Pixels;
  for (int n = parser_.TakeReady(); n > 0; --n) {
    // One transfer at a time: a second "ready" while one is under way asks for nothing more.
    if (m.Requested || m.Pixels <= 0) continue;
    Send("Xm0," + std::to_string(m.Pixels) + "\r");
    m.Requested = true;
    requestedAtMs_ = ctx_.clock.MonotonicMs();
    parser_.ExpectSpectrum(m.Pixels);
  }
  if (parser_.TakeSpectrum()) {
    const int pixels = parser_.SpectrumPixels();
    // Clears the pixels past the received ones, so nothing of a longer earlier spectrum remains.
    for (int i = 0; i < kSpectrumLength; ++i) {
      st.RawSpectrum[static_cast<std::size_t>(i)] =
          i < pixels ? parser_.Spectrum()[static_cast<std::size_t>(i)] : 0.0f;
    }
    m.DataReady = true;
  }
}

void MicroNirLink::WaitPumping(int ms) {
  ctx_.clock.Wait(ms);
  Pump();
}

void MicroNirLink::SetupStep() {
  auto& st = ctx_.state;
  auto& m = st.MicroNir;
  Pump();
  // The waits below pump but do not restart the sequence: inSetup_ makes a SetupStep entered
  // during one skip this block.
  if (st.MiniNIR && m.Found && m.ConnectPending && !inSetup_) {
    inSetup_ = true;
    if (m.FirstInit) {
      st.ScanBusy = true;
      Send("!\n");
      WaitPumping(2000);
      if (m.Bang && m.McuSeen) {
        Send("MODE2\n");
        WaitPumping(1000);
      }
      Send("h3\r");
      m.FirstInit = false;
    } else if (m.MinWl > 1000) {
      Send("h4\r");
    }
    // Until a pixel count has arrived, ConnectPending stays set and a later call tries again;
    // after a first start ScanBusy stays set as well.
    if (m.Pixels > 0) {
      // Copied because each WaitPumping may change both values while the table is being sent. With
      // minWl 900, pixel 0 sends "W0,900" and pixel 10 sends "W10,910".
      const int pixels = m.Pixels, minWl = m.MinWl;
      for (int n = 0; n < pixels; ++n) {
        Send("W" + std::to_string(n) + "," + std::to_string(n + minWl) + "\r");
        WaitPumping(kMicroNirTablePauseMs);
      }
      Send("V33\r");
      m.ConnectPending = false;
      st.ScanBusy = false;
    }
    inSetup_ = false;
  }
  if (!m.ConnectPending && m.WindowVisible) PrepareDisplay();
}

void MicroNirLink::PrepareDisplay() {
  auto& st = ctx_.state;
  auto& m = st.MicroNir;
  // Cleared so that later SetupStep calls do not reset the cursor, zoom and coefficients again.
  m.WindowVisible = false;
  st.CursorPixel = 256;
  st.ZoomEnd = m.Pixels;
  st.ZoomWidth = m.Pixels;
  st.InGaAsNumPix = m.Pixels;
  st.InGaAsChannel = st.CurrentChannel;
  const state::WavelengthCoefficients k{1.0, 2.5e-7, static_cast<double>(m.MinWl), 0.0};
  auto& wl = st.Wavelength;
  wl.Coefficients[1] = k;
  wl.Channel1Backup = k;
  wl.Coefficients[0] = k;
  wl.CoefficientsChanged[1] = true;
  wl.CoefficientsChanged[0] = true;
  ctx_.Repaint();
}

// Returns true once per spectrum, which is then in RawSpectrum. Without a transfer under way it
// sends XM and returns false; a later call finds the request made by Pump and waits for its data.
bool MicroNirLink::Exchange() {
  auto& m = ctx_.state.MicroNir;
  Pump();
  if (!m.Requested) {
    if (m.Found) Send("XM\r");
    return false;
  }
  if (!m.DataReady) {
    // A message that stopped part-way (or never started) is given up and asked for anew.
    if (ctx_.clock.MonotonicMs() - requestedAtMs_ > kMicroNirMessageTimeoutMs) {
      parser_.AbandonSpectrum();
      m.Requested = false;
    }
    return false;
  }
  m.Requested = false;
  m.DataReady = false;
  return true;
}

}  // namespace veridan::instrument
