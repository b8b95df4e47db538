// The backend table and the one function choosing from it.
#include "backends.h"

#include <memory>
#include <optional>

#include "common/install_dir.h"
#include "common/portio_settings.h"
#include "kvdll/src/drivers/libftdi_driver.h"
#include "kvdll/src/drivers/libusb_driver.h"
#include "kvdll/src/drivers/port_io_drivers.h"
#include "kvdll/src/drivers/tty_ftdi_driver.h"
#include "kvdll/src/transport/fernline_transport.h"
#include "kvdll/src/transport/port_io_transport.h"
#include "kvdll/src/transport/usb_transport.h"
#include "simulator_loader.h"

namespace veridan::kvdll {
namespace {

bool IsUsb(const common::DeviceLibrarySettings& cfg) {
  return cfg.SpectroBus == 2;
}
// Bus values 0 and 1 both lead to the port transport, 2 to USB and 3 to FERN-Line; any other value
// matches no entry of the table.
bool IsPort(const common::DeviceLibrarySettings& cfg) {
  return cfg.SpectroBus == 0 || cfg.SpectroBus == 1;
}
bool IsFern(const common::DeviceLibrarySettings& cfg) {
  return cfg.SpectroBus == 3;
}

common::PortIoSettings PortSettings() {
  return common::ReadPortIoSettings(common::PortIoPath(common::ResolveInstallDir()));
}

Backend UsbBackend(BackendServices& sv, DeviceLibraryState& s, std::shared_ptr<UsbDriver> driver) {
  Backend b;
  b.transport = std::make_unique<UsbTransport>(s, *driver, sv.settings, sv.messages);
  // The transport was built on a reference to the driver. Moving the shared pointer leaves the
  // driver where it is, so that reference stays valid while keepAlive holds it.
  b.keepAlive = std::move(driver);
  return b;
}

Backend PortBackend(BackendServices& sv, DeviceLibraryState& s, const common::PortIoSettings& port,
                    std::shared_ptr<PortIo> io) {
  Backend b;
  // Stays empty when no port settings are present, so the transport can tell a configured address
  // from none at all.
  std::optional<int> registryBase;
  if (port.present) registryBase = port.IoPortAddress;
  b.transport = std::make_unique<PortIoTransport>(s, *io, sv.messages, registryBase);
  b.keepAlive = std::move(io);
  return b;
}

Backend FernBackend(BackendServices& sv, DeviceLibraryState& s, std::unique_ptr<FtdiDriver> driver,
                    std::shared_ptr<void> instrument) {
  struct Parts {
    std::shared_ptr<void> instrument;  // destroyed after the driver that reads it
    std::unique_ptr<FtdiDriver> driver;
  };
  auto parts = std::make_shared<Parts>(Parts{std::move(instrument), std::move(driver)});
  Backend b;
  // The driver is reached through parts because the parameter is empty after the move above. The
  // single shared owner then keeps driver and instrument together for as long as the backend holds
  // it.
  b.transport = std::make_unique<FernLineTransport>(s, *parts->driver, sv.messages);
  b.keepAlive = parts;
  return b;
}

Backend MakeUsb(BackendServices& sv, DeviceLibraryState& s,
                const common::DeviceLibrarySettings& cfg) {
  // The settings' extra IDs are added after the built-in ones and replace none of them.
  auto ids = BuiltInUsbIds();
  ids.insert(ids.end(), cfg.ExtraUsbIds.begin(), cfg.ExtraUsbIds.end());
  return UsbBackend(sv, s, std::make_shared<LibusbDriver>(std::move(ids)));
}

Backend MakePort(BackendServices& sv, DeviceLibraryState& s,
                 const common::DeviceLibrarySettings& cfg) {
  const common::PortIoSettings port = PortSettings();
  // SpectroType 2 selects the ISA form of the port access, the same test that fills the isa field
  // of the simulated digitizer.
  return PortBackend(sv, s, port, MakePortIo(port, cfg.SpectroType == 2));
}

// The FERN-Line instrument on a named serial node, else through libftdi1.
Backend MakeFern(BackendServices& sv, DeviceLibraryState& s,
                 const common::DeviceLibrarySettings& cfg) {
  std::unique_ptr<FtdiDriver> driver;
  if (!cfg.FernDevice.empty()) {
    driver = std::make_unique<TtyFtdiDriver>(cfg.FernDevice, "SDTTY");
  } else {
    driver = std::make_unique<LibftdiDriver>();
  }
  // No instrument object is passed here; only the simulated terminal has one to keep alive.
  return FernBackend(sv, s, std::move(driver), nullptr);
}

// Gives the library the simulator's time instead of the system's. The plugin is held by reference,
// which works because the loader keeps the simulator loaded for the life of the process.
class SimulatorClock : public Clock {
 public:
  explicit SimulatorClock(SimulatorPlugin& plugin) : plugin_(plugin) {}
  int SecondOfHour() override { return plugin_.SecondOfHour(); }

