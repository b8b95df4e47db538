// The simulated port digitizers.
#include "port_digitizer.h"

#include <algorithm>
#include <string>

#include "simulator.h"

namespace veridan::sim {

namespace {
// Commands the digitizers take before the bytes of a register.
constexpr int kCmdAb = 62;
// On the later ISA cards, bytes at register 1 are taken as the time only while this is the
// channel's current command.
constexpr int kCmdTime = 124;
constexpr int kCmdDivisor = 190;
// The ISA card's ready bit reads clear while a frame waits.
constexpr std::uint8_t kIsaBusy = 0x08;
// The opposite sense to the ISA bit: set while a frame waits.
constexpr std::uint8_t kParallelReady = 0x40;
}  // namespace

// Divisor 16 is tested first and so wins over the model: (4, 16) gives 0, (4, 4) gives 1 and (2,
// 4) gives 2.
int PortDummyWords(int spectroVer, int divisor) {
  if (divisor == 16) return 0;
  if (spectroVer == 4 || divisor == 8) return 1;
  return 2;
}

SimPortDigitizer::SimPortDigitizer(PortDigitizerOptions options) : o_(options) {}

void SimPortDigitizer::Open() {
  if (refuseOpen) {
    throw kvdll::PortIoError(
        "No permission for the I/O ports of the simulated digitizer (refused by request).");
  }
  open_ = true;
}

// Each channel owns eight addresses from its base: with the defaults 768..775 is channel 1, and
// 780 lies in a gap and gives 0. The result counts from 1, so callers subtract 1 to index ch_.
int SimPortDigitizer::IsaChannelAt(int address) const {
  for (int ch = 1; ch <= std::clamp(o_.channels, 1, 8); ++ch) {
    if (address >= o_.isaBase[ch] && address < o_.isaBase[ch] + 8) return ch;
  }
  return 0;
}

bool SimPortDigitizer::Ready(int index) const {
  const Channel& c = ch_[index];
  if (!c.exposing) return false;
  if (InstrumentFault() == "no-answer" || InstrumentFault() == "never-ready") return false;
  return NowMs() >= c.readyAtMs;
}

// Starting a channel that is already exposing moves its deadline. lastStarted_ matters to the
// parallel port, whose status and block reads name no channel.
void SimPortDigitizer::Start(int index) {
  Channel& c = ch_[index];
  c.exposing = true;
  c.readyAtMs = NowMs() + c.integrationMs;
  ++c.triggers;
  lastStarted_ = index;
}

void SimPortDigitizer::StoreByte(Channel& c, int reg, std::uint8_t value) {
  // Bytes after the second are counted but not kept, until a register select or a command resets
  // byteCount.
  if (c.byteCount < 2) c.bytes[c.byteCount] = value;
  ++c.byteCount;
  // The divisor is a single byte and takes effect at once, without waiting for a second.
  if (reg == 6 && c.byteCount == 1) c.divisor = value;
  if (c.byteCount != 2) return;
  // Low byte first: 0x2C then 0x01 makes 300 ms. A time of 0 is raised to 1 ms below.
  const int word = c.bytes[0] | (c.bytes[1] << 8);
  // The first digitizer takes the time where the later ones take their A/B gate bytes.
  const bool timeRegister = o_.spectroType == 0 || o_.spectroVer <= 0 ? reg == 4 : reg == 5;
  if (timeRegister) c.integrationMs = std::max(1, word);
}

void SimPortDigitizer::ParallelWrite(int offset, std::uint8_t value) {
  if (offset == 4) {
    // Register select: low three bits the register, the high nibble the inverted channel.
    reg_ = value & 7;
    // For example 0xE1 selects register 1 of channel index 1: the nibble 14 inverted is 1 in its
    // low three bits. The other parallel type has a single channel.
    regChannel_ = o_.spectroType == 1 ? (~(value >> 4)) & 7 : 0;
    ch_[regChannel_].byteCount = 0;
    // Selecting register 3 is itself the trigger; no data byte follows.
    if (reg_ == 3) Start(regChannel_);
    return;
  }
  if (offset == 3) {
    Channel& c = ch_[regChannel_];
    if (reg_ == 7) {
      c.command = value;
      c.byteCount = 0;
    } else {
      StoreByte(c, reg_, value);
    }
  }
  // Control-register writes (offset 2) select modes and acknowledge frames: nothing to model.
}

void SimPortDigitizer::IsaWrite(int address, std::uint8_t value) {
  const int ch = IsaChannelAt(address);
  if (ch == 0) return;
  const int reg = address - o_.isaBase[ch];
  if (reg == 3) {
    ch_[ch - 1].command = value;
    ch_[ch - 1].byteCount = 0;
    return;
  }
  if (reg == 4) {
    if (value == 12) Start(ch - 1);
    return;
  }
  Channel& c = ch_[ch - 1];
  if (o_.spectroVer <= 0) {
    // The first card takes its time at register 0 and gives it to every channel.
    if (reg == 0 && c.command == kCmdAb) {
      // Passed on as register 4, which StoreByte treats as the time register for this first model.
      StoreByte(c, 4, value);
      if (c.byteCount == 2) {
        for (Channel& other : ch_) other.integrationMs = c.integrationMs;
      }
    }
    return;
  }
  if (reg == 1 && c.command == kCmdTime) StoreByte(c, 5, value);
  if (reg == 2 && c.command == kCmdDivisor) StoreByte(c, 6, value);
}

std::uint8_t SimPortDigitizer::Read(bool absolute, int port) {
  if (!open_) return 0xFF;
  if (!o_.isa) {
    if (absolute) return ecr_;
    if (port == 1) return Ready(lastStarted_) ? kParallelReady : 0;
    return 0xFF;
  }
  // Relative ports count from the configured base: with 632, offset 136 reaches 768, the first
  // channel's default base.
  const int address = absolute ? port : o_.configuredBase + port;
  const int ch = IsaChannelAt(address);
  if (ch != 0 && address - o_.isaBase[ch] == 5) return Ready(ch - 1) ? 0 : kIsaBusy;
  return 0xFF;
}

void SimPortDigitizer::Write(bool absolute, int port, std::uint8_t value) {
  if (!open_) return;
  if (!o_.isa) {
    if (absolute) {
      ecr_ = value;
    } else {
      ParallelWrite(port, value);
    }
    return;
  }
  IsaWrite(absolute ? port : o_.configuredBase + port, value);
}

void SimPortDigitizer::Execute(std::span<const kvdll::PortWrite> list) {
  for (const auto& w : list) Write(w.absolute, w.port, w.value);
}

int SimPortDigitizer::DeliverFrame(int index, std::uint8_t* bytes, int length) {
  Channel& c = ch_[index];
  if (!Ready(index)) return 0;
  // Cleared before the faults are applied, so a failed or short transfer still uses up the frame
  // and the channel needs a new trigger.
  c.exposing = false;
  const std::string fault = InstrumentFault();
  if (fault == "bulk-fails") return 0;
  RenderSceneFrame(InstrumentOptics(index + 1), c.integrationMs, c.frames++, words_.data(),
                   PortDummyWords(o_.spectroVer, c.divisor));
  // The rendered frame is 2048 words; the four after it repeat the last one, so a longer read gets
  // defined data.
  std::fill(words_.begin() + 2048, words_.end(), words_[2047]);
  const int words = std::min<int>(length / 2, static_cast<int>(words_.size()));
  for (int w = 0; w < words; ++w) {
    std::uint16_t v = words_[w];
    // A garbled transfer: every word's bytes swapped.
    if (fault == "garbled") v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
    bytes[2 * w] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[2 * w + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  int n = 2 * words;
  // The buffer is filled in full and just the reported count shrinks: 4096 bytes become 3584. The
  // max below keeps small requests from going negative.
  if (fault == "short-frame" || fault == "short-read" || fault == "link-drop") n -= 512;
  return std::max(0, n);
}

int SimPortDigitizer::BlockInput(int /*code*/, bool absolute, int port, std::uint8_t* bytes,
                                 int length) {
  if (!open_) return 0;
  // On the parallel port, frames come through offset 4 and belong to the channel started last; on
  // ISA the address picks the channel, at its register 6.
  if (!o_.isa) return absolute || port != 4 ? 0 : DeliverFrame(lastStarted_, bytes, length);
  const int address = absolute ? port : o_.configuredBase + port;
  const int ch = IsaChannelAt(address);
  if (ch == 0 || address - o_.isaBase[ch] != 6) return 0;
  return DeliverFrame(ch - 1, bytes, length);
}

}  // namespace veridan::sim
