// The model table.
#include "models.h"

#include <array>

#include "common/device_library_settings.h"

namespace veridan::kvdll {
namespace {

constexpr std::uint16_t kVendor = common::kInstrumentVendorId;
constexpr std::uint16_t kProduct = common::kInstrumentProductId;

constexpr ModelDescriptor Model(std::string_view name) {
  ModelDescriptor m;
  m.name = name;
  return m;
}

// The 2048-pixel silicon USB unit; "vis" is the family's configurable unit, its detector type
// coming from the settings. The gratings of the other silicon units differ, not their frames.
constexpr ModelDescriptor Silicon(std::string_view name) {
  ModelDescriptor m = Model(name);
  m.vendorId = kVendor;
  m.productId = kProduct;
  return m;
}

// A unit whose frames are half as long and arrive high byte first, as a different read-out
// board sends them; simulated only, so the library's handling of another frame format is
// exercised without such hardware.
constexpr ModelDescriptor ShortBigEndian() {
  ModelDescriptor m = Model("be1024");
  m.vendorId = kVendor;
  m.productId = 0x4B5F;
  m.frameWords = 1024;
  m.byteOrder = ByteOrder::BigEndian;
  m.pixels = 1024;
  m.simulatedOnly = true;
  return m;
}

// The InGaAs unit: 512 pixels behind two leading dummy words, a fixed detector type (5) the
// settings cannot change, no gain pots. Its product ID is provisional, as the family's.
constexpr ModelDescriptor InGaAs512() {
  ModelDescriptor m = Model("nir");
  m.vendorId = kVendor;
  m.productId = 0x4B57;
  m.frameWords = 514;
  m.pixels = 512;
  m.skipPixels = 3;
  m.kind = DetectorKind::InGaAs;
  m.detectorType = 5;
  m.alignment = AlignmentRow::Standard;
  m.gain = false;
  return m;
}

const std::array kTable = {
    Silicon("vis"), Silicon("uv"), Silicon("hires"), InGaAs512(), ShortBigEndian(),
};

}  // namespace

std::span<const ModelDescriptor> Models() {
  return kTable;
}

const ModelDescriptor* ModelByUsbIds(int vendorId, int productId) {
  for (const ModelDescriptor& m : kTable) {
    if (m.vendorId == vendorId && m.productId == productId) return &m;
  }
  return nullptr;
}

const ModelDescriptor* ModelByName(std::string_view name) {
  for (const ModelDescriptor& m : kTable) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

const ModelDescriptor& DefaultUsbModel() {
  return kTable[0];
}

}  // namespace veridan::kvdll
