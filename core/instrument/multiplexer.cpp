// Multiplexer control codes, settling waits and the Linux parallel-port byte write.
#include "core/instrument/multiplexer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "common/text.h"

#if defined(__linux__)
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VERIDAN_HAVE_IOPERM 1
#endif
#endif

namespace veridan::instrument {

// Turns a multiplexer position into one active-low pulse on the parallel port and runs the dialog
// that sets the multiplexer up. SwitchMux takes the byte from MuxControlCode, sends it through a
// PortOutput, releases the lines with 255 and then waits for the optics. ParallelPortOutput
// carries the byte to the hardware, by a claimed device node or by direct port access. The dialog
// fills st.Mux, whose Port SwitchMux reads, and can copy the first position's wavelength
// coefficients to the other positions' channels.
std::uint8_t MuxControlCode(int position, bool switchOff) {
  switch (position) {
    case 1:
      return switchOff ? 254 : 253;
    case 2:
      // Each position owns two bits, the lower for off and the upper for on. Position 2 has bits 2
      // and 3, so off is 255 - 4 = 251 and on is 255 - 8 = 247.
      return switchOff ? 251 : 247;
    case 3:
      return switchOff ? 239 : 223;
    case 4:
      return switchOff ? 191 : 127;
    default:
      return 255;
  }
}

int MuxSettlingMs(int timingLevel, int integrationMs) {
  const int t = integrationMs;
  int wait = 0;
  switch (timingLevel) {
    case 0:
      // Short integrations yield 0 here and fall to the 40 ms floor at the end. At level 0, 25 ms
      // gives 40 and 26 ms gives 52.
      wait = t >= 26 ? 2 * t : 0;
      break;
    case 1:
      wait = t > 50 ? t + 50 : 0;
      break;
    case 2:
      wait = t > 100 ? t / 2 + 40 : 0;
      break;
    default:
      wait = 0;
      break;
  }
  return std::max(wait, 40);
}

void SwitchMux(state::Context& ctx, platform::PortOutput& port, int position, bool switchOff) {
  const int address = ctx.state.Mux.Port;
  port.Write(address, MuxControlCode(position, switchOff));
  ctx.clock.Wait(40);
  port.Write(address, 255);
  ctx.clock.Wait(switchOff ? 40 : MuxSettlingMs(ctx.state.XTimingLevel, ctx.state.IntegrationMs));
}

ParallelPortOutput::ParallelPortOutput(std::string ppdevPath)
    : ppdevPath_(ppdevPath.empty() ? std::string("/dev/parport0") : std::move(ppdevPath)) {}

ParallelPortOutput::~ParallelPortOutput() {
#if defined(__linux__)
  if (fd_ >= 0) {
    ioctl(fd_, PPRELEASE);
    close(fd_);
  }
#endif
}

void ParallelPortOutput::Write(int port, std::uint8_t value) {
#if defined(__linux__)
  // The device node is tried once per object. After a failed open or claim fd_ stays -1 and later
  // writes go straight to direct port access.
  if (!ppdevTried_) {
    ppdevTried_ = true;
    const int fd = open(ppdevPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      if (ioctl(fd, PPCLAIM) == 0) {
        fd_ = fd;
      } else {
        close(fd);
      }
    }
  }
  // With a claimed node the device path selects the port, so the port argument plays no part.
  if (fd_ >= 0) {
    unsigned char byte = value;
    ioctl(fd_, PPWDATA, &byte);
    return;
  }
#if defined(VERIDAN_HAVE_IOPERM)
  if (port <= 0 || port > 0xFFFF) return;
  if (iopermPort_ != port) {
    if (ioperm(static_cast<unsigned long>(port), 1, 1) != 0) return;
    // Remembered only once granted, so a refused address is asked for again on the next write.
    iopermPort_ = port;
  }
  outb(value, static_cast<unsigned short>(port));
#else
  (void)port;
  (void)value;
#endif
#else
  (void)port;
  (void)value;
#endif
}

namespace {

std::optional<long long> ParseNumber(const std::string& text, int base) {
  const std::string t(common::TrimBlanks(text));
  if (t.empty()) return std::nullopt;
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  // The whole text must be a number in range: "12x" fails because the digits end early, and in
  // base 16 "0x378" fails at the x because from_chars takes no prefix.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::string Hex4(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
  return buf;
}

}  // namespace

void FiberOpticMultiplexor1Click(state::Context& ctx) {
  auto& st = ctx.state;
  auto& mux = st.Mux;
  // An input box left with Cancel keeps its default, as the original boxes answered.
  auto ask = [&](const std::string& prompt, const std::string& def) {
    return ctx.dialogs.Input(kMuxSetupCaption, prompt, def).value_or(def);
  };
  // A text that is not a number starts the dialog again with the port reset.
  auto notANumber = [&] {
    ctx.dialogs.Beep();
    mux.Port = 888;
  };
  for (;;) {
    const auto positions =
        ParseNumber(ask("Number of MUX channels [1..4] 0=disable", std::to_string(mux.Chans)), 10);
    if (!positions) {
      notANumber();
      continue;
    }
    if (*positions > 4) continue;
    if (*positions <= 0) {
      mux.Enabled = false;
      mux.Active = false;
      // A multiplexer that was never set up has no positions to take away.
      if (mux.Chans >= 1) st.ChannelCount = std::max(1, st.ChannelCount - (mux.Chans - 1));
      // Position 1 is the channel the multiplexer is attached to, so it keeps its address; with
      // Base 0 and 3 positions, channels 2 and 3 are cleared.
      for (int p = 2; p <= mux.Chans; ++p) {
        const int ch = mux.Base + p;
        if (ch < 1 || ch > veridan::kMaxChannels) continue;
        st.ChannelAddress[ch] = 0;
        st.Wavelength.CoefficientsChanged[ch] = true;
      }
      mux.Chans = 0;
      return;
    }
    mux.Chans = static_cast<int>(*positions);

    if (st.ChannelCount < 2) {
      mux.Base = 0;
    } else {
      const auto channel =
          ParseNumber(ask("Attach to spectro channel [1.." + std::to_string(st.ChannelCount) + "]",
                          std::to_string(mux.Base + 1)),
                      10);
      if (!channel) {
        notANumber();
        continue;
      }
      mux.Base = static_cast<int>(std::clamp<long long>(*channel - 1, 0, st.ChannelCount - 1));
    }

    const auto port = ParseNumber(ask("MUX port [1=378 2=278 3=268 or hhhh]", Hex4(mux.Port)), 16);
    if (!port || *port < 0 || *port > 0xFFFF) {
      notANumber();
      continue;
    }
    // The entry is read as hex, so typing 378 gives 888, the same as the shortcut 1.
    mux.Port = *port == 1 ? 888 : *port == 2 ? 632 : *port == 3 ? 616 : static_cast<int>(*port);

    bool unaddressed = false;
    for (int p = 2; p <= mux.Chans; ++p) {
      const int ch = mux.Base + p;
      if (ch >= 1 && ch <= veridan::kMaxChannels && st.ChannelAddress[ch] == 0) unaddressed = true;
    }
    // Any answer but No copies, and the copy then covers all positions from 2 up, those that
    // already had an address too.
    if (unaddressed &&
        ctx.dialogs.Message(platform::MessageKind::Confirmation, "",
                            "Replicate C1..C4 on mux channels ?",
                            platform::kYes | platform::kNo) != platform::DialogResult::No) {
      const int first = mux.Base + 1;
      for (int p = 2; p <= mux.Chans; ++p) {
        const int ch = mux.Base + p;
        if (ch < 1 || ch > veridan::kMaxChannels) continue;
        st.Wavelength.Coefficients[ch] = st.Wavelength.Coefficients[first];
        st.Wavelength.CoefficientsChanged[ch] = true;
        st.ChannelAddress[ch] = ch;
      }
    }
    mux.Enabled = true;
    mux.Active = true;
    return;
  }
}

}  // namespace veridan::instrument
