// USB transport: open and bind, requests, polling and the reader thread.
#include "usb_transport.h"

#include <sys/prctl.h>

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
// Requests sent from within KVDscan (trigger, ready poll): a hung unit must not hold the
// caller's thread for more than one short poll.
constexpr int kPollRequestMs = 4;
// Set-up requests (integration time, commands, EEPROM), sent on the user's command.
constexpr int kSetupRequestMs = 500;
// A frame is read only after the unit reported it ready, so one attempt needs little time; a
// failed attempt is retried a few times before the frame is given up. Short attempts also let
// a close stop the reader without waiting for a hung unit.
constexpr int kBulkAttemptMs = 200;
constexpr int kBulkAttempts = 3;
// The reader sleeps this long between checks when nothing is pending; a resume wakes it at
// once, so the bound only matters for shutdown, not for hand-over latency.
constexpr auto kReaderPark = std::chrono::milliseconds(50);
// Read-ahead: a unit is first asked whether its frame is ready when the exposure should have
// ended, then every kReadyPoll; a unit late by far is asked less often, up to
// kLaneIdle, so a unit that never answers does not keep a core busy until its deadline.
constexpr auto kReadyPoll = std::chrono::microseconds(20);
constexpr auto kLaneIdle = std::chrono::microseconds(2000);
// How long before a frame is due the reader stops sleeping and waits awake (the sleep's
// wake-up is late by about this much).
constexpr auto kSpinWindow = std::chrono::microseconds(60);
// Stale frames a unit may still hold when read-ahead starts: at most its FIFO, in practice one.
constexpr int kFlushFrames = 4;

