// ppdev and direct port access.
#include "port_io_drivers.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VERIDAN_HAVE_PORT_IO 1
#endif

namespace veridan::kvdll {

namespace {

std::string Hex(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

std::string RawIoAdvice(int first) {
  return "No permission for the I/O ports at " + Hex(first) +
         ".\rRun Veridan as root, or give it the capability once with\r"
         "sudo setcap cap_sys_rawio+ep <path of veridan>\r"
         "(a parallel port can instead be used through /dev/parportN, see portio.ini).";
}

}  // namespace

// ---- direct port access ----

void IopermPortIo::Grant(int first, int count) {
#ifdef VERIDAN_HAVE_PORT_IO
  // A range that ends at or below port 0x3FF is granted port by port; 0x378 with 8 ports ends at
  // 0x380 and stays here. A range that crosses the limit, such as 0x3F8 with 16 ports, goes to the
  // iopl branch as a whole.
  if (first + count <= 0x400) {
    bool all = true;
    for (int p = first; p < first + count; ++p) all = all && granted_.test(p);
    // Address comes through here on every access, so ports already granted must return without a
    // system call.
    if (all) return;
    if (ioperm(static_cast<unsigned long>(first), static_cast<unsigned long>(count), 1) != 0) {
      throw PortIoError(RawIoAdvice(first));
    }
    // The bits are set only after ioperm succeeded, so a refused range is asked for again at the
    // next access.
    for (int p = first; p < first + count; ++p) granted_.set(p);
    return;
  }
  // One flag is enough because the privilege level opens all ports at once, not just the range
  // asked for.
  if (highGranted_) return;
  // ioperm reaches only the first 1024 ports; the extended registers above need the I/O
  // privilege level.
  if (iopl(3) != 0) throw PortIoError(RawIoAdvice(first));
  highGranted_ = true;
#else
  (void)first;
  (void)count;
  throw PortIoError("Direct port I/O is not available on this processor.");
#endif
}

void IopermPortIo::Open() {
  if (base_ <= 0 || base_ > 0xFFFF)
    throw PortIoError("Invalid I/O port address " + Hex(base_) + " in portio.ini.");
  // The count from the settings is held to 8..128: 0 still asks for 8 ports, 500 asks for 128.
  // Asking here reports missing permission at opening; ports outside this range are granted one at
  // a time by Address.
  Grant(base_, std::clamp(count_, 8, 128));
}

// Turns a port argument into a bus address and makes sure it may be used. With base 0x378,
// relative port 2 gives 0x37A, while an absolute port is taken as it stands. Address 0 and
// anything outside 16 bits throw before the hardware is touched.
int IopermPortIo::Address(bool absolute, int port) {
  const int address = absolute ? port : base_ + port;
  if (address <= 0 || address > 0xFFFF)
    throw PortIoError("I/O port " + Hex(address) + " out of range.");
  Grant(address, 1);
  return address;
}

std::uint8_t IopermPortIo::Read(bool absolute, int port) {
  const int a = Address(absolute, port);
#ifdef VERIDAN_HAVE_PORT_IO
  return inb(static_cast<unsigned short>(a));
#else
  (void)a;
  // Not reached in practice: without port instructions Grant throws, so Address never returns.
  return 0xFF;
#endif
}

void IopermPortIo::Write(bool absolute, int port, std::uint8_t value) {
  const int a = Address(absolute, port);
#ifdef VERIDAN_HAVE_PORT_IO
  outb(value, static_cast<unsigned short>(a));
#else
  (void)a;
  (void)value;
#endif
}

// Writes go out in list order. A throwing entry ends the list, and the writes before it have
// already taken effect.
void IopermPortIo::Execute(std::span<const PortWrite> list) {
  for (const PortWrite& w : list) Write(w.absolute, w.port, w.value);
}

int IopermPortIo::BlockInput(int code, bool absolute, int port, std::uint8_t* bytes, int length) {
  const int a = Address(absolute, port);
  // Only whole words are transferred: a length of 7 reads 3 words and returns 6, leaving the last
  // byte untouched.
  const int words = length / 2;
#ifdef VERIDAN_HAVE_PORT_IO
  const auto p = static_cast<unsigned short>(a);
  for (int w = 0; w < words; ++w) {
    // Code 2 fetches each word as two 8-bit reads; every other code uses one 16-bit read. Both
    // read the same port repeatedly, the address does not advance.
    if (code == 2) {
      bytes[2 * w] = inb(p);
      bytes[2 * w + 1] = inb(p);
    } else {
      const unsigned short v = inw(p);
      // The low byte is stored first, so both branches fill the buffer in the same order: 0x1234
      // becomes 0x34, 0x12.
      bytes[2 * w] = static_cast<std::uint8_t>(v & 0xFF);
      bytes[2 * w + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return 2 * words;
#else
  (void)a;
  (void)code;
  (void)bytes;
  return 0;
#endif
}

// ---- ppdev ----

void PpdevPortIo::Fail(const std::string& what) const {
  // The reason is taken from errno, so nothing that can change errno may run between the failing
  // call and this one.
  throw PortIoError(what + " on " + device_ + ": " + std::strerror(errno));
}

void PpdevPortIo::Open() {
  fd_ = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == EACCES || errno == EPERM) {
      throw PortIoError("No permission to open " + device_ +
                        ".\rAdd your user to the lp group (sudo usermod -aG lp $USER),\r"
                        "then log out and in again.");
    }
    if (errno == ENOENT) {
      throw PortIoError("Parallel port " + device_ +
                        " not found.\rLoad the parport_pc and ppdev modules, or name the port "
                        "in portio.ini ([Linux] Parport=).");
    }
    Fail("Cannot open the parallel port");
  }
  if (ioctl(fd_, PPCLAIM) != 0) {
    // close may overwrite errno, so the reason for the refused claim is kept across it for Fail.
    // Resetting fd_ makes later calls treat the port as not open.
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    errno = e;
    Fail("Cannot claim the parallel port (another program may hold it)");
  }
  // -1 matches no real mode, so the first SetMode after opening always reaches the driver.
  mode_ = -1;
}

// May be called repeatedly, and the destructor calls it too; the claim is given back before the
// descriptor goes.
void PpdevPortIo::Close() {
  if (fd_ < 0) return;
  ioctl(fd_, PPRELEASE);
  ::close(fd_);
  fd_ = -1;
}

void PpdevPortIo::SetMode(int mode) {
  // EPP accesses call this each time, so an unchanged mode costs no ioctl. The stored mode changes
  // only after the driver accepted it.
  if (mode == mode_) return;
  if (ioctl(fd_, PPSETMODE, &mode) != 0) Fail("Cannot set the parallel port mode");
  mode_ = mode;
}

std::uint8_t PpdevPortIo::Read(bool absolute, int port) {
  if (fd_ < 0) throw PortIoError("Parallel port " + device_ + " is not open.");
  unsigned char v = 0xFF;
  if (absolute) {
    // Bit 10 of the address marks the extended registers: 0x77A passes and gets the remembered
    // ecr_ value, with no hardware access, while 0x37A falls through to the error.
    if ((port & 0x7FF) >= 0x400) return ecr_;
    throw PortIoError("I/O port " + Hex(port) + " cannot be reached through " + device_ +
                      "; set [Linux] Parport=ioperm in portio.ini.");
  }
  switch (port) {
    case 0:
      if (ioctl(fd_, PPRDATA, &v) != 0) Fail("Parallel port data read failed");
      break;
    case 1:
      if (ioctl(fd_, PPRSTATUS, &v) != 0) Fail("Parallel port status read failed");
      break;
    case 2:
      if (ioctl(fd_, PPRCONTROL, &v) != 0) Fail("Parallel port control read failed");
      break;
    case 3:
    case 4:
      // Offset 3 is the EPP address register and 4 the data register. The IEEE1284_ADDR flag makes
      // the following read an address cycle, so the mode must be set first.
      SetMode(port == 3 ? (IEEE1284_MODE_EPP | IEEE1284_ADDR) : IEEE1284_MODE_EPP);
      if (::read(fd_, &v, 1) != 1) Fail("EPP read failed");
      break;
    default:
      throw PortIoError("Parallel port offset " + std::to_string(port) + " does not exist.");
  }
  return v;
}

void PpdevPortIo::Write(bool absolute, int port, std::uint8_t value) {
  if (fd_ < 0) throw PortIoError("Parallel port " + device_ + " is not open.");
  unsigned char v = value;
  if (absolute) {
    if ((port & 0x7FF) >= 0x400) {
      ecr_ = value;
      // The top three bits select the port mode, and 4 is EPP: 0x94 >> 5 is 4. Other values are
      // only remembered for Read.
      if ((value >> 5) == 4) SetMode(IEEE1284_MODE_EPP);
      return;
    }
    throw PortIoError("I/O port " + Hex(port) + " cannot be reached through " + device_ +
                      "; set [Linux] Parport=ioperm in portio.ini.");
  }
  switch (port) {
    case 0:
      if (ioctl(fd_, PPWDATA, &v) != 0) Fail("Parallel port data write failed");
      break;
    case 2:
      if (ioctl(fd_, PPWCONTROL, &v) != 0) Fail("Parallel port control write failed");
      break;
    case 3:
    case 4:
      SetMode(port == 3 ? (IEEE1284_MODE_EPP | IEEE1284_ADDR) : IEEE1284_MODE_EPP);
      if (::write(fd_, &v, 1) != 1) Fail("EPP write failed");
      break;
    // Offset 1, the status register, can be read but not written, so it ends up here as well.
    default:
      throw PortIoError("Parallel port offset " + std::to_string(port) + " cannot be written.");
  }
}

void PpdevPortIo::Execute(std::span<const PortWrite> list) {
  for (const PortWrite& w : list) Write(w.absolute, w.port, w.value);
}

int PpdevPortIo::BlockInput(int /*code*/, bool absolute, int port, std::uint8_t* bytes,
                            int length) {
  // Only the EPP data register supports block reads; anything else returns 0 bytes instead of
  // throwing.
  if (fd_ < 0 || absolute || port != 4) return 0;
  SetMode(IEEE1284_MODE_EPP);
  int got = 0;
  // One read may deliver less than asked, so the loop continues until the buffer is full. An
  // interrupted call is repeated; an error or end of data stops it, so the caller must compare the
  // result with length.
  while (got < length) {
    const ssize_t n = ::read(fd_, bytes + got, static_cast<std::size_t>(length - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

std::unique_ptr<PortIo> MakePortIo(const common::PortIoSettings& settings, bool isaCard) {
  // Only the node's existence is tested. A node that exists but cannot be opened or claimed fails
  // later in Open, without falling back to direct access.
  if (!isaCard && settings.Parport != "ioperm" && std::filesystem::exists(settings.Parport)) {
    return std::make_unique<PpdevPortIo>(settings.Parport);
  }
  return std::make_unique<IopermPortIo>(settings.IoPortAddress, settings.IoPortCount);
}

}  // namespace veridan::kvdll
