// The FERN-Line protocol.
#include "fernline_transport.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace veridan::kvdll {

// Drives the spectrometer by writing short ASCII commands to the FTDI bridge and reading replies
// that end in a carriage return. Open picks a device, proves it with a "T" exchange and stores the
// pixel count, which later sizes each frame. An exposure then runs as Trigger, repeated Poll calls
// and, once Poll sees "DONE", a binary frame read. FernPresent in the shared state gates these
// steps, while opened_ separately tracks whether the bridge has to be closed. Each command's reply
// is read before the next command goes out, so replies stay matched to commands.
const char* FtStatusText(int status) {
  static const char* const kTexts[] = {"",
                                       " - Invalid handle...",
                                       " - Device not found...",
                                       " - Device not opened...",
                                       " - General IO error...",
                                       " - Insufficient resources...",
                                       " - Invalid parameter...",
                                       " - Invalid baud rate...",
                                       " Device not opened for erase...",
                                       " Device not opened for write...",
                                       " - Failed to write...",
                                       " - EEPROM read failed...",
                                       " - EEPROM write failed...",
                                       " - EEPROM erase failed...",
                                       " - EEPROM not present...",
                                       " - EEPROM not programmed...",
                                       " - Invalid arguments...",
                                       " - Other error ..."};
  return status >= 0 && status <= 17 ? kTexts[status] : "";
}

// Parses into a local array, so a failure at the second or third number leaves `info` all zero
// rather than half filled. "2048 1 3 " gives {2048, 1, 3}; "2048 1 3\r" fails because no blank
// ends the third number, and two blanks in a row fail as an empty field.
bool ParseFernInfo(std::string_view reply, std::array<int, 3>& info) {
  info = {0, 0, 0};
  std::string_view rest = reply.substr(0, std::min<std::size_t>(reply.size(), 30));
  std::array<int, 3> values{};
  for (int& v : values) {
    const auto blank = rest.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view field = rest.substr(0, blank);
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return false;
    rest.remove_prefix(blank + 1);
  }
  info = values;
  return true;
}

// A negative number means the command has no argument: 'T' alone gives "T\r", while 0 is still
// sent, as in "I0\r".
std::string FernCommand(char letter, int number) {
  std::string c(1, letter);
  if (number >= 0) c += std::to_string(number);
  c += '\r';
  return c;
}

