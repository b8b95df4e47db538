// The device library's backends as one table: the USB units over libusb, the PB300/IB300
// port digitizers, the FERN-Line instrument, and the simulator standing in for any of them.
#pragma once

#include <string_view>

#include "common/device_library_settings.h"
#include "kvdll/src/device_library.h"
#include "kvdll/src/messages.h"
#include "kvdll/src/settings_store.h"

namespace veridan::kvdll {

struct BackendServices {
  SettingsStore& settings;
  MessageSink& messages;
};

struct BackendEntry {
  std::string_view name;
  // True when this backend serves the settings (the simulator's entry: when one is asked for).
  bool (*serves)(const common::DeviceLibrarySettings& cfg);
  Backend (*make)(BackendServices& services, DeviceLibraryState& state,
                  const common::DeviceLibrarySettings& cfg);
};

// In the order they are asked: the simulator first, so it stands in for whichever bus the
// settings name.
extern const BackendEntry kBackends[4];

// The first entry serving `cfg`, or null (a bus no transport serves).
const BackendEntry* ChooseBackend(const common::DeviceLibrarySettings& cfg);

// The backend for `cfg` (an empty one when none serves it).
Backend MakeBackend(BackendServices& services, DeviceLibraryState& state,
                    const common::DeviceLibrarySettings& cfg);

}  // namespace veridan::kvdll
