// USB transport: open and bind, requests, polling and the reader thread.
#include "usb_transport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "integration_time.h"

namespace veridan::kvdll {

namespace {

constexpr auto kPollWait = std::chrono::milliseconds(4);
// The reader sleeps this long between checks when nothing is pending; a resume wakes it at
// once, so the bound only matters for shutdown, not for hand-over latency.
constexpr auto kReaderPark = std::chrono::milliseconds(50);

}  // namespace

bool ContainsPath(const std::string& devicePath, const std::string& remembered) {
  if (remembered.empty()) return false;
  for (std::size_t pos = devicePath.find(remembered); pos != std::string::npos;
       pos = devicePath.find(remembered, pos + 1)) {
    const std::size_t end = pos + remembered.size();
    if (end == devicePath.size()) return true;
    const unsigned char next = static_cast<unsigned char>(devicePath[end]);
    if (!std::isdigit(next) && next != '.') return true;
  }
  return false;
}

UsbTransport::UsbTransport(DeviceLibraryState& state, UsbDriver& driver, SettingsStore& settings,
                           MessageSink& messages)
    : state_(state), driver_(driver), settings_(settings), messages_(messages) {}

UsbTransport::~UsbTransport() {
  Close();
}

bool UsbTransport::VendorOut(int channel, std::uint8_t request, const std::uint8_t* data,
                             int length) {
  if (channel < 1 || channel > kMaxChannels) return false;
  const int handle = state_.UsbHandle[channel];
  if (handle == -1) return false;
  return driver_.VendorRequestOut(handle, request, data, length) == length;
}

bool UsbTransport::VendorIn(int channel, std::uint8_t request, std::uint8_t* data, int length) {
  if (channel < 1 || channel > kMaxChannels) return false;
  const int handle = state_.UsbHandle[channel];
  if (handle == -1) return false;
  return driver_.VendorRequestIn(handle, request, data, length) == length;
}

int UsbTransport::OpenChannels(bool& asked, std::string& resetReason) {
  int opened = 0;
  // More devices than channels: the ninth and later stay unbound.
  const int last = std::min(state_.DeviceCount, kMaxChannels);
  for (int n = 1; n <= last; ++n) {
    bool hadPath = !state_.UsbPath[n].empty();
    int handle = hadPath ? driver_.OpenByPath(state_.UsbPath[n]) : driver_.OpenByIndex(n);
    if (handle < 0 && hadPath && n == 1 && state_.DeviceCount == 1) {
      // A single instrument moved to another port: rebind it silently.
      state_.UsbPath[1].clear();
      hadPath = false;
      handle = driver_.OpenByIndex(1);
    }
    if (handle < 0) {
      if (!hadPath) {
        messages_.Show(
            BoxKind::Error,
            "USB open fails on chan " + std::to_string(n) + "\r" + "connect to another USB port",
            Buttons::Ok);
        continue;
      }
      const Answer a = messages_.Show(BoxKind::Error,
                                      "USB open fails on chan " + std::to_string(n) + " for" +
                                          "\r" + "port previously established." + "\r\r" +
                                          "Exit now, check cables, then re-start." + "\r\r" +
                                          "Clear previously saved USB port paths ?",
                                      Buttons::YesNo);
      asked = true;
      if (a == Answer::Yes) resetReason = "Open";
      break;
    }
    state_.UsbHandle[n] = handle;
    state_.ChannelOpen[n] = true;
    ++opened;
    std::string path;
    if (hadPath) {
      path = state_.UsbPath[n];
    } else {
      path = driver_.DevicePath(n);
      if (path.empty()) {
        messages_.Show(BoxKind::Error,
                       "GetDevicePath fails on chan " + std::to_string(n) + "\r" +
                           "connect to another USB port",
                       Buttons::Ok);
        continue;
      }
      if (path.size() > 255) path.resize(255);
    }
    bool duplicate = false;
    for (int m = n - 1; m >= 1; --m) {
      if (ContainsPath(path, state_.UsbPath[m])) duplicate = true;
    }
    if (duplicate) {
      if (!asked) resetReason = "Open2";
      break;
    }
    if (!hadPath) {
      state_.UsbPath[n] = path;
      settings_.WriteUsbPath(n, path);
    }
  }
  return opened;
}

bool UsbTransport::Open() {
  for (int n = 1; n <= kMaxChannels; ++n) {
    state_.UsbHandle[n] = -1;
    state_.ChannelOpen[n] = false;
  }
  int saved = 0;
  for (int n = 1; n <= kMaxChannels; ++n) saved += state_.UsbPath[n].empty() ? 0 : 1;

  state_.DeviceCount = std::max(0, driver_.DeviceCount());
  if (state_.DeviceCount == 0) {
    messages_.Show(BoxKind::Error,
                   "ORCA/LYNX-Line/PB-Link device not present\r (for FERN-Line use "
                   "Setup->Interface)",
                   Buttons::Ok);
    return false;
  }
  if (saved < state_.DeviceCount) {
    messages_.Show(BoxKind::Information,
                   "USB devices = " + std::to_string(state_.DeviceCount) + "\r" +
                       "New device paths = " + std::to_string(state_.DeviceCount - saved),
                   Buttons::Ok);
  }

  bool asked = false;
  std::string resetReason;
  int opened = OpenChannels(asked, resetReason);
  if (!resetReason.empty()) {
    messages_.Show(BoxKind::Warning,
                   resetReason + " problem: USB port-path memory reset..." + "\r\r" +
                       "Verify spectrometer coefficients for each channel" + "\r" +
                       "match respective unit label via Setup->Unit menu",
                   Buttons::Ok);
    for (auto& p : state_.UsbPath) p.clear();
    settings_.EraseUsbPaths();
    CloseAll();
    // One re-enumeration by index. Should it find a duplicate again (a device listed twice by
    // the driver), a second reset could not do better, so the binding stands as found.
    resetReason.clear();
    opened = OpenChannels(asked, resetReason);
  }
  if (!asked) {
    for (int n = opened + 1; n <= kMaxChannels; ++n) {
      if (!state_.UsbPath[n].empty()) settings_.WriteUsbPath(n, "");
    }
  }
  if (opened < state_.DeviceCount) {
    messages_.Show(BoxKind::Error, "USB device open count", Buttons::Ok);
    state_.DeviceCount = 0;
  }
  if (state_.ChannelOpen[1]) StartReader();
  return state_.ChannelOpen[1];
}

void UsbTransport::CloseAll() {
  for (int n = 1; n <= kMaxChannels; ++n) {
    if (state_.UsbHandle[n] != -1) driver_.Close(state_.UsbHandle[n]);
    state_.UsbHandle[n] = -1;
    state_.ChannelOpen[n] = false;
  }
}

void UsbTransport::Close() {
  framePending_ = false;
  StopReader();
  CloseAll();
  pollState_ = 0;
}

void UsbTransport::StartReader() {
  if (readerThread_.joinable()) return;
  frameEvent_.Reset();
  try {
    readerThread_ = std::thread([this] { ReaderLoop(); });
  } catch (const std::system_error&) {
    throw std::runtime_error("KVDll threadR error");
  }
}

void UsbTransport::StopReader() {
  if (!readerThread_.joinable()) return;
  state_.LibraryRunning = false;
  wake_.Set();
  readerThread_.join();
}

void UsbTransport::ReaderLoop() {
  while (state_.LibraryRunning) {
    if (!state_.ScanActive || !framePending_) {
      wake_.WaitFor(kReaderPark);
      wake_.Reset();
      continue;
    }
    readFailed_ = false;
    const int channel = state_.SelectedDevice + 1;
    const int handle = (channel >= 1 && channel <= kMaxChannels) ? state_.UsbHandle[channel] : -1;
    const int n = handle == -1 ? 0 : driver_.BulkRead(handle, readBuffer_.data(), kFrameBytes);
    if (n == kFrameBytes) {
      for (int i = 0; i < kFrameWords; ++i) {
        readerFrame_[i] =
            static_cast<std::uint16_t>(readBuffer_[2 * i] | (readBuffer_[2 * i + 1] << 8));
      }
      framePending_ = false;
      frameEvent_.Set();
    } else {
      // A failed or short read gives up this frame (the acquisition then times out) instead of
      // retrying at full speed against a device that keeps failing.
      readFailed_ = true;
      framePending_ = false;
    }
  }
}

void UsbTransport::Trigger() {
  const int channel = SelectedChannel();
  if (!state_.ExternalTrigger && channel >= 1 && channel <= kMaxChannels &&
      state_.ChannelOpen[channel]) {
    VendorOut(channel, kReqTrigger, nullptr, 0);
    return;
  }
  if (channel != 1) return;
  for (int n = 1; n <= state_.NumChans; ++n) {
    if (!state_.ChannelOpen[n]) continue;
    state_.SelectedDevice = n - 1;
    VendorOut(n, kReqTrigger, nullptr, 0);
  }
  state_.SelectedDevice = 0;
}

bool UsbTransport::Poll(RawFrameWords& raw) {
  bool complete;
  if (pollState_ == 9) {
    complete = frameEvent_.WaitFor(kPollWait);
  } else {
    std::uint8_t reply[2] = {0, 0};
    if (!VendorIn(SelectedChannel(), kReqReady, reply, 2)) {
      pollState_ = 9;
      return false;
    }
    if (reply[1] != 1) return false;
    frameEvent_.Reset();
    framePending_ = true;
    wake_.Set();
    complete = frameEvent_.WaitFor(kPollWait);
    if (!complete) pollState_ = 9;
  }
  if (!complete) return false;
  // Consumed: the same signal must never count as a second frame.
  frameEvent_.Reset();
  pollState_ = 0;
  std::copy(readerFrame_.begin(), readerFrame_.end(), raw.begin());
  return true;
}

void UsbTransport::SetIntegrationTime(int ms) {
  const auto payload = IntegrationTimeRequest(ms, state_.SpectroVer, state_.XtDivisor);
  if (!state_.ChannelOpen[1]) return;
  if (VendorOut(SelectedChannel(), kReqIntegrationTime, payload.data(), 6)) return;
  if (state_.ChannelOpen[1]) VendorOut(SelectedChannel(), kReqIntegrationTime, payload.data(), 6);
}

void UsbTransport::Command(const std::array<std::uint8_t, 4>& bytes) {
  if (!state_.ChannelOpen[1]) return;
  const std::uint8_t payload[6] = {bytes[0], bytes[1], bytes[2], bytes[3], 0, 0};
  if (VendorOut(SelectedChannel(), kReqCommand, payload, 6)) return;
  if (VendorOut(SelectedChannel(), kReqCommand, payload, 6)) return;
  messages_.Show(BoxKind::Error,
                 "KVDnew VRQ pf=" + std::to_string(bytes[0]) + " " + std::to_string(bytes[1]),
                 Buttons::Ok);
}

bool UsbTransport::EeRead(std::uint16_t address, std::uint8_t* data32) {
  std::uint8_t request[35] = {};
  request[0] = static_cast<std::uint8_t>(address >> 8);
  request[1] = static_cast<std::uint8_t>(address & 0xFF);
  request[2] = 1;
  // A refused address must not let the read return the block of the previous address.
  if (!VendorOut(SelectedChannel(), kReqEepromAddress, request, 35)) return false;
  std::uint8_t reply[33] = {};
  if (!VendorIn(SelectedChannel(), kReqEepromRead, reply, 33)) return false;
  std::memcpy(data32, reply + 1, 32);
  return true;
}

bool UsbTransport::EeWrite(std::uint16_t address, const std::uint8_t* data32) {
  std::uint8_t request[35] = {};
  request[0] = static_cast<std::uint8_t>(address >> 8);
  request[1] = static_cast<std::uint8_t>(address & 0xFF);
  request[2] = 0x45;
  std::memcpy(request + 3, data32, 32);
  return VendorOut(SelectedChannel(), kReqEepromAddress, request, 35);
}

}  // namespace veridan::kvdll
