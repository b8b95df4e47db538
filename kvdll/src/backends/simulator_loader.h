// Finding the simulator library at run time: only when a simulator is asked for, so the device
// library runs with real hardware on a system without it.
#pragma once

#include <string>

#include "common/device_library_settings.h"
#include "simulator_plugin.h"

namespace veridan::kvdll {

// True when the environment (KVD_SIM) or the settings ([Simulator] Scene) ask for the
// simulator, or this process already has simulated units attached.
bool SimulatorWanted(const common::DeviceLibrarySettings& cfg);

// The simulator library's interface, loaded on the first call; std::runtime_error naming the
// library and the loader's reason when it cannot be loaded.
SimulatorPlugin& LoadSimulator();

// The plugin when the simulator library is already in this process (linked by the program, or
// loaded earlier), else null; never loads it.
SimulatorPlugin* LoadedSimulator();

SimulatorSelection SelectionFrom(const common::DeviceLibrarySettings& cfg);

}  // namespace veridan::kvdll