// A frame's words in the model's byte order.
void Unpack(const std::uint8_t* bytes, std::uint16_t* words, const ModelDescriptor& model) {
  const int n = std::min(model.frameWords, kMaxFrameWords);
  if (model.byteOrder == ByteOrder::BigEndian) {
    for (int i = 0; i < n; ++i) {
      words[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
}

int FrameBytes(const ModelDescriptor& model) {
  return 2 * std::min(model.frameWords, kMaxFrameWords);
}

}  // namespace

bool SplitPath(const std::string& path, std::string& bus, std::string& chain) {
  static const std::string kPrefix = "usb:";
  if (path.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  const std::size_t dash = path.find('-', kPrefix.size());
  if (dash == std::string::npos || dash == kPrefix.size() || dash + 1 >= path.size()) return false;
  bus = path.substr(kPrefix.size(), dash - kPrefix.size());
  chain = path.substr(dash + 1);
  return true;
}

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
  const int timeout = request == kReqTrigger ? kPollRequestMs : kSetupRequestMs;
  return driver_.VendorRequestOut(handle, request, data, length, timeout) == length;
}

bool UsbTransport::VendorIn(int channel, std::uint8_t request, std::uint8_t* data, int length) {
  if (channel < 1 || channel > kMaxChannels) return false;
  const int handle = state_.UsbHandle[channel];
  if (handle == -1) return false;
  const int timeout = request == kReqReady ? kPollRequestMs : kSetupRequestMs;
  return driver_.VendorRequestIn(handle, request, data, length, timeout) == length;
}

bool UsbTransport::IsDuplicate(int channel, const std::string& path) const {
  for (int m = channel - 1; m >= 1; --m) {
    if (ContainsPath(path, state_.UsbPath[m])) return true;
  }
  return false;
}

int UsbTransport::OpenOnRenumberedBus(std::string& path) {
  std::string bus, chain;
  if (!SplitPath(path, bus, chain)) return kOpenFailed;
  const int count = driver_.DeviceCount();
  int candidate = 0;
  for (int i = 1; i <= count; ++i) {
    std::string b, c;
    if (!SplitPath(driver_.DevicePath(i), b, c)) continue;
    if (b == bus) return kOpenFailed;  // the bus is still there: the unit itself is missing
    if (c != chain) continue;
    if (candidate != 0) return kOpenFailed;  // two buses with that chain: no safe choice
    candidate = i;
  }
  if (candidate == 0) return kOpenFailed;
  const std::string moved = driver_.DevicePath(candidate);
  for (int m = 1; m <= kMaxChannels; ++m) {
    if (state_.UsbPath[m] == moved) return kOpenFailed;  // another channel's own unit
  }
  const int handle = driver_.OpenByIndex(candidate);
  if (handle >= 0) path = moved;
  return handle;
}

int UsbTransport::OpenChannels(bool& asked, std::string& resetReason) {
  int opened = 0;
  const std::string denied =
      "permission denied: this user may not read and write the spectrometer's USB device" +
      std::string("\r") +
      "install the udev rule 60-veridan.rules (TAG+=\"uaccess\"), then re-plug the unit";
  // Units beyond the eighth were left out when the count was taken.
  const int last = std::min(state_.DeviceCount, kMaxChannels);
  for (int n = 1; n <= last; ++n) {
    bool hadPath = !state_.UsbPath[n].empty();
    int handle = hadPath ? driver_.OpenByPath(state_.UsbPath[n]) : driver_.OpenByIndex(n);
    bool rebound = false;
    if (handle == kOpenFailed && hadPath) {
      std::string path = state_.UsbPath[n];
      handle = OpenOnRenumberedBus(path);
      if (handle >= 0) {
        state_.UsbPath[n] = path;
        rebound = true;
      }
    }
    if (handle < 0 && handle != kOpenAccessDenied && hadPath && n == 1 && state_.DeviceCount == 1) {
      // A single instrument moved to another port: rebind it silently.
      state_.UsbPath[1].clear();
      hadPath = false;
      handle = driver_.OpenByIndex(1);
    }
    if (handle == kOpenBusy) {
      // Linux claims are exclusive: a unit an earlier channel holds answers busy instead of
      // opening twice. That is the duplicate the path check looks for.
      const std::string path = hadPath ? state_.UsbPath[n] : driver_.DevicePath(n);
      if (!path.empty() && IsDuplicate(n, path)) {
        if (!asked) resetReason = "Open2";
        break;
      }
    }
    if (handle == kOpenAccessDenied) {
      // Forgetting the path would not help: the same unit would be refused again.
      refused_[n] = true;
      messages_.Show(BoxKind::Error, "USB open fails on chan " + std::to_string(n) + "\r" + denied,
                     Buttons::Ok);
      continue;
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
                                      Buttons::YesNoDefaultNo);
      asked = true;
      if (a == Answer::Yes) resetReason = "Open";
      break;
    }
    state_.UsbHandle[n] = handle;
    state_.ChannelOpen[n] = true;
    {
      const UsbDriver::Ids ids = driver_.DeviceIds(handle);
      const ModelDescriptor* model = ModelByUsbIds(ids.vendorId, ids.productId);
      state_.Model[n] = model != nullptr ? model : &DefaultUsbModel();
      // A model with a fixed array decides the detector type; the others keep the settings'.
      if (state_.Model[n]->detectorType != 0)
        state_.DetectorType[n] = state_.Model[n]->detectorType;
    }
    ++opened;
    if (rebound) settings_.WriteUsbPath(n, state_.UsbPath[n]);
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
    if (IsDuplicate(n, path)) {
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
    state_.Model[n] = nullptr;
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
  if (state_.DeviceCount > kMaxChannels) {
    // Eight channels: the first eight units are bound and keep working; the rest wait.
    messages_.Show(BoxKind::Information,
                   "USB devices = " + std::to_string(state_.DeviceCount) + "\r" +
                       "Only 8 channels: units beyond the eighth are not used",
                   Buttons::Ok);
    state_.DeviceCount = kMaxChannels;
  }
  if (saved < state_.DeviceCount) {
    messages_.Show(BoxKind::Information,
                   "USB devices = " + std::to_string(state_.DeviceCount) + "\r" +
                       "New device paths = " + std::to_string(state_.DeviceCount - saved),
                   Buttons::Ok);
  }

  bool asked = false;
  std::string resetReason;
  refused_.fill(false);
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
      // A unit refused for want of permission is still the unit of its channel.
      if (!state_.UsbPath[n].empty() && !refused_[n]) settings_.WriteUsbPath(n, "");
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
    state_.Model[n] = nullptr;
    state_.ChannelOpen[n] = false;
  }
}

void UsbTransport::Close() {
  StopReadAhead();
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
  // The reader's waits are tens of microseconds before a frame is due; the default 50 us slack
  // on each wake-up would add up to a twentieth of a 1 ms exposure.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  while (state_.LibraryRunning) {
    if (state_.ScanActive && framePending_) {
      ReadPendingFrame();
      continue;
    }
    if (lanesRunning_ > 0) {
      // Reset before the pass: a poll that frees a buffer during it wakes the next one at once.
      wake_.Reset();
      const auto wait = ServeLanes();
      if (wait.count() > 0) wake_.WaitFor(wait);
      continue;
    }
    wake_.WaitFor(kReaderPark);
    wake_.Reset();
  }
}

void UsbTransport::ReadPendingFrame() {
  readFailed_ = false;
  const int channel = state_.SelectedDevice + 1;
  const int handle = (channel >= 1 && channel <= kMaxChannels) ? state_.UsbHandle[channel] : -1;
  // A close clears framePending_: no further attempt on a unit that may be hung.
  const ModelDescriptor& model = ModelOf(channel);
  const int n = handle == -1 ? 0 : ReadFrame(handle, FrameBytes(model), &framePending_);
  if (n == FrameBytes(model)) {
    Unpack(readBuffer_.data(), readerFrame_.data(), model);
    framePending_ = false;
    frameEvent_.Set();
  } else {
    // Still failing: give up this frame (the acquisition then times out) rather than keep
    // hammering a device that does not answer.
    readFailed_ = true;
    framePending_ = false;
  }
}

const ModelDescriptor& UsbTransport::ModelOf(int channel) const {
  const ModelDescriptor* m =
      channel >= 1 && channel <= kMaxChannels ? state_.Model[channel] : nullptr;
  return m != nullptr ? *m : DefaultUsbModel();
}

int UsbTransport::FrameWords() const {
  return std::min(ModelOf(state_.SelectedDevice + 1).frameWords, kMaxFrameWords);
}

int UsbTransport::ReadFrame(int handle, int bytes, const std::atomic<bool>* wanted) {
  int n = 0;
  // A short or failed read drops what it got; the frame is still in the unit, so a few more
  // attempts usually save the acquisition from waiting for its deadline.
  for (int attempt = 0; attempt < kBulkAttempts && n != bytes; ++attempt) {
    if (!state_.LibraryRunning || (wanted && !*wanted)) break;
    n = driver_.BulkRead(handle, readBuffer_.data(), bytes, kBulkAttemptMs);
  }
  return n;
}

bool UsbTransport::FrameReady(int channel) {
  std::uint8_t reply[2] = {0, 0};
  return VendorIn(channel, kReqReady, reply, 2) && reply[1] == 1;
}

std::chrono::microseconds UsbTransport::ServeLanes() {
  using namespace std::chrono;
  std::lock_guard<std::mutex> io(ioMutex_);
  microseconds wait = kLaneIdle;
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    Lane& lane = lanes_[ch];
    bool exposing, fifo;
    int slot;
    steady_clock::time_point due;
    {
      std::lock_guard<std::mutex> lock(laneMutex_);
      if (!lane.running || lane.failed) continue;
      exposing = lane.exposing;
      fifo = lane.fifo;
      due = lane.due;
      slot = lane.count < kLaneFrames ? (lane.head + lane.count) % kLaneFrames : -1;
    }
    const int handle = state_.UsbHandle[ch];
    if (handle == -1) continue;
    auto now = steady_clock::now();
    if (!exposing) {
      if (slot < 0) continue;  // every buffer waits for the caller: the unit waits too
      const bool triggered = VendorOut(ch, kReqTrigger, nullptr, 0);
      std::lock_guard<std::mutex> lock(laneMutex_);
      lane.exposing = triggered;
      lane.failed = !triggered;
      // Timed from the request's answer, when the exposure has surely begun: the first
      // question at `due` finds the frame ready.
      lane.due = steady_clock::now() + lane.exposure;
      if (triggered) wait = std::min(wait, std::max(lane.exposure, kReadyPoll));
      continue;
    }
    if (now < due) {
      const auto left = duration_cast<microseconds>(due - now);
      if (left > kSpinWindow) {
        wait = std::min(wait, left - kSpinWindow);
        continue;
      }
      // Waking up here takes tens of microseconds; the last stretch is waited out awake, so a
      // short exposure is not lengthened by a wake-up on every frame.
      while (steady_clock::now() < due) std::this_thread::yield();
    }
    // Every buffer full: a finished frame stays in the unit until the caller frees one.
    if (slot < 0) continue;
    if (!FrameReady(ch)) {
      const auto late = duration_cast<microseconds>(steady_clock::now() - due);
      wait = std::min(wait, std::clamp(late / 8, kReadyPoll, kLaneIdle));
      continue;
    }
    // A unit with a frame FIFO exposes the next frame while this one is read out (should both
    // buffers be full by then, that frame waits in the FIFO); a unit without one gives up its
    // frame before the next exposure, so it never holds more than it holds without read-ahead.
    bool overlapped = false;
    if (fifo) overlapped = VendorOut(ch, kReqTrigger, nullptr, 0);
    const auto asked = steady_clock::now();
    const ModelDescriptor& model = ModelOf(ch);
    const bool read = ReadFrame(handle, FrameBytes(model)) == FrameBytes(model);
    if (read) Unpack(readBuffer_.data(), lane.frames[slot].data(), model);
    std::lock_guard<std::mutex> lock(laneMutex_);
    lane.exposing = overlapped;
    if (overlapped) lane.due = asked + lane.exposure;
    if (read) ++lane.count;
    // A frame that could not be read is lost; the next exposure starts on the next pass.
    wait = microseconds(0);
  }
  return wait;
}

