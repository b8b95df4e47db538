// Library open/close, the KVDscan state machine and the integration-time, trigger, FIFO and
// command operations.
#include "device_library.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "deadline.h"

namespace veridan::kvdll {

DeviceLibrary::DeviceLibrary(Clock& clock, MessageSink& messages, SettingsStore& settings,
                             BackendFactory factory)
    : clock_(clock), messages_(messages), settings_(settings), factory_(std::move(factory)) {}

DeviceLibrary::~DeviceLibrary() {
  // The reader thread must not outlive the state it reads.
  DropBackend();
}

void DeviceLibrary::DropBackend() {
  if (backend_.transport) backend_.transport->Close();
  backend_.transport.reset();
  backend_.clock.reset();
  backend_.keepAlive.reset();
}

void DeviceLibrary::Init() {
  if (s_.InitCount >= 1) {
    ++s_.InitCount;
    return;
  }
  s_.ScanBuffer.reset(new (std::nothrow) Spectrum{});
  // Set again on every open: a library closed and reopened in one process must run its reader.
  s_.LibraryRunning = s_.ScanBuffer != nullptr;

  const common::DeviceLibrarySettings cfg = settings_.Read();
  s_.IntegrationTime = cfg.DataSampleFreq;
  s_.ScansToAvg = cfg.ScansToAvg;
  s_.PixSmoothing = cfg.PixSmoothing;
  s_.TempComp = cfg.TempComp;
  s_.NumChans = cfg.NumChans;
  s_.SpectroType = cfg.SpectroType;
  s_.SpectroVer = cfg.SpectroVer;
  s_.SpectroBus = cfg.SpectroBus;
  s_.XTrate = cfg.XTrate;
  s_.SetEPP = cfg.SetEPP;
  s_.XTshift = cfg.XTshift;
  s_.R6OVRide = cfg.R6OVRide;
  s_.IgAvgBuf = cfg.IgAvgBuf;
  s_.IsaBase = cfg.ISABase;
  s_.InGaAsPixels = cfg.InGaAsNumPix;
  s_.InGaAsChannel = cfg.InGaAsChannel;
  s_.DetectorType = cfg.DetectorType;
  s_.UsbPath = cfg.UsbPath;

  DropBackend();
  if (factory_) backend_ = factory_(s_, cfg);

  for (auto& c : s_.Dark.channels) c.UpdateDue = false;
  s_.Dark.DarkUpdateDeadline = Now().SecondOfHour() + 16;
  s_.InitCount = 1;

  if (backend_.transport) {
    if (backend_.transport->Open()) {
      XtRate(s_.XTrate);
      Rate(s_.IntegrationTime);
      // The parallel-port digitizer takes a time only on the channel it addresses.
      if ((s_.SpectroBus == 0 || s_.SpectroBus == 1) && s_.SpectroType == 1 && s_.NumChans > 1) {
        for (int k = 1; k < s_.NumChans && k < kMaxChannels; ++k) {
          s_.SelectedDevice = k;
          Rate(s_.IntegrationTime);
        }
        s_.SelectedDevice = 0;
      }
    }
  } else if (s_.SpectroBus == 3) {
    messages_.Show(BoxKind::Error, "FERN-Line spectro not found", Buttons::Ok);
    s_.DeviceCount = 0;
  } else if (s_.SpectroBus == 0 || s_.SpectroBus == 1) {
    throw std::runtime_error("KVDriver ac error");
  }
}

void DeviceLibrary::Close() {
  if (s_.InitCount <= 0) return;  // an unmatched close must not reopen the count below zero
  if (--s_.InitCount > 0) return;
  DropBackend();
  s_.ScanBuffer.reset();
  s_.LibraryRunning = false;
  // A later open starts from an idle acquisition.
  s_.ScanActive = false;
  s_.RetriggerPending = false;
  s_.Prearmed = false;
  s_.RatePending = false;
  s_.FifoRemaining = 0;
  s_.FramesAccumulated = 0;
}

void DeviceLibrary::SetDeadline() {
  s_.ReadoutDeadline =
      ReadoutDeadlineFrom(Now().SecondOfHour(), s_.IntegrationTime, s_.XtDivisor, s_.ScansToAvg);
}

void DeviceLibrary::Arm(int channel) {
  if (s_.ScanActive && channel == s_.ActiveChannel && s_.RetriggerPending) {
    s_.RetriggerPending = false;
    s_.SelectedDevice = channel - 1;
    if (backend_.transport) backend_.transport->Trigger();
    SetDeadline();
  } else if (!s_.ScanActive || channel != s_.ActiveChannel) {
    if (s_.ScansToAvg > 1) s_.ScanBuffer->fill(0.0f);
    s_.FramesAccumulated = 0;
    // A re-trigger left over from an abandoned acquisition must not fire into the new one.
    s_.RetriggerPending = false;
    s_.ActiveChannel = channel;
    s_.SelectedDevice = channel - 1;
    if (backend_.transport) backend_.transport->Trigger();
    SetDeadline();
    s_.ScanActive = true;
  }
}

void DeviceLibrary::DiscardPrearmed() {
  if (s_.Prearmed && s_.ScanActive) {
    s_.ScanActive = false;
    if (backend_.transport) backend_.transport->AbandonPoll();
  }
  s_.Prearmed = false;
  // Units kept exposing for channels other than the active one count as pre-armed too.
  if (backend_.transport) backend_.transport->StopReadAhead();
}

void DeviceLibrary::Rearm() {
  // The spectrum just handed over stays in ScanBuffer: the next frame is converted into it
  // only on a later poll, after the caller has taken its copy.
  s_.FramesAccumulated = 0;
  s_.RetriggerPending = false;
  s_.SelectedDevice = s_.ActiveChannel - 1;
  if (backend_.transport) backend_.transport->Trigger();
  SetDeadline();
  s_.ScanActive = true;
  s_.Prearmed = true;
}

void DeviceLibrary::SetContinuous(bool on) {
  if (!on) DiscardPrearmed();
  s_.Continuous = on;
}

bool DeviceLibrary::ReadsAhead() const {
  // An average collects on the library's one acquisition, which polling another channel restarts.
  return s_.Continuous && s_.ScansToAvg <= 1 && backend_.transport &&
         backend_.transport->ReadsAhead();
}

void DeviceLibrary::Deliver() {
  Spectrum& scan = *s_.ScanBuffer;
  if (s_.ScansToAvg > 1 && s_.FramesAccumulated > 0) {
    const float n = static_cast<float>(s_.FramesAccumulated);
    for (float& v : scan) v /= n;
  }
  const int ch = s_.SelectedDevice + 1;
  FinishSettings f;
  f.channel = ch;
  f.detectorType = s_.DetectorType[ch];
  f.compensateAsInGaAs = s_.InGaAsPixels > 0 && ch == s_.InGaAsChannel;
  f.tempComp = s_.TempComp;
  f.pixSmoothing = s_.PixSmoothing;
  f.hotList = s_.HotPixelLists[ch];
  f.nowSecond = f.tempComp > 0 ? Now().SecondOfHour() : 0;
  FinishSpectrum(scan, s_.SmoothCopy, f, s_.Dark);
}

int DeviceLibrary::Poll(int channel) {
  if (!s_.ScanBuffer) return 3;
  if (channel < 1 || channel > kMaxChannels) return 2;
  Arm(channel);

  int result = 1;
  bool finished = false;
  try {
    finished = backend_.transport && backend_.transport->Poll(s_.RawFrame);
  } catch (...) {
    // A failed frame read ends the acquisition, so the next call starts a fresh one.
    s_.ScanActive = false;
    throw;
  }
  if (finished) {
    const int ch = s_.SelectedDevice + 1;
    ConvertSettings c;
    c.detectorType = s_.DetectorType[ch];
    c.spectroVer = s_.SpectroVer;
    c.spectroType = s_.SpectroType;
    c.xtDivisor = s_.XtDivisor;
    c.xtShift = s_.XTshift;
    c.igAvgBuf = s_.IgAvgBuf;
    if (const ModelDescriptor* model = s_.Model[ch]) c.alignmentRow = model->alignment;
    for (int v : s_.HotPixelLists[ch]) {
      if (v == 0) break;
      if (v == kHotMapMarker) c.hotMapMarker = true;
    }
    // The first frame of a collection starts from zero (also the next frame of a FIFO burst).
    if (s_.FramesAccumulated == 0 && s_.ScansToAvg > 1) s_.ScanBuffer->fill(0.0f);
    FillUncarriedWords(s_.RawFrame, backend_.transport->FrameWords());
    Accumulation acc{s_.FramesAccumulated, s_.ScansToAvg};
    ConvertFrame(s_.RawFrame, s_.Staging, *s_.ScanBuffer, c, acc);
    if (acc.framesAccumulated == s_.FramesAccumulated) {
      // An array the library cannot convert counts no frame. Re-triggering would restart the
      // deadline for ever; waiting lets the acquisition time out.
      return 1;
    }
    s_.FramesAccumulated = acc.framesAccumulated;
    s_.ScansToAvg = acc.scansToAvg;
    if (s_.FramesAccumulated < s_.ScansToAvg) {
      s_.RetriggerPending = true;
      return 1;
    }
    const bool stayArmed = s_.FifoRemaining > 0;
    if (stayArmed) {
      --s_.FifoRemaining;
    } else {
      s_.ScanActive = false;
    }
    Deliver();
    // Each buffered frame of a FIFO burst is a spectrum of its own, not a further sum.
    if (stayArmed) s_.FramesAccumulated = 0;
    result = 0;
    s_.Prearmed = false;
    if (s_.RatePending) {
      s_.RatePending = false;
      Rate(s_.PendingRate);
    }
    // An external trigger arms every unit itself; a FIFO burst is still being read out.
    if (s_.Continuous && !stayArmed && !s_.ExternalTrigger) Rearm();
  } else if (!s_.ExternalTrigger && DeadlineReached(s_.ReadoutDeadline, Now().SecondOfHour())) {
    result = 2;
    s_.ScanActive = false;
    s_.Prearmed = false;
    if (backend_.transport) backend_.transport->AbandonPoll();
  }
  return result;
}

int DeviceLibrary::Scan(int channel, float** spectrum) {
  const int result = Poll(channel);
  if (result == 0 && spectrum != nullptr) *spectrum = s_.ScanBuffer->data();
  return result;
}

int DeviceLibrary::ScanLV(int channel, float* values) {
  const int result = Poll(channel);
  if (result == 0 && values != nullptr) {
    std::copy(s_.ScanBuffer->begin(), s_.ScanBuffer->end(), values);
  }
  return result;
}

int RescaleForSlowClock(int ms, int xtDivisor) {
  // The factors as exact fractions (0.72, 0.6, 0.55): a double product such as 110 x 0.55 =
  // 60.500000000000007 would round a tie the wrong way.
  long long num;
  long long den;
  int floor;
  switch (xtDivisor) {
    case 8:
      num = 18;
      den = 25;
      floor = 8;
      break;
    case 16:
      num = 3;
      den = 5;
      floor = 16;
      break;
    case 32:
      num = 11;
      den = 20;
      floor = 32;
      break;
    default:
      return ms;
  }
  const long long product = static_cast<long long>(ms) * num;
  const long long magnitude = product < 0 ? -product : product;
  long long q = magnitude / den;
  const long long twiceRest = 2 * (magnitude % den);
  // Ties to even, as the original runtime rounded.
  if (twiceRest > den || (twiceRest == den && q % 2 == 1)) ++q;
  const long long scaled = product < 0 ? -q : q;
  return static_cast<int>(std::max<long long>(scaled, floor));
}

void DeviceLibrary::Rate(int ms) {
  DiscardPrearmed();
  if (s_.ScanActive) {
    s_.RatePending = true;
    s_.PendingRate = ms;
    return;
  }
  s_.Dark.Restart();
  s_.IntegrationTime = ms;
  int sent = ms;
  if (s_.SpectroVer == 1 && !s_.R6OVRide) sent = RescaleForSlowClock(ms, s_.XtDivisor);
  SetDeadline();
  sentIntegrationTime_ = sent;
  if (backend_.transport) backend_.transport->SetIntegrationTime(sent);
}

void DeviceLibrary::RateOn(int channel, int ms) {
  // An acquisition under way keeps its unit; the time then follows it as with Rate.
  if (channel >= 1 && channel <= kMaxChannels && !s_.ScanActive) s_.SelectedDevice = channel - 1;
  Rate(ms);
}

void DeviceLibrary::Update(int framesToAverage, int smoothingLevel, int tempComp) {
  DiscardPrearmed();
  s_.ScansToAvg = framesToAverage;
  s_.PixSmoothing = smoothingLevel;
  s_.TempComp = tempComp;
  s_.Dark.Restart();
  if (tempComp >= 1) s_.Dark.DarkUpdateDeadline = Now().SecondOfHour() + 16;
}

void DeviceLibrary::XtMode(int mode) {
  DiscardPrearmed();
  s_.ExternalTrigger = mode > 0;
}

void DeviceLibrary::XtRate(int code) {
  DiscardPrearmed();
  if (s_.SpectroVer <= 0) return;
  switch (code) {
    case 1:
      s_.XtDivisor = 8;
      break;
    case 2:
      s_.XtDivisor = 16;
      break;
    case 3:
      s_.XtDivisor = 32;
      break;
    case 4:
      s_.XtDivisor = 64;
      break;
    default:
      s_.XtDivisor = 4;
      break;
  }
}

bool DeviceLibrary::EeRead(std::uint16_t address, std::uint8_t* data) {
  if (data == nullptr || !backend_.transport) return false;
  return backend_.transport->EeRead(address, data);
}

bool DeviceLibrary::EeWrite(std::uint16_t address, const std::uint8_t* data) {
  if (data == nullptr || !backend_.transport) return false;
  return backend_.transport->EeWrite(address, data);
}

void DeviceLibrary::LoadMap() {
  s_.HotPixelLists = settings_.ReadHotPixelMap();
}

int DeviceLibrary::Fifo() {
  DiscardPrearmed();
  s_.FifoRemaining = s_.FifoDepth;
  return s_.FifoRemaining;
}

void DeviceLibrary::New(std::int32_t opcode, std::int32_t value, std::int32_t third,
                        std::int32_t fourth) {
  DiscardPrearmed();
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(opcode & 0xFF), static_cast<std::uint8_t>(value & 0xFF),
      static_cast<std::uint8_t>(third & 0xFF), static_cast<std::uint8_t>(fourth & 0xFF)};
  if (bytes[0] == 3) s_.FifoDepth = static_cast<int>(bytes[1]) - 1;
  if (backend_.transport) backend_.transport->Command(bytes);
}

}  // namespace veridan::kvdll