FernLineTransport::FernLineTransport(DeviceLibraryState& state, FtdiDriver& ftdi,
                                     MessageSink& messages, Sleep sleep, Now now)
    : state_(state),
      ftdi_(ftdi),
      messages_(messages),
      sleep_(std::move(sleep)),
      now_(std::move(now)) {
  if (!sleep_) sleep_ = [](std::chrono::microseconds d) { std::this_thread::sleep_for(d); };
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

FernLineTransport::~FernLineTransport() {
  // An exception leaving a destructor would end the program, and Close can reach the message sink
  // through Check.
  try {
    Close();
  } catch (...) {
    // Nobody to tell on the way out.
  }
}

// Shows the error box itself and only reports the outcome, so a caller that ignores the result
// carries on after a failed step.
bool FernLineTransport::Check(int status, const char* operation) {
  if (status == kFtOk) return true;
  messages_.Show(BoxKind::Error, std::string(operation) + FtStatusText(status), Buttons::Ok);
  return false;
}

void FernLineTransport::Send(const std::string& command) {
  int written = 0;
  // A failed write shows nothing of its own: the missing reply tells the story.
  ftdi_.Write(reinterpret_cast<const std::uint8_t*>(command.data()),
              static_cast<int>(command.size()), written);
}

// Returns the text with its carriage return, which is why callers compare against "M\r" and
// "DONE\r". On a time-out or driver failure it returns whatever arrived so far, possibly nothing.
std::string FernLineTransport::ReadLine() {
  // Bounded by the read time-out and a length no reply reaches: a silent or babbling
  // instrument ends the wait instead of holding the caller or growing the reply.
  std::string reply;
  const auto deadline = now_() + std::chrono::milliseconds(readTimeoutMs_);
  std::array<std::uint8_t, 64> chunk{};
  while (reply.size() < kFernMaxReply) {
    int queued = 0;
    if (ftdi_.QueueStatus(queued) != kFtOk) break;
    if (queued > 0) {
      // Asks only for bytes already queued, so the driver has no reason to wait, and never past
      // the cap: with 250 characters held, at most 6 more are read.
      const int want = std::min<int>(
          {queued, static_cast<int>(chunk.size()), static_cast<int>(kFernMaxReply - reply.size())});
      int got = 0;
      const int status = ftdi_.Read(chunk.data(), want, got);
      if (!Check(status, "FT_Read")) break;
      const std::string_view batch(reinterpret_cast<const char*>(chunk.data()),
                                   static_cast<std::size_t>(std::max(0, got)));
      reply.append(batch);
      if (batch.find('\r') != std::string_view::npos) break;
      continue;
    }
    if (now_() >= deadline) break;
    sleep_(std::chrono::microseconds(200));
  }
  return reply;
}

bool FernLineTransport::Open() {
  state_.FernPresent = false;
  state_.DeviceCount = 0;
  auto notFound = [&] {
    const std::string advice = ftdi_.Advice();
    if (!advice.empty()) messages_.Show(BoxKind::Error, advice, Buttons::Ok);
    messages_.Show(BoxKind::Error, "FERN-Line spectro not found", Buttons::Ok);
    return false;
  };
  int count = 0;
  if (!Check(ftdi_.DeviceCount(count), "GetFTDeviceCount") || count <= 0) return notFound();
  std::string serial;
  for (int i = 0; i < count; ++i) {
    std::string s;
    if (!Check(ftdi_.SerialNumber(i, s), "GetFTDeviceSerialNo")) continue;
    // Without a serial starting with "SD", the last readable one stays selected, and the "T"
    // exchange decides whether it is the instrument.
    serial = s;
    if (s.rfind("SD", 0) == 0) {
      Check(ftdi_.Description(i, description_), "GetFTDeviceDescription");
      break;
    }
  }
  if (serial.size() > 49) serial.resize(49);
  if (!Check(ftdi_.OpenBySerial(serial), "Open_USB_Device_By_Serial_Number")) return notFound();
  opened_ = true;
  serial_ = serial;
  Check(ftdi_.ResetDevice(), "FT_ResetDevice");
  Check(ftdi_.PurgeReceive(), "FT_Purge RX");
  Check(ftdi_.PurgeTransmit(), "FT_Purge TX");
  Check(ftdi_.SetTimeouts(1000, 1000), "FT_SetTimeouts");
  readTimeoutMs_ = 1000;
  Send(FernCommand('T'));
  std::array<int, 3> info{};
  // The result can be ignored because a failed parse leaves zeros, which the pixel count test
  // below rejects. That test also keeps 2 * info[0] within frame_, so ReadFrame relies on it.
  ParseFernInfo(ReadLine(), info);
  if (info[0] <= 0 || info[0] > kFernMaxPixels) {
    // Close it again: a device that is not the instrument stays free for others.
    ftdi_.Close();
    opened_ = false;
    messages_.Show(BoxKind::Error, "FERN-Line spectro not found", Buttons::Ok);
    return false;
  }
  state_.FernPresent = true;
  state_.DeviceCount = 1;
  Send(FernCommand('T'));
  std::array<int, 3> again{};
  // The second answer is the one kept; one that does not parse keeps the first.
  if (ParseFernInfo(ReadLine(), again) && again[0] > 0 && again[0] <= kFernMaxPixels) info = again;
  state_.FernDeviceInfo = info;
  Check(ftdi_.SetLatencyTimer(30), "FT_SetLatencyTimer ");
  Send(FernCommand('E', 1));
  // The reply's content is not used, but it must be taken off the queue or the next ReadLine would
  // return it.
  ReadLine();
  Send(FernCommand('R', 1));
  ReadLine();
  Send(FernCommand('I', state_.IntegrationTime));
  ReadLine();
  state_.TMeasurementParameters = {1, state_.IntegrationTime, 1};
  return false;
}

void FernLineTransport::Close() {
  if (!opened_) return;
  // Cleared before the driver call, so a second Close, such as the destructor's, does nothing.
  opened_ = false;
  state_.FernPresent = false;
  Check(ftdi_.Close(), "FT_Close");
}

// The clamp gives at least 1 even while the stored pixel count is still zero, and at most the
// spectrum array's length.
int FernLineTransport::FrameWords() const {
  return std::clamp(state_.FernDeviceInfo[0], 1, kSpectrumLength);
}

void FernLineTransport::SetIntegrationTime(int ms) {
  if (!state_.FernPresent) return;
  Send(FernCommand('I', ms));
  ReadLine();
  state_.TMeasurementParameters.I = ms;
}

void FernLineTransport::Trigger() {
  if (!state_.FernPresent) return;
  // Each attempt can wait out the 1 s reply time-out, so a silent instrument holds the caller for
  // about 4 s before the box appears.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Send(FernCommand('M'));
    if (ReadLine() == "M\r") return;
  }
  messages_.Show(BoxKind::Error, "FL data request", Buttons::Ok);
}

