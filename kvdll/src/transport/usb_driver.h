// The driver operations the USB transport needs; real hardware (libusb) and the simulated
// spectrometers both implement them.
#pragma once

#include <cstdint>
#include <string>

#include "common/device_library_settings.h"

namespace veridan::kvdll {

// Why an open failed, as negative "handles": the transport tells the user what to do about it.
inline constexpr int kOpenFailed = -1;
// The interface is claimed already, by this process or another (Linux claims are exclusive).
inline constexpr int kOpenBusy = -2;
// The user may not open the device node (no udev rule granting access).
inline constexpr int kOpenAccessDenied = -3;

class UsbDriver {
 public:
  virtual ~UsbDriver() = default;
  // Attached devices of the instrument class, in enumeration order.
  virtual int DeviceCount() = 0;
  // 1-based index into the enumeration; returns a handle or one of the kOpen* failures.
  virtual int OpenByIndex(int index) = 0;
  virtual int OpenByPath(const std::string& path) = 0;
  // Physical path of the device at 1-based `index`; empty on failure.
  virtual std::string DevicePath(int index) = 0;
  virtual void Close(int handle) = 0;
  // The vendor and product ID of an open device, which name its model (models.h). A driver
  // that cannot tell answers the family's own IDs.
  struct Ids {
    int vendorId = common::kInstrumentVendorId;
    int productId = common::kInstrumentProductId;
  };
  virtual Ids DeviceIds(int /*handle*/) { return {}; }
  // Vendor control transfers addressed to the device, value 0, index 0, given up after
  // `timeoutMs`. Return the number of bytes transferred, or -1 on failure.
  virtual int VendorRequestOut(int handle, std::uint8_t request, const std::uint8_t* data,
                               int length, int timeoutMs) = 0;
  virtual int VendorRequestIn(int handle, std::uint8_t request, std::uint8_t* data, int length,
                              int timeoutMs) = 0;
  // One read from the frame pipe, given up after `timeoutMs`; bytes read, 0 on failure. Called
  // from the reader thread while the caller's thread may issue control requests, so
  // implementations are thread-safe.
  virtual int BulkRead(int handle, std::uint8_t* buffer, int length, int timeoutMs) = 0;
};

}  // namespace veridan::kvdll
