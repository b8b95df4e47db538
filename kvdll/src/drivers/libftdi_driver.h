// The FTDI interface over libftdi1 (USB bridges of vendor 0x0403).
#pragma once

#include <string>
#include <vector>

#include "kvdll/src/transport/ftdi_driver.h"

// Declared here so that files including this header do not need the libftdi and libusb headers.
struct ftdi_context;
struct libusb_device;

namespace veridan::kvdll {

// DeviceCount lists the devices, the index and serial calls use that list, and one device at a
// time is opened. Received bytes then collect in buffer_, where QueueStatus counts them and Read
// removes them.
class LibftdiDriver : public FtdiDriver {
 public:
  LibftdiDriver();
  ~LibftdiDriver() override;
  int DeviceCount(int& count) override;
  int SerialNumber(int index, std::string& serial) override;
  int Description(int index, std::string& description) override;
  int OpenBySerial(const std::string& serial) override;
  int Close() override;
  int ResetDevice() override;
  int PurgeReceive() override;
  int PurgeTransmit() override;
  int SetTimeouts(int readMs, int writeMs) override;
  int SetLatencyTimer(int ms) override;
  int Write(const std::uint8_t* data, int length, int& written) override;
  int QueueStatus(int& bytes) override;
  int Read(std::uint8_t* data, int length, int& got) override;
  std::string Advice() const override { return advice_; }

 private:
  struct Entry {
    std::string serial, description;
    // Borrowed from list_, so it dangles once FreeList has run.
    libusb_device* device = nullptr;
  };
  void Refresh();
  void FreeList();
  // Moves what the bridge has received into `buffer_`, waiting at most `timeoutMs`.
  int Fill(int timeoutMs);

  ftdi_context* ctx_ = nullptr;
  // Holds an ftdi_device_list*, untyped because this header does not declare that type.
  void* list_ = nullptr;
  std::vector<Entry> entries_;
  bool open_ = false;
  int readMs_ = 1000;
  int writeMs_ = 1000;
  std::vector<std::uint8_t> buffer_;
  std::string advice_;
};

}  // namespace veridan::kvdll