bool FernLineTransport::Poll(RawFrameWords& raw) {
  if (!state_.FernPresent) return false;
  Send(FernCommand('D'));
  if (ReadLine() != "DONE\r") return false;
  return ReadFrame(raw);
}

bool FernLineTransport::ReadFrame(RawFrameWords& raw) {
  const int n = state_.FernDeviceInfo[0];
  const int bytes = 2 * n;
  Check(ftdi_.SetTimeouts(10000, 10000), "FT_SetTimeouts");
  readTimeoutMs_ = 10000;
  Send(FernCommand('G'));
  // Polled with short pauses, for at most the 10 s time-out just set; a transfer that has
  // begun and then stalls for the normal 1 s reply time-out is not going to finish (a cable
  // pulled mid-frame), so the caller is not held for the rest of the 10 s.
  const auto deadline = now_() + std::chrono::milliseconds(10000);
  // Starts equal to the overall deadline, so the stall rule applies only once bytes arrive. If the
  // first bytes come at 3 s and nothing follows, the wait ends at about 4 s.
  auto stallDeadline = deadline;
  int queued = 0;
  int lastQueued = 0;
  for (long polls = 0; polls < 1000000; ++polls) {
    if (ftdi_.QueueStatus(queued) != kFtOk) break;
    const auto now = now_();
    if (queued >= bytes || now >= deadline || now >= stallDeadline) break;
    if (queued != lastQueued) {
      lastQueued = queued;
      stallDeadline = now + std::chrono::milliseconds(1000);
    }
    sleep_(std::chrono::microseconds(100));
  }
  int got = 0;
  // A partial frame is not read at all; got stays 0 and the error path below handles it.
  if (queued >= bytes) {
    Check(ftdi_.Read(frame_.data(), bytes, got), "FT_Read");
  }
  if (got < bytes) {
    messages_.Show(BoxKind::Error, "Win7 critical error\r\rExit then replug FL USB cable",
                   Buttons::Ok);
    // Trigger, Poll and SetIntegrationTime now return at once until a successful Open. opened_
    // stays true, so Close still releases the bridge.
    state_.FernPresent = false;
    readTimeoutMs_ = 1000;
    return false;
  }
  // The whole frame has been taken off the queue, but only as many words as the spectrum holds are
  // stored; any further pixels are dropped.
  const int words = std::min(n, kSpectrumLength);
  for (int k = 0; k < words; ++k) {
    // High byte first: 0x12 then 0x34 becomes 0x12 * 256 + 0x34 = 0x1234.
    raw[k] = static_cast<std::uint16_t>(frame_[2 * k] * 256 + frame_[2 * k + 1]);
  }
  Check(ftdi_.SetTimeouts(1000, 1000), "FT_SetTimeouts");
  readTimeoutMs_ = 1000;
  return true;
}

}  // namespace veridan::kvdll
