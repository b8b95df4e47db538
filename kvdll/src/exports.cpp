// The exported C functions: one process-wide library, every call guarded against exceptions.
#include <exception>
#include <memory>
#include <string>

#include "backends/backends.h"
#include "common/c_boundary.h"
#include "device_library.h"
#include "kvdll.h"

namespace veridan::kvdll {
namespace {

// Everything the exports share. Members are built in this order and destroyed in reverse, so
// library must stay last: its constructor takes the objects above it.
struct Globals {
  SystemClock clock;
  CallbackMessageSink messages;
  InstallDirSettingsStore settings;
  std::string lastError;
  BackendServices services{settings, messages};
  DeviceLibrary library{clock, messages, settings,
                        [this](DeviceLibraryState& s, const common::DeviceLibrarySettings& cfg) {
                          return MakeBackend(services, s, cfg);
                        }};
};

// Built by the first export that runs, and only once even if several threads arrive together.
// After that no lock is taken here.
Globals& G() {
  static Globals globals;
  return globals;
}

using veridan::common::Guard;

// Callers put G() inside the lambda, so a failure while building the globals is swallowed too.
// Nothing is written to lastError.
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

// Returns 0 on success and -1 on failure, with the reason in lastError. Clearing it first keeps an
// older failure from showing after a good start.
KVD_API int KVDinit(void) {
  try {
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

// A successful scan does not clear lastError; only KVDinit does, so an older reason may still be
// there.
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

// Unlike KVDscan, an exception here gives the time-out code without recording a reason.
KVD_API int KVDscanLV(int channel, float* values) {
  return Guard([&] { return G().library.ScanLV(channel, values); },
               static_cast<int>(KVD_SCAN_TIMEOUT));
}

// A failure is reported as 0, which the caller cannot tell from no devices.
KVD_API int KVDdevcnt(void) {
  return Guard([] { return G().library.DevCount(); }, 0);
}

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

KVD_API void KVDcontinuous(int on) {
  GuardVoid([&] { G().library.SetContinuous(on != 0); });
}

KVD_API void KVDrateon(int channel, int ms) {
  GuardVoid([&] { G().library.RateOn(channel, ms); });
}

KVD_API int KVDreadahead(void) {
  return Guard([] { return G().library.ReadsAhead() ? 1 : 0; }, 0);
}

// Install it before KVDinit if boxes shown during start-up should reach the host. A null fn
// returns to stderr output. The context pointer is kept and handed to each callback, so it must
// stay valid until replaced.
KVD_API void KVDsetMessageBox(KVDMessageBoxFn fn, void* context) {
  GuardVoid([&] { G().messages.Install(fn, context); });
}

KVD_API int KVDmodel(int channel, KVDModelInfo* info) {
  return Guard(
      [&] {
        const veridan::kvdll::ModelDescriptor* m = G().library.Model(channel);
        // In both cases the result is -1 and the caller's structure is not touched.
        if (m == nullptr || info == nullptr) return -1;
        *info = KVDModelInfo{};
        // copy adds no terminator; the structure was zeroed just before and one byte is held back,
        // so the name always ends in 0. Longer names are cut.
        m->name.copy(info->name, sizeof info->name - 1);
        info->vendor_id = m->vendorId;
        info->product_id = m->productId;
        info->frame_words = m->frameWords;
        info->big_endian = m->byteOrder == veridan::kvdll::ByteOrder::BigEndian ? 1 : 0;
        info->pixels = m->pixels;
        info->skip_pixels = m->skipPixels;
        info->detector_kind = m->kind == veridan::kvdll::DetectorKind::InGaAs ? 1 : 0;
        // 0 means the settings decide the type, as for "vis"; "nir" reports its fixed 5.
        info->detector_type = m->detectorType;
        info->full_scale = m->fullScale;
        info->eeprom = m->eeprom ? 1 : 0;
        info->fifo = m->fifo ? 1 : 0;
        info->gain = m->gain ? 1 : 0;
        return 0;
      },
      -1);
}

// The pointer refers to the library's own string. The caller must not free it, and should copy the
// text before another KVDinit or KVDscan changes it.
KVD_API const char* KVDlastError(void) {
  return Guard([] { return G().lastError.c_str(); }, "");
}

}  // extern "C"
