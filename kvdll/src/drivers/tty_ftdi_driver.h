// The FTDI interface over a serial device node (termios): the kernel's ftdi_sio driver
// (/dev/ttyUSBn) or a pseudo-terminal. The node stands for one device.
#pragma once

#include <string>

#include "kvdll/src/transport/ftdi_driver.h"

namespace veridan::kvdll {

class TtyFtdiDriver : public FtdiDriver {
 public:
  // `serial` is what the device lists as its serial number (the node has none of its own).
  TtyFtdiDriver(std::string path, std::string serial)
      : path_(std::move(path)), serial_(std::move(serial)) {}
  ~TtyFtdiDriver() override { Close(); }
  int DeviceCount(int& count) override;
  int SerialNumber(int index, std::string& serial) override;
  int Description(int index, std::string& description) override;
  int OpenBySerial(const std::string& serial) override;
  int Close() override;
  int ResetDevice() override { return fd_ < 0 ? kFtInvalidHandle : kFtOk; }
  int PurgeReceive() override;
  int PurgeTransmit() override;
  int SetTimeouts(int readMs, int writeMs) override;
  int SetLatencyTimer(int) override { return fd_ < 0 ? kFtInvalidHandle : kFtOk; }
  int Write(const std::uint8_t* data, int length, int& written) override;
  int QueueStatus(int& bytes) override;
  int Read(std::uint8_t* data, int length, int& got) override;
  std::string Advice() const override { return advice_; }

 private:
  std::string path_;
  std::string serial_;
  std::string advice_;
  // Drains what the kernel holds into `queue_`: a terminal's own buffer (4 KiB) is smaller
  // than a frame, so the bridge's receive queue is kept here.
  int Drain();

  int fd_ = -1;
  std::string queue_;
  int readMs_ = 1000;
  int writeMs_ = 1000;
};

}  // namespace veridan::kvdll
