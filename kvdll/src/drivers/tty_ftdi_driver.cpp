// termios form of the FTDI interface.
#include "tty_ftdi_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace veridan::kvdll {

namespace {
// Never negative, because poll takes a negative time-out as waiting forever; 0 makes it a single
// check.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
}  // namespace

int TtyFtdiDriver::DeviceCount(int& count) {
  // Tests existence only; missing permission shows up in OpenBySerial.
  count = ::access(path_.c_str(), F_OK) == 0 ? 1 : 0;
  if (count == 0) {
    advice_ = "FERN-Line serial device " + path_ +
              " not found.\rPlug the instrument in, or correct [FERNLine] Device in kv.ini.";
  }
  return kFtOk;
}

int TtyFtdiDriver::SerialNumber(int index, std::string& serial) {
  if (index != 0) return kFtDeviceNotFound;
  // OpenBySerial compares against the same 15-character cut, so a serial listed here can be passed
  // back unchanged. Change both together.
  serial = serial_.substr(0, 15);
  return kFtOk;
}

int TtyFtdiDriver::Description(int index, std::string& description) {
  if (index != 0) return kFtDeviceNotFound;
  description = path_.substr(0, 63);
  return kFtOk;
}

int TtyFtdiDriver::OpenBySerial(const std::string& serial) {
  if (serial != serial_.substr(0, 15)) return kFtDeviceNotFound;
  // Reopening drops the old descriptor and its queued bytes. A serial that does not match has
  // returned already and leaves an open device alone.
  Close();
  // O_NONBLOCK is what lets Drain stop at EAGAIN; with a blocking descriptor it would hang once
  // the line fell silent.
  fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == EACCES || errno == EPERM) {
      advice_ = "No permission to open " + path_ +
                ".\rAdd your user to the dialout group (sudo usermod -aG dialout $USER),\r"
                "then log out and in again.";
      return kFtDeviceNotOpened;
    }
    advice_ = "Cannot open " + path_ + ".";
    return kFtDeviceNotFound;
  }
  termios t{};
  // Raw mode keeps the terminal layer from echoing or translating binary data. If the attributes
  // cannot be read, the open still succeeds with the line settings as they are.
  if (::tcgetattr(fd_, &t) == 0) {
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  advice_.clear();
  return kFtOk;
}

int TtyFtdiDriver::Close() {
  if (fd_ < 0) return kFtInvalidHandle;
  ::close(fd_);
  fd_ = -1;
  queue_.clear();
  return kFtOk;
}

int TtyFtdiDriver::PurgeReceive() {
  if (fd_ < 0) return kFtInvalidHandle;
  // Received bytes wait in two places, queue_ and the kernel's buffer, and both must be emptied or
  // old data would precede the next reply.
  queue_.clear();
  ::tcflush(fd_, TCIFLUSH);
  return kFtOk;
}

int TtyFtdiDriver::PurgeTransmit() {
  if (fd_ < 0) return kFtInvalidHandle;
  ::tcflush(fd_, TCOFLUSH);
  return kFtOk;
}

int TtyFtdiDriver::SetTimeouts(int readMs, int writeMs) {
  if (fd_ < 0) return kFtInvalidHandle;
  readMs_ = readMs;
  writeMs_ = writeMs;
  return kFtOk;
}

int TtyFtdiDriver::Write(const std::uint8_t* data, int length, int& written) {
  written = 0;
  if (fd_ < 0) return kFtInvalidHandle;
  // One deadline covers the whole transfer, however many partial writes it takes. Running out of
  // time still returns kFtOk, so callers must compare written with length.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeMs_);
  while (written < length) {
    const ssize_t n = ::write(fd_, data + written, static_cast<std::size_t>(length - written));
    if (n > 0) {
      written += static_cast<int>(n);
      continue;
    }
    // A full output buffer or an interrupted call leads to the wait below; other errors end the
    // transfer.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return kFtIoError;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, RemainingMs(deadline)) <= 0) break;
  }
  return kFtOk;
}

int TtyFtdiDriver::Drain() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      // More than any reply or frame: a babbling line keeps only its newest bytes.
      if (queue_.size() + static_cast<std::size_t>(n) > (1u << 20)) queue_.clear();
      queue_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return kFtIoError;
    return kFtOk;
  }
}

int TtyFtdiDriver::QueueStatus(int& bytes) {
  bytes = 0;
  if (fd_ < 0) return kFtInvalidHandle;
  const int status = Drain();
  bytes = static_cast<int>(queue_.size());
  return status;
}

int TtyFtdiDriver::Read(std::uint8_t* data, int length, int& got) {
  got = 0;
  if (fd_ < 0) return kFtInvalidHandle;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readMs_);
  // Draining comes before the wait, so bytes already received are returned even with a time-out of
  // 0.
  for (;;) {
    const int status = Drain();
    if (static_cast<int>(queue_.size()) >= length || status != kFtOk) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, RemainingMs(deadline)) <= 0) break;
  }
  // After a time-out this may be fewer than length, even 0. With 10 bytes queued and a length of
  // 4, 4 are copied and 6 stay for the next Read.
  got = std::min<int>(length, static_cast<int>(queue_.size()));
  std::copy_n(queue_.begin(), got, data);
  queue_.erase(0, static_cast<std::size_t>(got));
  return kFtOk;
}

}  // namespace veridan::kvdll
