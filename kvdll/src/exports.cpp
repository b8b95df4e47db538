// The exported C functions: one process-wide library, every call guarded against exceptions.
#include <exception>
#include <memory>
#include <string>

#include "common/install_dir.h"
#include "common/portio_settings.h"
#include "device_library.h"
#include "drivers/libusb_driver.h"
#include "drivers/libftdi_driver.h"
#include "drivers/port_io_drivers.h"
#include "drivers/tty_ftdi_driver.h"
#include "sim/fernline_instrument.h"
#include "transport/fernline_transport.h"
#include "sim/port_digitizer.h"
#include "transport/port_io_transport.h"
#include "kvdll.h"
#include "sim/simulator.h"
#include "transport/usb_transport.h"

namespace veridan::kvdll {
namespace {

// Handed over in Backend::clock by the simulated backends, so time comes from the simulator
// instead of the system.
class SimulatorClock : public Clock {
 public:
  int SecondOfHour() override { return sim::SecondOfHour(); }
};

// The state behind the exports. library is declared last, so the clock, message sink and settings
// passed to it are built before it and destroyed after it.
struct Globals {
  SystemClock clock;
  CallbackMessageSink messages;
  InstallDirSettingsStore settings;
  std::string lastError;
  // The callback captures this, so a Globals object must stay where it was built; the static in
  // G() ensures that.
  DeviceLibrary library{clock, messages, settings,
                        [this](DeviceLibraryState& s, const common::DeviceLibrarySettings& cfg) {
                          return MakeBackend(s, cfg);
                        }};

  // SpectroBus picks the family: 0 or 1 the port digitizers, 2 USB, 3 the FERN-Line instrument.
  // Other values return a Backend with no transport set.
  Backend MakeBackend(DeviceLibraryState& s, const common::DeviceLibrarySettings& cfg) {
    Backend b;
    if (cfg.SpectroBus == 0 || cfg.SpectroBus == 1) return MakePortBackend(s, cfg);
    if (cfg.SpectroBus == 3) return MakeFernBackend(s, cfg);
    if (cfg.SpectroBus != 2) return b;
    std::shared_ptr<UsbDriver> driver;
    // The simulator is asked first, and real hardware is used only when it declines. Fault and
    // sample settings apply only once it is selected.
    if (sim::SelectAtStartup(cfg.SimScene, cfg.SimDevices, cfg.SimNoise)) {
      sim::SelectFaultAtStartup(
          {cfg.SimFault, cfg.SimFaultUnit, cfg.SimFaultAfter, cfg.SimReplugMs});
      sim::SelectSampleAtStartup(cfg.SimSample);
      driver = sim::MakeUsbDriver();
      b.clock = std::make_unique<SimulatorClock>();
    } else {
      auto ids = BuiltInUsbIds();
      ids.insert(ids.end(), cfg.ExtraUsbIds.begin(), cfg.ExtraUsbIds.end());
      driver = std::make_shared<LibusbDriver>(std::move(ids));
    }
    b.transport = std::make_unique<UsbTransport>(s, *driver, settings, messages);
    // The transport is given the driver by reference, so the shared pointer travels along in
    // keepAlive; without it the driver would be destroyed on return.
    b.keepAlive = driver;
    return b;
  }

  // The FERN-Line instrument: simulated on a pseudo-terminal through the tty backend, a
  // named serial node, or libftdi1.
  Backend MakeFernBackend(DeviceLibraryState& s, const common::DeviceLibrarySettings& cfg) {
    // Members are destroyed in reverse order, so the driver closes its node before the instrument
    // behind it goes away.
    struct Parts {
      std::unique_ptr<sim::FernLineInstrument> instrument;
      std::unique_ptr<FtdiDriver> driver;
    };
    auto parts = std::make_shared<Parts>();
    Backend b;
    if (sim::SelectAtStartup(cfg.SimScene, cfg.SimDevices, cfg.SimNoise)) {
      sim::SelectFaultAtStartup(
          {cfg.SimFault, cfg.SimFaultUnit, cfg.SimFaultAfter, cfg.SimReplugMs});
      sim::SelectSampleAtStartup(cfg.SimSample);
      // The instrument must exist first, because its Path() names the node the driver opens.
      parts->instrument = std::make_unique<sim::FernLineInstrument>(sim::InstrumentFault());
      parts->driver = std::make_unique<TtyFtdiDriver>(parts->instrument->Path(), "SDSIM0001");
      b.clock = std::make_unique<SimulatorClock>();
    } else if (!cfg.FernDevice.empty()) {
      parts->driver = std::make_unique<TtyFtdiDriver>(cfg.FernDevice, "SDTTY");
    } else {
      parts->driver = std::make_unique<LibftdiDriver>();
    }
    b.transport = std::make_unique<FernLineTransport>(s, *parts->driver, messages);
    b.keepAlive = parts;
    return b;
  }