 private:
  SimulatorPlugin& plugin_;
};

// The simulated instrument of the configured bus, on the simulator's clock.
Backend MakeSimulated(BackendServices& sv, DeviceLibraryState& s,
                      const common::DeviceLibrarySettings& cfg) {
  // LoadSimulator throws std::runtime_error when the library cannot be loaded, and the exception
  // passes through MakeBackend to its caller.
  SimulatorPlugin& sim = LoadSimulator();
  // When the simulator declines the selection, the hardware backend of the same bus is built
  // instead and returned without the simulator's clock.
  if (!sim.Select(SelectionFrom(cfg))) {
    if (IsUsb(cfg)) return MakeUsb(sv, s, cfg);
    return IsFern(cfg) ? MakeFern(sv, s, cfg) : MakePort(sv, s, cfg);
  }
  Backend b;
  if (IsUsb(cfg)) {
    b = UsbBackend(sv, s, sim.MakeUsbDriver());
  } else if (IsFern(cfg)) {
    SimulatedTerminal terminal = sim.StartFernLine();
    // The simulated instrument is driven through the same tty driver as a named serial node, here
    // on the terminal's path. The terminal's keepAlive goes into the backend so that it outlasts
    // the driver.
    auto driver = std::make_unique<TtyFtdiDriver>(terminal.path, "SDSIM0001");
    b = FernBackend(sv, s, std::move(driver), std::move(terminal.keepAlive));
  } else {
    const common::PortIoSettings port = PortSettings();
    SimulatedDigitizer d;
    d.isa = cfg.SpectroType == 2;
    d.spectroType = cfg.SpectroType;
    d.spectroVer = cfg.SpectroVer;
    d.configuredBase = port.IoPortAddress;
    d.isaBase = cfg.ISABase;
    d.channels = cfg.NumChans;
    b = PortBackend(sv, s, port, sim.MakePortDigitizer(d));
  }
  b.clock = std::make_unique<SimulatorClock>(sim);
  return b;
}

// MakeSimulated treats whatever is neither USB nor FERN-Line as a port digitizer, so unknown buses
// must be turned away here. They are tested first, so SimulatorWanted is not even asked for them.
bool SimulatedBus(const common::DeviceLibrarySettings& cfg) {
  return (IsUsb(cfg) || IsPort(cfg) || IsFern(cfg)) && SimulatorWanted(cfg);
}

}  // namespace

const BackendEntry kBackends[4] = {
    {"simulator", SimulatedBus, MakeSimulated},
    {"usb", IsUsb, MakeUsb},
    {"port", IsPort, MakePort},
    {"fernline", IsFern, MakeFern},
};

// With SpectroBus 2 and a simulator wanted, both the first and the "usb" entry would serve; the
// first match wins. With SpectroBus 4 none does, and the result is null.
const BackendEntry* ChooseBackend(const common::DeviceLibrarySettings& cfg) {
  for (const BackendEntry& entry : kBackends) {
    if (entry.serves(cfg)) return &entry;
  }
  return nullptr;
}

Backend MakeBackend(BackendServices& services, DeviceLibraryState& state,
                    const common::DeviceLibrarySettings& cfg) {
  const BackendEntry* entry = ChooseBackend(cfg);
  return entry != nullptr ? entry->make(services, state, cfg) : Backend{};
}

}  // namespace veridan::kvdll
