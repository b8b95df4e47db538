// Feeds arbitrary bytes to the reader of calibration set files (.CAL): settings layer and the
// calibration blocks it extracts into the install folder.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/acquisition/acquisition.h"
#include "core/platform/clock.h"
#include "core/platform/unattended_dialogs.h"
#include "core/radiometry/calibration.h"
#include "core/radiometry/radiometry.h"
#include "tests/support/recording_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("fuzz_cal_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const auto file = dir / "set.CAL";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  veridan::state::InstrumentState st;
  st.AllocateStores(false);
  veridan::platform::UnattendedDialogs dialogs;
  veridan::platform::SystemClock clock;
  veridan::testing::RecordingDevice device;
  veridan::state::Context ctx{st, dialogs, clock, dir, &device, nullptr};
  veridan::radiometry::Radiometer rad;
  veridan::acquisition::AcquisitionPorts ports;
  ports.radiometry = &rad;
  veridan::acquisition::Acquisition acq(ctx, ports);
  rad.Attach(acq);
  std::string error;
  // Any file is either loaded or refused with a message: nothing may crash or hang.
  (void)veridan::radiometry::LoadCalibrationSet(rad, file, error);
  return 0;
}
