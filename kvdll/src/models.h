// Instrument models as data: one entry per model says what the library and the core need to
// know about a unit of it (its USB identity, its frame on the wire, its detector). A unit's
// entry is looked up once when it is opened; adding a model is one entry in models.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace veridan::kvdll {

enum class ByteOrder { LittleEndian, BigEndian };
enum class DetectorKind { Silicon, InGaAs };
// Which row of the detector-clock alignment table the unit's frames follow. FromDigitizer:
// the digitizer version and family decide, as for every unit before models were known.
enum class AlignmentRow { FromDigitizer, Standard, Ver4Other, InGaAsOld };

struct ModelDescriptor {
  std::string_view name;  // also the simulator's model name (KVD_SIM_MODEL)
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  int frameWords = 2048;  // 16-bit words one frame carries on the wire
  ByteOrder byteOrder = ByteOrder::LittleEndian;
  int pixels = 2048;   // active pixels of the array
  int skipPixels = 0;  // pixels at the start of the array the program does not show
  DetectorKind kind = DetectorKind::Silicon;
  // The library's detector type (1..6) a unit of this model always has; 0: the settings' own
  // ([Detector] Chan<n>), as for the family's configurable units.
  int detectorType = 0;
  std::uint16_t fullScale = 65535;
  bool eeprom = true;  // holds the coefficient and hot-pixel records
  AlignmentRow alignment = AlignmentRow::FromDigitizer;
  bool fifo = true;            // keeps finished frames in an on-board memory (KVDfifo)
  bool gain = true;            // has the electronic gain and offset pots
  bool simulatedOnly = false;  // only the simulator has units of it: no udev rule line
};

// Every model, the family's configurable USB unit first.
std::span<const ModelDescriptor> Models();
// The model of a unit answering with these USB IDs; the first entry with them (null: none).
const ModelDescriptor* ModelByUsbIds(int vendorId, int productId);
const ModelDescriptor* ModelByName(std::string_view name);
// The model assumed for a unit whose IDs are not in the table (extra IDs from the settings).
const ModelDescriptor& DefaultUsbModel();

}  // namespace veridan::kvdll