void UsbTransport::StartLane(int channel) {
  std::lock_guard<std::mutex> io(ioMutex_);
  {
    std::lock_guard<std::mutex> lock(laneMutex_);
    if (lanes_[channel].running) return;
  }
  // A frame finished before this start (by an exposure begun before a change) is not one the
  // caller asked for.
  const int handle = state_.UsbHandle[channel];
  for (int n = 0; handle != -1 && n < kFlushFrames; ++n) {
    const int bytes = FrameBytes(ModelOf(channel));
    if (!FrameReady(channel) || ReadFrame(handle, bytes) != bytes) break;
  }
  const bool triggered = TriggerChannel(channel);
  std::lock_guard<std::mutex> lock(laneMutex_);
  Lane& lane = lanes_[channel];
  lane.running = true;
  lane.exposing = triggered;
  lane.failed = !triggered;
  lane.head = 0;
  lane.count = 0;
  lane.exposure = exposure_[channel];
  lane.fifo = fifoUnit_[channel];
  lane.due = std::chrono::steady_clock::now() + lane.exposure;
  ++lanesRunning_;
  wake_.Set();
}

void UsbTransport::StopReadAhead() {
  if (lanesRunning_ == 0) return;
  std::lock_guard<std::mutex> io(ioMutex_);
  std::lock_guard<std::mutex> lock(laneMutex_);
  for (Lane& lane : lanes_) {
    lane.running = false;
    lane.exposing = false;
    lane.failed = false;
    lane.count = 0;
  }
  lanesRunning_ = 0;
}

