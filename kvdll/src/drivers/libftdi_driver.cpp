// libftdi1 form of the FTDI interface. libftdi has no receive-queue query; the queue is what
// a short read collects into a buffer of our own.
#include "libftdi_driver.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>

namespace veridan::kvdll {

namespace {
// Wraps one FTDI chip in count, open, read and queue calls that answer with kFt status codes.
// DeviceCount takes a fresh listing into entries_, and the index and serial calls work from that
// snapshot, so it has to run before them. Once OpenBySerial has set open_, received bytes pass
// through Fill into buffer_, where QueueStatus counts them and Read takes them out. Some listing
// and opening failures also leave a readable text in advice_.
constexpr int kFtdiVendor = 0x0403;
constexpr int kQueuePollMs = 2;
}  // namespace

LibftdiDriver::LibftdiDriver() : ctx_(ftdi_new()) {}

LibftdiDriver::~LibftdiDriver() {
  Close();
  FreeList();
  if (ctx_ != nullptr) ftdi_free(ctx_);
}

// Entries hold device pointers that belong to the list, so both are dropped together and no entry
// is left pointing at a freed device.
void LibftdiDriver::FreeList() {
  if (list_ != nullptr) ftdi_list_free(reinterpret_cast<ftdi_device_list**>(&list_));
  list_ = nullptr;
  entries_.clear();
}

void LibftdiDriver::Refresh() {
  FreeList();
  if (ctx_ == nullptr) return;
  ftdi_device_list* list = nullptr;
  if (ftdi_usb_find_all(ctx_, &list, kFtdiVendor, 0) < 0) {
    advice_ = std::string("Cannot list FTDI devices: ") + ftdi_get_error_string(ctx_);
    return;
  }
  list_ = list;
  for (ftdi_device_list* d = list; d != nullptr; d = d->next) {
    char description[64] = {};
    char serial[16] = {};
    Entry e;
    e.device = d->dev;
    if (ftdi_usb_get_strings(ctx_, d->dev, nullptr, 0, description, sizeof description, serial,
                             sizeof serial) < 0) {
      // The entry is still added below, with its strings possibly empty, so the unit counts and
      // keeps its index.
      advice_ =
          "An FTDI device could not be read.\rInstall the udev rule for the instrument (see "
          "README) or add your user to the plugdev group, then plug it in again.";
    }
    e.serial = serial;
    e.description = description;
    entries_.push_back(e);
  }
}

int LibftdiDriver::DeviceCount(int& count) {
  if (ctx_ == nullptr) return kFtOtherError;
  // A failed listing shows as a count of 0 with kFtOk; the reason is then in advice_.
  Refresh();
  count = static_cast<int>(entries_.size());
  return kFtOk;
}

int LibftdiDriver::SerialNumber(int index, std::string& serial) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return kFtDeviceNotFound;
  serial = entries_[index].serial;
  return kFtOk;
}

int LibftdiDriver::Description(int index, std::string& description) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return kFtDeviceNotFound;
  description = entries_[index].description;
  return kFtOk;
}

int LibftdiDriver::OpenBySerial(const std::string& serial) {
  if (ctx_ == nullptr) return kFtOtherError;
  for (const Entry& e : entries_) {
    if (e.serial != serial) continue;
    const int r = ftdi_usb_open_dev(ctx_, e.device);
    if (r == 0) {
      open_ = true;
      // Bytes left from an earlier session would otherwise come out as the first data of this one.
      buffer_.clear();
      return kFtOk;
    }
    if (r == -8 || r == -4) {
      advice_ = "No permission to open the FTDI device " + serial +
                ".\rInstall the udev rule for the instrument (see README), then plug it in "
                "again.";
    }
    // The first entry with this serial decides; a later one with the same serial is not tried.
    return kFtDeviceNotOpened;
  }
  return kFtDeviceNotFound;
}

