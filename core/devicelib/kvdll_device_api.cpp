// The KVD functions behind the DeviceApi port.
#include "core/devicelib/kvdll_device_api.h"

#include <kvdll.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace veridan::devicelib {

KvdllDeviceApi::KvdllDeviceApi(platform::UserDialogs& dialogs) : dialogs_(dialogs) {
  // The library hands `this` back to OnMessageBox as the context, so the adapter has to stay at
  // one address; the deleted copy operations see to that.
  KVDsetMessageBox(&KvdllDeviceApi::OnMessageBox, this);
}

KvdllDeviceApi::~KvdllDeviceApi() {
  // Without this, a message box raised after destruction would reach OnMessageBox with a dangling
  // context.
  KVDsetMessageBox(nullptr, nullptr);
}

// Translates the library's kind and button codes into one UserDialogs call and the answer back
// into a KVD id. Being static, it fits a plain C callback, and the object comes back through
// `context`.
int KvdllDeviceApi::OnMessageBox(void* context, int kind, const char* text, int buttons) {
  auto* self = static_cast<KvdllDeviceApi*>(context);
  platform::MessageKind k = platform::MessageKind::Information;
  switch (kind) {
    case KVD_MB_ERROR:
      k = platform::MessageKind::Error;
      break;
    case KVD_MB_WARNING:
      k = platform::MessageKind::Warning;
      break;
    case KVD_MB_CONFIRMATION:
      k = platform::MessageKind::Confirmation;
      break;
    default:
      break;
  }
  // The default-no bit is masked off first, so a yes/no box matches with or without it; any other
  // button set is shown with OK alone.
  const bool yesNo = (buttons & ~KVD_MB_DEFAULT_NO) == KVD_MB_YESNO;
  platform::Buttons set = yesNo ? (platform::kYes | platform::kNo) : platform::kOk;
  if (yesNo && (buttons & KVD_MB_DEFAULT_NO)) set |= platform::kDefaultNo;
  const auto answer = self->dialogs_.Message(k, "", text ? text : "", set);
  if (!yesNo) return KVD_ID_OK;
  // Any answer but Yes is reported as No.
  return answer == platform::DialogResult::Yes ? KVD_ID_YES : KVD_ID_NO;
}

int KvdllDeviceApi::Init() {
  const int result = KVDinit();
  if (result < 0) {
    const char* text = KVDlastError();
    throw std::runtime_error(text && *text ? text : "Device library start-up failed");
  }
  return result;
}

int KvdllDeviceApi::Scan(int channel, const float** spectrum) {
  // Stays null unless KVDscan sets it; the caller then gets the library's own pointer, not a copy.
  float* buffer = nullptr;
  const int result = KVDscan(channel, &buffer);
  if (spectrum) *spectrum = buffer;
  return result;
}

void KvdllDeviceApi::Rate(int ms) {
  KVDrate(ms);
}
void KvdllDeviceApi::RateOn(int channel, int ms) {
  KVDrateon(channel, ms);
}
void KvdllDeviceApi::Close() {
  KVDclose();
}
void KvdllDeviceApi::Update(int frames, int smoothing, int temp) {
  KVDupdate(frames, smoothing, temp);
}
void KvdllDeviceApi::XtMode(int mode) {
  KVDxtmode(mode);
}
void KvdllDeviceApi::XtRate(int code) {
  KVDxtrate(code);
}
int KvdllDeviceApi::DevCount() {
  return KVDdevcnt();
}
bool KvdllDeviceApi::EeRead(std::uint16_t address, std::uint8_t* data32) {
  return KVDeeRead(0, address, data32);
}
bool KvdllDeviceApi::EeWrite(std::uint16_t address, const std::uint8_t* data32) {
  return KVDeeWrite(0, address, data32);
}
void KvdllDeviceApi::LoadMap() {
  KVDloadMap();
}
int KvdllDeviceApi::Fifo() {
  return KVDfifo();
}
void KvdllDeviceApi::New(int opcode, int value, int third, int fourth) {
  KVDnew(opcode, value, third, fourth);
}
void KvdllDeviceApi::Continuous(bool on) {
  KVDcontinuous(on ? 1 : 0);
}
bool KvdllDeviceApi::ReadsAhead() {
  return KVDreadahead() != 0;
}
std::optional<platform::DeviceModel> KvdllDeviceApi::Model(int channel) {
  // Zeroed, so a field the library leaves alone reads as 0 or false below.
  KVDModelInfo info{};
  if (KVDmodel(channel, &info) != 0) return std::nullopt;
  platform::DeviceModel m;
  // The length is bounded by the array, so a name that fills it without a terminating zero is
  // still read correctly.
  m.name = std::string(info.name, strnlen(info.name, sizeof info.name));
  m.pixels = info.pixels;
  m.skipPixels = info.skip_pixels;
  m.inGaAs = info.detector_kind == 1;
  m.detectorType = info.detector_type;
  m.fullScale = info.full_scale;
  m.eeprom = info.eeprom != 0;
  m.fifo = info.fifo != 0;
  m.gain = info.gain != 0;
  return m;
}

}  // namespace veridan::devicelib
