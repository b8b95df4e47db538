// The simulated instruments as the device library's backend: the entry point it finds with
// dlsym after loading this library.
#include <memory>

#include "fernline_instrument.h"
#include "kvdll/src/backends/simulator_plugin.h"
#include "port_digitizer.h"
#include "simulator.h"

namespace veridan::sim {
namespace {

// Adapts the simulator's free functions to the interface the device library calls. It has no
// fields, so the selection it reports and changes lives behind those functions.
class Plugin : public kvdll::SimulatorPlugin {
 public:
  bool Active() override { return IsActive(); }
  bool Select(const kvdll::SimulatorSelection& s) override {
    // The scene goes first: if it is refused, the fault and sample settings aren't applied.
    if (!SelectAtStartup(s.scene, s.devices, s.noise, s.models)) return false;
    SelectFaultAtStartup({s.fault, s.faultUnit, s.faultAfter, s.replugMs});
    SelectSampleAtStartup(s.sample);
    return true;
  }
  // The sim:: prefix is needed, because the bare name would find this member and call itself
  // without end.
  std::shared_ptr<kvdll::UsbDriver> MakeUsbDriver() override { return sim::MakeUsbDriver(); }
  std::shared_ptr<kvdll::PortIo> MakePortDigitizer(const kvdll::SimulatedDigitizer& d) override {
    PortDigitizerOptions o;
    o.isa = d.isa;
    o.spectroType = d.spectroType;
    o.spectroVer = d.spectroVer;
    o.configuredBase = d.configuredBase;
    o.isaBase = d.isaBase;
    o.channels = d.channels;
    return std::make_shared<SimPortDigitizer>(o);
  }
  kvdll::SimulatedTerminal StartFernLine() override {
    auto instrument = std::make_shared<FernLineInstrument>(InstrumentFault());
    kvdll::SimulatedTerminal t;
    t.path = instrument->Path();
    // The local pointer ends with this function, so keepAlive is what holds the instrument behind
    // the returned path.
    t.keepAlive = instrument;
    return t;
  }
  int SecondOfHour() override { return sim::SecondOfHour(); }
};

}  // namespace
}  // namespace veridan::sim

// C linkage keeps the name unmangled for dlsym. The caller gets a pointer to a static object and
// must not delete it; any version but the expected one gets null.
extern "C" __attribute__((visibility("default"))) veridan::kvdll::SimulatorPlugin*
kvsim_device_library_plugin(int version) {
  static veridan::sim::Plugin plugin;
  return version == veridan::kvdll::kSimulatorPluginVersion ? &plugin : nullptr;
}