int LibftdiDriver::Close() {
  if (!open_) return kFtInvalidHandle;
  // Cleared before the call, so even a failed close ends the session and a second Close answers
  // kFtInvalidHandle.
  open_ = false;
  return ftdi_usb_close(ctx_) == 0 ? kFtOk : kFtIoError;
}

int LibftdiDriver::ResetDevice() {
  if (!open_) return kFtInvalidHandle;
  return ftdi_usb_reset(ctx_) == 0 ? kFtOk : kFtIoError;
}

int LibftdiDriver::PurgeReceive() {
  if (!open_) return kFtInvalidHandle;
  // Received bytes can wait both here and in the chip; emptying one alone would let stale bytes
  // reach the next Read.
  buffer_.clear();
  return ftdi_tciflush(ctx_) == 0 ? kFtOk : kFtIoError;
}

int LibftdiDriver::PurgeTransmit() {
  if (!open_) return kFtInvalidHandle;
  return ftdi_tcoflush(ctx_) == 0 ? kFtOk : kFtIoError;
}

int LibftdiDriver::SetTimeouts(int readMs, int writeMs) {
  if (!open_) return kFtInvalidHandle;
  // Kept for the deadline in Read and not put in the context, because Fill sets the context's read
  // timeout anew on each call.
  readMs_ = readMs;
  writeMs_ = writeMs;
  ctx_->usb_write_timeout = writeMs;
  return kFtOk;
}

int LibftdiDriver::SetLatencyTimer(int ms) {
  if (!open_) return kFtInvalidHandle;
  // Checked before the narrowing cast, which would turn 256 into 0.
  if (ms < 1 || ms > 255) return kFtInvalidParameter;
  return ftdi_set_latency_timer(ctx_, static_cast<unsigned char>(ms)) == 0 ? kFtOk : kFtIoError;
}

int LibftdiDriver::Write(const std::uint8_t* data, int length, int& written) {
  written = 0;
  if (!open_) return kFtInvalidHandle;
  const int r = ftdi_write_data(ctx_, data, length);
  if (r < 0) return kFtIoError;
  written = r;
  return kFtOk;
}

int LibftdiDriver::Fill(int timeoutMs) {
  // libusb takes a timeout of 0 as no limit, so the wait is at least 1 ms.
  ctx_->usb_read_timeout = std::max(1, timeoutMs);
  std::uint8_t chunk[4096];
  const int r = ftdi_read_data(ctx_, chunk, sizeof chunk);
  if (r < 0) return kFtIoError;
  // A queue larger than any frame means the instrument is babbling; keep the newest bytes.
  if (buffer_.size() + static_cast<std::size_t>(r) > (1u << 20)) buffer_.clear();
  buffer_.insert(buffer_.end(), chunk, chunk + r);
  return kFtOk;
}

int LibftdiDriver::QueueStatus(int& bytes) {
  bytes = 0;
  if (!open_) return kFtInvalidHandle;
  const int status = Fill(kQueuePollMs);
  // Bytes buffered earlier are counted even when this Fill failed.
  bytes = static_cast<int>(buffer_.size());
  return status;
}

// Polls in short fills until `length` bytes are buffered, the read timeout passes or a fill fails.
// A short read still answers kFtOk, so callers must check `got`. Surplus stays for the next call:
// with 100 bytes buffered and 64 asked for, 36 remain.
int LibftdiDriver::Read(std::uint8_t* data, int length, int& got) {
  got = 0;
  if (!open_) return kFtInvalidHandle;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readMs_);
  while (static_cast<int>(buffer_.size()) < length && std::chrono::steady_clock::now() < deadline) {
    if (Fill(kQueuePollMs) != kFtOk) break;
  }
  got = std::min<int>(length, static_cast<int>(buffer_.size()));
  std::copy_n(buffer_.begin(), got, data);
  buffer_.erase(buffer_.begin(), buffer_.begin() + got);
  return kFtOk;
}

}  // namespace veridan::kvdll