  // The parallel-port and ISA digitizers, real or simulated.
  Backend MakePortBackend(DeviceLibraryState& s, const common::DeviceLibrarySettings& cfg) {
    Backend b;
    // Read for simulated digitizers too, since the simulator is told the configured base address.
    const common::PortIoSettings port =
        common::ReadPortIoSettings(common::PortIoPath(common::ResolveInstallDir()));
    std::shared_ptr<PortIo> io;
    if (sim::SelectAtStartup(cfg.SimScene, cfg.SimDevices, cfg.SimNoise)) {
      sim::SelectFaultAtStartup(
          {cfg.SimFault, cfg.SimFaultUnit, cfg.SimFaultAfter, cfg.SimReplugMs});
      sim::SelectSampleAtStartup(cfg.SimSample);
      sim::PortDigitizerOptions o;
      // SpectroType 2 means the ISA card, here and in the MakePortIo call below; keep the two
      // tests alike.
      o.isa = cfg.SpectroType == 2;
      o.spectroType = cfg.SpectroType;
      o.spectroVer = cfg.SpectroVer;
      o.configuredBase = port.IoPortAddress;
      o.isaBase = cfg.ISABase;
      o.channels = cfg.NumChans;
      io = std::make_shared<sim::SimPortDigitizer>(o);
      b.clock = std::make_unique<SimulatorClock>();
    } else {
      io = MakePortIo(port, cfg.SpectroType == 2);
    }
    // Stays empty unless port.present is set, so the transport can tell a configured address from
    // none. MakePortIo above receives the address in either case.
    std::optional<int> registryBase;
    if (port.present) registryBase = port.IoPortAddress;
    b.transport = std::make_unique<PortIoTransport>(s, *io, messages, registryBase);
    b.keepAlive = io;
    return b;
  }
};

// Built on the first call, not at load time, and initialised once even if several threads arrive
// together. That covers construction only; the exports take no lock of their own.
Globals& G() {
  static Globals globals;
  return globals;
}

// Turns any exception into onError, because none may cross the C boundary. The reason is dropped
// and lastError keeps its earlier text; KVDinit and KVDscan have their own handlers to record it.
template <typename F, typename R>
R Guard(F f, R onError) noexcept {
  try {
    return f();
  } catch (...) {
    return onError;
  }
}

template <typename F>
void GuardVoid(F f) noexcept {
  try {
    f();
  } catch (...) {
    // An export has no way to report; the state stays as the failing step left it.
  }
}

}  // namespace
}  // namespace veridan::kvdll

using veridan::kvdll::G;
using veridan::kvdll::Guard;
using veridan::kvdll::GuardVoid;

extern "C" {

KVD_API int KVDinit(void) {
  try {
    // Cleared before the attempt, so text found after a return of -1 belongs to this call. No
    // other export clears it.
    G().lastError.clear();
    G().library.Init();
    return 0;
  } catch (const std::exception& e) {
    G().lastError = e.what();
  } catch (...) {
    G().lastError = "KVDinit failed";
  }
  return -1;
}

KVD_API int KVDscan(int channel, float** spectrum) {
  try {
    return G().library.Scan(channel, spectrum);
  } catch (const std::exception& e) {
    // A failed frame read ("KVDriver ai error") cannot cross the C boundary; the caller sees a
    // time-out and can read the reason.
    G().lastError = e.what();
  } catch (...) {
    G().lastError = "KVDscan failed";
  }
  return static_cast<int>(KVD_SCAN_TIMEOUT);
}

KVD_API void KVDrate(int ms) {
  GuardVoid([&] { G().library.Rate(ms); });
}

KVD_API void KVDclose(void) {
  GuardVoid([] { G().library.Close(); });
}

KVD_API void KVDupdate(int framesToAverage, int smoothingLevel, int tempComp) {
  GuardVoid([&] { G().library.Update(framesToAverage, smoothingLevel, tempComp); });
}

KVD_API void KVDxtmode(int mode) {
  GuardVoid([&] { G().library.XtMode(mode); });
}

KVD_API void KVDxtrate(int code) {
  GuardVoid([&] { G().library.XtRate(code); });
}

// A failure looks like a time-out, as in KVDscan, but lastError is not updated.
KVD_API int KVDscanLV(int channel, float* values) {
  return Guard([&] { return G().library.ScanLV(channel, values); },
               static_cast<int>(KVD_SCAN_TIMEOUT));
}

// A return of 0 means either no devices or a failed count.
KVD_API int KVDdevcnt(void) {
  return Guard([] { return G().library.DevCount(); }, 0);
}

// The first argument is accepted but ignored; address alone selects what is read. KVDeeWrite does
// the same.
KVD_API bool KVDeeRead(uint16_t /*first*/, uint16_t address, uint8_t* data) {
  return Guard([&] { return G().library.EeRead(address, data); }, false);
}

KVD_API bool KVDeeWrite(uint16_t /*first*/, uint16_t address, const uint8_t* data) {
  return Guard([&] { return G().library.EeWrite(address, data); }, false);
}

KVD_API void KVDloadMap(void) {
  GuardVoid([] { G().library.LoadMap(); });
}

KVD_API int KVDfifo(void) {
  return Guard([] { return G().library.Fifo(); }, 0);
}

KVD_API void KVDnew(int32_t opcode, int32_t value, int32_t third, int32_t fourth) {
  GuardVoid([&] { G().library.New(opcode, value, third, fourth); });
}

// Any nonzero value turns it on, so -1 and 1 are equal.
KVD_API void KVDcontinuous(int on) {
  GuardVoid([&] { G().library.SetContinuous(on != 0); });
}

KVD_API void KVDrateon(int channel, int ms) {
  GuardVoid([&] { G().library.RateOn(channel, ms); });
}

KVD_API int KVDreadahead(void) {
  return Guard([] { return G().library.ReadsAhead() ? 1 : 0; }, 0);
}

// Goes to the message sink directly, so a host can install its callback before KVDinit and receive
// boxes shown during start-up. A null fn returns to stderr. The context pointer is kept and must
// stay valid while installed.
KVD_API void KVDsetMessageBox(KVDMessageBoxFn fn, void* context) {
  GuardVoid([&] { G().messages.Install(fn, context); });
}

// The pointer refers to the library's own string: do not free it, and copy the text before the
// next KVDinit or KVDscan, which may replace it.
KVD_API const char* KVDlastError(void) {
  return Guard([] { return G().lastError.c_str(); }, "");
}

}  // extern "C"
