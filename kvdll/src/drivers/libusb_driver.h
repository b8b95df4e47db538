// UsbDriver over libusb-1.0: instruments matched by vendor/product ID, paths by physical port.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../transport/usb_driver.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace veridan::kvdll {

// The frame pipe: bulk IN endpoint 3.
inline constexpr unsigned char kFrameEndpoint = 0x83;

// Vendor/product pairs recognised without settings. Provisional IDs of the instrument family;
// units with other IDs are added through the settings (section USBIDs).
std::vector<std::pair<int, int>> BuiltInUsbIds();

class LibusbDriver : public UsbDriver {
 public:
  explicit LibusbDriver(std::vector<std::pair<int, int>> ids);
  ~LibusbDriver() override;

  int DeviceCount() override;
  int OpenByIndex(int index) override;
  int OpenByPath(const std::string& path) override;
  std::string DevicePath(int index) override;
  void Close(int handle) override;
  Ids DeviceIds(int handle) override;
  int VendorRequestOut(int handle, std::uint8_t request, const std::uint8_t* data, int length,
                       int timeoutMs) override;
  int VendorRequestIn(int handle, std::uint8_t request, std::uint8_t* data, int length,
                      int timeoutMs) override;
  int BulkRead(int handle, std::uint8_t* buffer, int length, int timeoutMs) override;

  // "usb:" + bus + "-" + port chain joined by ".", e.g. "usb:1-2.4".
  static std::string PathOf(libusb_device* device);

 private:
  std::vector<libusb_device*> Matching(libusb_device**& list);
  int OpenDevice(libusb_device* device);
  libusb_device_handle* Lookup(int handle);

  libusb_context* context_ = nullptr;
  std::vector<std::pair<int, int>> ids_;
  std::mutex mutex_;  // guards the handle table, not the transfers
  std::map<int, libusb_device_handle*> handles_;
  int nextHandle_ = 1;
};

}  // namespace veridan::kvdll
