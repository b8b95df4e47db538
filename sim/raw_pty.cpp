/*
 * Opens a pseudo-terminal pair, master first, then grant, unlock and the slave end, and puts the
 * line in raw mode.
 */
#include "raw_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace veridan::sim {

RawPty OpenRawPty(const char* instrument) {
  RawPty p;
  p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0) {
    std::fprintf(stderr, "simulator: no pseudo-terminal for the %s\n", instrument);
    if (p.master >= 0) ::close(p.master);
    p.master = -1;
    return p;
  }
  p.path = ::ptsname(p.master);
  p.slave = ::open(p.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.slave >= 0) {
    // Raw mode turns off echo and line editing, so bytes pass unchanged both ways.
    termios t{};
    ::tcgetattr(p.slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(p.slave, TCSANOW, &t);
  }
  return p;
}

}  // namespace veridan::sim
