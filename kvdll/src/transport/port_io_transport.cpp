// Port sequences of the parallel-port and ISA digitizers.
#include "port_io_transport.h"

#include <algorithm>
#include <stdexcept>

#include "common/portio_settings.h"

namespace veridan::kvdll {

// Runs the digitizers by writing fixed sequences of port values. SetIntegrationTime and the
// parallel-port side of Trigger queue their writes in list_ and hand them over as one batch, while
// the other writes go out directly. Open must succeed first, since the other operations do nothing
// until open_ is set. SpectroType, SpectroVer and SelectedDevice in the shared state choose the
// sequence, and Poll tests a status bit before it fetches a frame.
PortIoTransport::PortIoTransport(DeviceLibraryState& state, PortIo& io, MessageSink& messages,
                                 std::optional<int> registryBase)
    : state_(state), io_(io), messages_(messages), registryBase_(registryBase) {}

PortIoTransport::~PortIoTransport() {
  try {
    Close();
  } catch (...) {
    // Closing on the way out has nobody to tell.
  }
}

int PortIoTransport::IsaBaseOf(int channel) const {
  // A channel outside the valid range falls back to channel 1, which keeps the index inside the
  // table.
  if (channel < 1 || channel > kMaxChannels) channel = 1;
  return state_.IsaBase[channel];
}

void PortIoTransport::Queue(int port, int value, bool absolute) {
  // A full list throws before anything is stored, so a sequence is never cut short silently.
  if (listLength_ >= list_.size()) throw std::logic_error("port list overflow");
  list_[listLength_++] = PortWrite{absolute, port, static_cast<std::uint8_t>(value & 0xFF)};
}

void PortIoTransport::ExecuteList() {
  io_.Execute(std::span<const PortWrite>(list_.data(), listLength_));
  // Not reached if Execute throws, so the entries would remain; that is why both users of the list
  // set its length to 0 before they queue.
  listLength_ = 0;
}

bool PortIoTransport::Open() {
  try {
    io_.Open();
  } catch (const PortIoError& e) {
    // The main program only says "check port assignments"; what is actually missing (a
    // permission, a device node) is worth the user's reading.
    messages_.Show(BoxKind::Error, e.what(), Buttons::Ok);
    throw;
  }
  if (!io_.QueryConfiguration()) {
    // open_ is still false here, so a later Close would return early; the ports have to be
    // released now.
    io_.Close();
    throw std::runtime_error("KVDriver ac error");
  }
  open_ = true;
  if (state_.SpectroType == 0) {
    io_.Write(false, 2, 4);
    io_.Write(false, 4, 0);
  } else if (state_.SpectroType == 1) {
    io_.Write(false, 2, 11);
    if (state_.SetEPP > 0) {
      int base = common::kDefaultPortBase;
      if (registryBase_) {
        base = *registryBase_;
      } else {
        messages_.Show(BoxKind::Error, "KVDLL: Registry read portIO config", Buttons::Ok);
      }
      const int ecr = base + 0x402;
      const std::uint8_t old = io_.Read(true, ecr);
      // Keeps the low five bits of the register and replaces the top three: 0x35 becomes 0x95.
      io_.Write(true, ecr, static_cast<std::uint8_t>((old & 0x1F) | 0x80));
      io_.Write(false, 2, 232);
      io_.Write(false, 2, 236);
    }
  }
  // The port digitizers report no count of their own; the channels the settings configure are
  // the ones the main program may use.
  state_.DeviceCount = state_.NumChans;
  return true;
}

void PortIoTransport::Close() {
  if (!open_) return;
  // Cleared first, so a repeated Close does nothing even when the final write throws.
  open_ = false;
  try {
    if (Isa()) {
      io_.Write(false, 4, 0);
    } else {
      io_.Write(false, 2, 4);
    }
  } catch (...) {
    // The ports are released even when the last write fails; the error then goes on to the caller,
    // except in the destructor, which swallows it.
    io_.Close();
    throw;
  }
  io_.Close();
}

void PortIoTransport::SetIntegrationTime(int ms) {
  if (!open_) return;
  const int t = ms;
  // The time travels as two bytes, low one first: 1000 ms gives 232 and 3, since 3 * 256 + 232 =
  // 1000. Bits above 16 are dropped.
  const int tLow = t & 0xFF;
  const int tHigh = (t >> 8) & 0xFF;
  const int k = state_.SelectedDevice;
  const int m3 = MuxCodeM3(k);
  const int m4 = MuxCodeM4(k);
  listLength_ = 0;
  // Shared by type 0 and by type 1 with version 0 or lower, which differ only in the three values
  // written to port 4.
  auto type0 = [&](int r31, int r28, int r29) {
    Queue(4, r31);
    Queue(3, 62);
    Queue(4, r28);
    Queue(3, tLow);
    Queue(3, tHigh);
    Queue(4, r31);
    Queue(3, 126);
    Queue(4, r29);
    Queue(3, 2);
    Queue(3, 0);
  };
  switch (state_.SpectroType) {
    case 0:
      type0(31, 28, 29);
      break;
    case 1:
      Queue(2, 0);
      Queue(4, 116);
      Queue(2, 4);
      if (state_.SpectroVer <= 0) {
        type0(m4 + 7, m4 + 4, m4 + 5);
      } else {
        int a = 64;
        int b = 31;
        // The order of the tests matters: version 1 with a time of 1 matches both and takes 208
        // and 32, not 160 and 15.
        if (t <= 4 && state_.SpectroVer == 1) {
          a = 208;
          b = 32;
        } else if (t == 1) {
          a = 160;
          b = 15;
        }
        Queue(4, m3 + 7);
        Queue(3, 62);
        Queue(4, m3 + 4);
        Queue(3, a);
        Queue(3, b);
        Queue(4, m3 + 7);
        Queue(3, 124);
        Queue(4, m3 + 5);
        Queue(3, t == 1 ? 2 : tLow);
        Queue(3, t == 1 ? 0 : tHigh);
        Queue(4, m3 + 7);
        Queue(3, 190);
        Queue(4, m3 + 6);
        Queue(3, state_.XtDivisor);
        Queue(3, 0);
      }
      break;
    case 2:
      if (state_.SpectroVer <= 0) {
        Queue(3, 62);
        Queue(0, tLow);
        Queue(0, tHigh);
        Queue(3, 126);
        Queue(1, 2);
        Queue(1, 0);
      } else {
        const int channels = std::clamp(state_.NumChans, 1, kMaxChannels);
        // Programs each configured channel at its own base address, not just the selected one, so
        // a later change of SelectedDevice among them needs no new call.
        for (int ch = 1; ch <= channels; ++ch) {
          const int base = IsaBaseOf(ch);
          Queue(base + 3, 62, true);
          Queue(base, t > 4 ? 64 : 208, true);
          Queue(base, t > 4 ? 31 : 32, true);
          Queue(base + 3, 124, true);
          Queue(base + 1, tLow, true);
          Queue(base + 1, tHigh, true);
          Queue(base + 3, 190, true);
          Queue(base + 2, state_.XtDivisor, true);
          Queue(base + 2, 0, true);
        }
      }
      break;
    default:
      // An unknown type leaves without running the list, which is still empty here.
      return;
  }
  ExecuteList();
}

void PortIoTransport::Trigger() {
  if (!open_) return;
  if (Isa()) {
    // SelectedDevice counts from 0 but the base table from 1, hence the + 1.
    const int base = IsaBaseOf(state_.SelectedDevice + 1);
    io_.Write(true, base + 4, 0);
    io_.Write(true, base + 4, 12);
    return;
  }
  const int k = state_.SelectedDevice;
  // Drops entries left by a sequence that threw before it was sent.
  listLength_ = 0;
  if (state_.SpectroType == 0) {
    Queue(4, 27);
    Queue(2, 20);
    Queue(4, 255);
  } else if (state_.SpectroVer <= 0) {
    Queue(4, MuxCodeM4(k) | 3);
    Queue(2, 20);
    Queue(4, MuxCodeM4(k) | 0x8F);
  } else {
    Queue(4, MuxCodeM3(k) + 3);
    Queue(2, 4);
    Queue(4, MuxCodeM3(k) + 143);
  }
  ExecuteList();
}

bool PortIoTransport::Poll(RawFrameWords& raw) {
  if (!open_) return false;
  int code;
  bool absolute;
  int port;
  if (Isa()) {
    const int base = IsaBaseOf(state_.SelectedDevice + 1);
    // The two ready tests have opposite sense: here a set bit means no frame yet, while on the
    // parallel port below a clear bit does.
    if ((io_.Read(true, base + 5) & 0x08) != 0) return false;
    io_.Write(true, base + 4, 119);
    code = 8;
    absolute = true;
    port = base + 6;
  } else {
    if ((io_.Read(false, 1) & 0x40) == 0) return false;
    io_.Write(false, 2, MuxCodeM3(state_.SelectedDevice) + 7);
    code = state_.SpectroBus == 1 ? 1 : 2;
    absolute = false;
    port = 4;
  }
  const int got = io_.BlockInput(code, absolute, port, block_.data(), kPortFrameBytes);
  // A short frame is an error rather than "not ready", so it throws instead of returning false and
  // raw stays untouched.
  if (got != kPortFrameBytes) throw std::runtime_error("KVDriver ai error");
  // The driver stores the words as the processor reads them: little-endian.
  for (int w = 0; w < kSpectrumLength; ++w) {
    // Bytes 0x34 and 0x12 give 0x1234.
    raw[w] = static_cast<std::uint16_t>(block_[2 * w] | (block_[2 * w + 1] << 8));
  }
  return true;
}

}  // namespace veridan::kvdll
