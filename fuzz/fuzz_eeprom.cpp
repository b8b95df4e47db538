// Feeds arbitrary EEPROM contents to the unit-record readers: coefficients, detector and
// option texts, potentiometer values and the hot-pixel map, as a unit would answer them.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/instrument/eeprom.h"
#include "core/platform/clock.h"
#include "core/platform/unattended_dialogs.h"
#include "tests/support/recording_device.h"

namespace {

// Serves the fuzz bytes as the EEPROM image, 32 bytes per record; a zero first byte makes the
// record fail to read, as a transfer error would.
class ImageDevice : public veridan::testing::RecordingDevice {
 public:
  std::vector<std::uint8_t> image;
  bool EeRead(std::uint16_t address, std::uint8_t* data) override {
    const std::size_t at = static_cast<std::size_t>(address) * 32u % (image.size() + 1);
    std::fill(data, data + 32, std::uint8_t{0xFF});
    if (at < image.size()) {
      const std::size_t n = std::min<std::size_t>(32, image.size() - at);
      std::memcpy(data, image.data() + at, n);
    }
    return image.empty() || image[0] != 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("fuzz_eeprom_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  veridan::state::InstrumentState st;
  st.AllocateStores(false);
  veridan::platform::UnattendedDialogs dialogs;
  veridan::platform::SystemClock clock;
  ImageDevice device;
  device.image.assign(data, data + size);
  veridan::state::Context ctx{st, dialogs, clock, dir, &device, nullptr};
  veridan::instrument::ReadUnitEeprom(ctx, 1);
  veridan::instrument::ImportHotPixelMap(ctx, 1);
  // Whatever the unit holds, the channel's settings stay usable.
  const auto& k = st.Wavelength.Coefficients[1];
  if (!(k.C1 == k.C1) || !(k.C3 == k.C3)) __builtin_trap();
  return 0;
}
