// dlopen of the simulator library: the one already in the process, else the one beside this
// library, else the loader's search (run path, LD_LIBRARY_PATH, system folders).
#include "simulator_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#ifndef KVSIM_SONAME
#define KVSIM_SONAME "libkvsim.so"
#endif

namespace veridan::kvdll {
namespace {

std::mutex gMutex;
SimulatorPlugin* gPlugin = nullptr;

SimulatorPlugin* FromHandle(void* handle, std::string& why) {
  auto entry = reinterpret_cast<SimulatorPluginEntry>(::dlsym(handle, kSimulatorPluginEntry));
  if (entry == nullptr) {
    why = std::string("no ") + kSimulatorPluginEntry;
    return nullptr;
  }
  SimulatorPlugin* plugin = entry(kSimulatorPluginVersion);
  if (plugin == nullptr) why = "the simulator library speaks another version";
  return plugin;
}

// The folder libkvdll.so was loaded from.
std::filesystem::path OwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr)
    return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

SimulatorPlugin* Loaded() {
  // RTLD_NOLOAD: a handle only when the library is in the process already. The handle is
  // kept: the simulator stays loaded for the life of the process.
  void* handle = ::dlopen(KVSIM_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  std::string why;
  return FromHandle(handle, why);
}

}  // namespace

SimulatorPlugin* LoadedSimulator() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gPlugin == nullptr) gPlugin = Loaded();
  return gPlugin;
}

SimulatorPlugin& LoadSimulator() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gPlugin == nullptr) gPlugin = Loaded();
  if (gPlugin != nullptr) return *gPlugin;
  std::string why;
  void* handle = nullptr;
  if (const auto beside = OwnFolder() / KVSIM_SONAME; std::filesystem::exists(beside)) {
    handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) handle = ::dlopen(KVSIM_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = ::dlerror();
    why = e != nullptr ? e : "not found";
  } else {
    gPlugin = FromHandle(handle, why);
  }
  if (gPlugin == nullptr) {
    throw std::runtime_error(std::string("The simulator library ") + KVSIM_SONAME +
                             " could not be loaded: " + why);
  }
  return *gPlugin;
}

bool SimulatorWanted(const common::DeviceLibrarySettings& cfg) {
  const char* env = std::getenv("KVD_SIM");
  if (env != nullptr && *env != '\0') return true;
  if (!cfg.SimScene.empty()) return true;
  SimulatorPlugin* plugin = LoadedSimulator();
  return plugin != nullptr && plugin->Active();
}

SimulatorSelection SelectionFrom(const common::DeviceLibrarySettings& cfg) {
  SimulatorSelection s;
  s.scene = cfg.SimScene;
  s.devices = cfg.SimDevices;
  s.noise = cfg.SimNoise;
  s.fault = cfg.SimFault;
  s.faultUnit = cfg.SimFaultUnit;
  s.faultAfter = cfg.SimFaultAfter;
  s.replugMs = cfg.SimReplugMs;
  s.sample = cfg.SimSample;
  s.models = cfg.SimModel;
  return s;
}

}  // namespace veridan::kvdll