void UsbTransport::AbandonPoll() {
  pollState_ = 0;
  StopReadAhead();
}

bool UsbTransport::ReadingAhead(int channel) const {
  if (channel < 1 || channel > kMaxChannels) return false;
  std::lock_guard<std::mutex> lock(laneMutex_);
  return lanes_[channel].running;
}

bool UsbTransport::TakeLaneFrame(int channel, RawFrameWords& raw) {
  {
    std::lock_guard<std::mutex> lock(laneMutex_);
    Lane& lane = lanes_[channel];
    if (lane.count == 0) return false;
    std::copy(lane.frames[lane.head].begin(), lane.frames[lane.head].end(), raw.begin());
    lane.head = (lane.head + 1) % kLaneFrames;
    --lane.count;
  }
  // A buffer is free again: a unit that waited for it may start its next exposure.
  wake_.Set();
  return true;
}

bool UsbTransport::Reopen(int channel) {
  // The reader uses the handle while a frame is pending; swap it only while the reader idles.
  if (framePending_ || state_.UsbPath[channel].empty()) return false;
  const int handle = driver_.OpenByPath(state_.UsbPath[channel]);
  if (handle < 0) return false;
  if (state_.UsbHandle[channel] != -1) driver_.Close(state_.UsbHandle[channel]);
  state_.UsbHandle[channel] = handle;
  // A unit that was unplugged starts with its power-on settings.
  if (integrationSent_) {
    driver_.VendorRequestOut(handle, kReqIntegrationTime, integrationRequest_.data(), 6,
                             kSetupRequestMs);
  }
  return true;
}

