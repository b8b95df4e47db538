// libusb-1.0 implementation of the USB driver operations.
#include "libusb_driver.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>

#include "common/device_library_settings.h"
#include "kvdll/src/models.h"

namespace veridan::kvdll {

namespace {

// Finds USB units by vendor and product ID, opens them by position or port path, and carries their
// control and bulk transfers. Matching takes a new device listing for each count, path or open
// call, so a position can shift when units are plugged or unplugged in between. OpenDevice turns a
// claimed unit into an integer handle stored in handles_, and the transfer calls go through Lookup
// to get the libusb handle back. The mutex guards that map while units are opened, looked up and
// closed. As a request type this value works out as 0x00 | 0x40 | 0x00 = 0x40.
constexpr std::uint8_t kVendorToDevice = static_cast<std::uint8_t>(LIBUSB_ENDPOINT_OUT) |
                                         static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                         static_cast<std::uint8_t>(LIBUSB_RECIPIENT_DEVICE);
// The same request type with the direction bit set: 0x80 | 0x40 | 0x00 = 0xC0.
constexpr std::uint8_t kVendorFromDevice = static_cast<std::uint8_t>(LIBUSB_ENDPOINT_IN) |
                                           static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                           static_cast<std::uint8_t>(LIBUSB_RECIPIENT_DEVICE);

}  // namespace

std::vector<std::pair<int, int>> BuiltInUsbIds() {
  // Every real model's IDs, once each, in table order.
  std::vector<std::pair<int, int>> ids;
  for (const ModelDescriptor& m : Models()) {
    if (m.simulatedOnly || m.vendorId == 0) continue;
    const std::pair<int, int> id{m.vendorId, m.productId};
    // Models may share an ID pair; the linear search drops repeats and keeps table order, which a
    // sorted set would lose.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

// Reads the descriptor of the open unit; an unknown handle or a failed read gives a default Ids.
UsbDriver::Ids LibusbDriver::DeviceIds(int handle) {
  libusb_device_handle* h = Lookup(handle);
  libusb_device_descriptor d{};
  if (h == nullptr || libusb_get_device_descriptor(libusb_get_device(h), &d) != 0) return {};
  return {d.idVendor, d.idProduct};
}

LibusbDriver::LibusbDriver(std::vector<std::pair<int, int>> ids) : ids_(std::move(ids)) {
  // Without a USB subsystem (containers, no permissions) the context stays null and the
  // driver reports no devices.
  if (libusb_init(&context_) != 0) context_ = nullptr;
}

LibusbDriver::~LibusbDriver() {
  // Units are released and closed before libusb_exit, since their handles belong to the context.
  for (auto& [id, h] : handles_) {
    libusb_release_interface(h, 0);
    libusb_close(h);
  }
  if (context_ != nullptr) libusb_exit(context_);
}

// Builds a name from the bus and the chain of hub ports, so it follows the socket and not the
// unit: bus 1, hub port 2, then port 4 gives "usb:1-2.4". USB allows at most seven port levels, so
// eight entries are enough.
std::string LibusbDriver::PathOf(libusb_device* device) {
  std::uint8_t ports[8];
  const int n = libusb_get_port_numbers(device, ports, 8);
  std::string path = "usb:" + std::to_string(libusb_get_bus_number(device)) + "-";
  for (int i = 0; i < n; ++i) {
    if (i > 0) path += ".";
    path += std::to_string(ports[i]);
  }
  return path;
}

// The returned pointers stay valid only while `list` does, so callers free the list after their
// last use of them, also when nothing matched. Without a context, or when the listing fails,
// `list` stays null and the result is empty.
std::vector<libusb_device*> LibusbDriver::Matching(libusb_device**& list) {
  std::vector<libusb_device*> found;
  list = nullptr;
  if (context_ == nullptr) return found;
  const ssize_t n = libusb_get_device_list(context_, &list);
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
    for (const auto& [vid, pid] : ids_) {
      if (d.idVendor == vid && d.idProduct == pid) {
        found.push_back(list[i]);
        // One match is enough; going on could add the same device twice if ids_ repeats a pair.
        break;
      }
    }
  }
  return found;
}

int LibusbDriver::DeviceCount() {
  libusb_device** list = nullptr;
  // Matching reads descriptors without opening anything, so units already in use are counted too.
  const int n = static_cast<int>(Matching(list).size());
  if (list != nullptr) libusb_free_device_list(list, 1);
  return n;
}

int LibusbDriver::OpenDevice(libusb_device* device) {
  libusb_device_handle* h = nullptr;
  const int opened = libusb_open(device, &h);
  if (opened == LIBUSB_ERROR_ACCESS) return kOpenAccessDenied;
  if (opened != 0) return kOpenFailed;
  // Has to come before the claim, which is when libusb detaches a kernel driver. The result is not
  // checked because the claim below shows whether the interface could be had.
  libusb_set_auto_detach_kernel_driver(h, 1);
  const int claimed = libusb_claim_interface(h, 0);
  if (claimed != 0) {
    libusb_close(h);
    // Claims are exclusive: a unit this process (or another program) holds answers busy.
    if (claimed == LIBUSB_ERROR_BUSY) return kOpenBusy;
    if (claimed == LIBUSB_ERROR_ACCESS) return kOpenAccessDenied;
    return kOpenFailed;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbers count up and are not reused after Close, so a stale handle finds no entry instead of
  // another unit.
  const int id = nextHandle_++;
  handles_[id] = h;
  return id;
}

int LibusbDriver::OpenByIndex(int index) {
  libusb_device** list = nullptr;
  const auto found = Matching(list);
  int handle = -1;
  // Positions start at 1, so position 1 is found[0]; one out of range leaves -1. An open unit
  // holds its own reference and outlives the list freed below.
  if (index >= 1 && index <= static_cast<int>(found.size())) handle = OpenDevice(found[index - 1]);
  if (list != nullptr) libusb_free_device_list(list, 1);
  return handle;
}

int LibusbDriver::OpenByPath(const std::string& path) {
  libusb_device** list = nullptr;
  int handle = -1;
  for (libusb_device* d : Matching(list)) {
    if (PathOf(d) == path) {
      handle = OpenDevice(d);
      break;
    }
  }
  if (list != nullptr) libusb_free_device_list(list, 1);
  return handle;
}

std::string LibusbDriver::DevicePath(int index) {
  libusb_device** list = nullptr;
  const auto found = Matching(list);
  std::string path;
  if (index >= 1 && index <= static_cast<int>(found.size())) path = PathOf(found[index - 1]);
  if (list != nullptr) libusb_free_device_list(list, 1);
  return path;
}

// The lock covers the map search alone, so a slow transfer on one unit does not hold up calls for
// another.
libusb_device_handle* LibusbDriver::Lookup(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

void LibusbDriver::Close(int handle) {
  libusb_device_handle* h = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    h = it->second;
    // Taken out of the map under the lock, so of two calls with the same handle one closes the
    // unit and the other returns early. The libusb calls then run without the lock.
    handles_.erase(it);
  }
  libusb_release_interface(h, 0);
  libusb_close(h);
}

int LibusbDriver::VendorRequestOut(int handle, std::uint8_t request, const std::uint8_t* data,
                                   int length, int timeoutMs) {
  libusb_device_handle* h = Lookup(handle);
  if (h == nullptr) return -1;
  // libusb uses one non-const buffer parameter for both directions, hence the const_cast; an
  // outgoing transfer only reads it. The result is the byte count or a negative libusb error. The
  // length field has 16 bits, so `length` must lie in 0..65535.
  return libusb_control_transfer(h, kVendorToDevice, request, 0, 0, const_cast<std::uint8_t*>(data),
                                 static_cast<std::uint16_t>(length),
                                 static_cast<unsigned>(timeoutMs));
}

int LibusbDriver::VendorRequestIn(int handle, std::uint8_t request, std::uint8_t* data, int length,
                                  int timeoutMs) {
  libusb_device_handle* h = Lookup(handle);
  if (h == nullptr) return -1;
  return libusb_control_transfer(h, kVendorFromDevice, request, 0, 0, data,
                                 static_cast<std::uint16_t>(length),
                                 static_cast<unsigned>(timeoutMs));
}

int LibusbDriver::BulkRead(int handle, std::uint8_t* buffer, int length, int timeoutMs) {
  libusb_device_handle* h = Lookup(handle);
  if (h == nullptr) return 0;
  int transferred = 0;
  const int rc = libusb_bulk_transfer(h, kFrameEndpoint, buffer, length, &transferred,
                                      static_cast<unsigned>(timeoutMs));
  // Any error gives 0, a timeout included: if 512 of 4096 bytes arrive before the time is up, the
  // caller sees 0 although the buffer has been partly written.
  return rc == 0 ? transferred : 0;
}

}  // namespace veridan::kvdll
