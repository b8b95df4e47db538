// Multiplexer control codes, settling waits and the Linux parallel-port byte write.
#include "core/instrument/multiplexer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#if defined(__linux__)
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VERIDAN_HAVE_IOPERM 1
#endif
#endif

namespace veridan::instrument {

std::uint8_t MuxControlCode(int position, bool switchOff) {
  switch (position) {
    case 1:
      return switchOff ? 254 : 253;
    case 2:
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
  if (fd_ >= 0) {
    unsigned char byte = value;
    ioctl(fd_, PPWDATA, &byte);
    return;
  }
#if defined(VERIDAN_HAVE_IOPERM)
  if (port <= 0 || port > 0xFFFF) return;
  if (iopermPort_ != port) {
    if (ioperm(static_cast<unsigned long>(port), 1, 1) != 0) return;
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

}  // namespace veridan::instrument