bool UsbTransport::TriggerChannel(int channel) {
  if (VendorOut(channel, kReqTrigger, nullptr, 0)) return true;
  // A unit that was unplugged answers nothing on its old handle; when it is back at its
  // remembered port it gets a new one. Until then each acquisition simply times out.
  return Reopen(channel) && VendorOut(channel, kReqTrigger, nullptr, 0);
}

void UsbTransport::Trigger() {
  const int channel = SelectedChannel();
  if (ReadAheadWanted() && channel >= 1 && channel <= kMaxChannels && state_.ChannelOpen[channel]) {
    StartLane(channel);
    return;
  }
  if (!state_.ExternalTrigger && channel >= 1 && channel <= kMaxChannels &&
      state_.ChannelOpen[channel]) {
    TriggerChannel(channel);
    return;
  }
  if (channel != 1) return;
  for (int n = 1; n <= state_.NumChans; ++n) {
    if (!state_.ChannelOpen[n]) continue;
    state_.SelectedDevice = n - 1;
    TriggerChannel(n);
  }
  state_.SelectedDevice = 0;
}

bool UsbTransport::Poll(RawFrameWords& raw) {
  if (lanesRunning_ > 0) {
    const int channel = SelectedChannel();
    if (ReadingAhead(channel)) return TakeLaneFrame(channel, raw);
  }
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

bool UsbTransport::ReadAheadWanted() const {
  // An external trigger arms the units itself, and a FIFO burst reads what the unit buffered.
  return state_.Continuous && !state_.ExternalTrigger && state_.FifoRemaining == 0;
}

void UsbTransport::SetIntegrationTime(int ms) {
  const auto payload = IntegrationTimeRequest(ms, state_.SpectroVer, state_.XtDivisor);
  if (!state_.ChannelOpen[1]) return;
  const int channel = SelectedChannel();
  if (channel >= 1 && channel <= kMaxChannels) {
    exposure_[channel] = std::chrono::microseconds(
        ExposureMicroseconds(EncodeIntegrationTime(ms, state_.SpectroVer)));
  }
  std::copy(payload.begin(), payload.end(), integrationRequest_.begin());
  integrationSent_ = true;
  if (VendorOut(SelectedChannel(), kReqIntegrationTime, payload.data(), 6)) return;
  if (state_.ChannelOpen[1]) VendorOut(SelectedChannel(), kReqIntegrationTime, payload.data(), 6);
}

void UsbTransport::Command(const std::array<std::uint8_t, 4>& bytes) {
  if (!state_.ChannelOpen[1]) return;
  const std::uint8_t payload[6] = {bytes[0], bytes[1], bytes[2], bytes[3], 0, 0};
  // A unit told its FIFO depth has a frame FIFO: read-ahead may start its next exposure while
  // a finished frame still waits in it.
  const int channel = SelectedChannel();
  const bool fifoDepth = bytes[0] == 3 && channel >= 1 && channel <= kMaxChannels;
  if (VendorOut(channel, kReqCommand, payload, 6) || VendorOut(channel, kReqCommand, payload, 6)) {
    if (fifoDepth) fifoUnit_[channel] = true;
    return;
  }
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
