// The real port facilities: ppdev (/dev/parportN) for the parallel port, and direct port
// access (ioperm/iopl with inb/outb) for the ISA card or a parallel port without ppdev.
#pragma once

#include <bitset>
#include <memory>
#include <string>

#include "common/portio_settings.h"
#include "kvdll/src/transport/port_io.h"

namespace veridan::kvdll {

class IopermPortIo : public PortIo {
 public:
  IopermPortIo(int base, int count) : base_(base), count_(count) {}
  void Open() override;
  void Close() override {}
  bool QueryConfiguration() override { return base_ > 0 && count_ > 0; }
  std::uint8_t Read(bool absolute, int port) override;
  void Write(bool absolute, int port, std::uint8_t value) override;
  void Execute(std::span<const PortWrite> list) override;
  int BlockInput(int code, bool absolute, int port, std::uint8_t* bytes, int length) override;

 private:
  int Address(bool absolute, int port);
  void Grant(int first, int count);

  int base_;
  int count_;
  std::bitset<0x400> granted_;
  bool highGranted_ = false;
};

class PpdevPortIo : public PortIo {
 public:
  explicit PpdevPortIo(std::string device) : device_(std::move(device)) {}
  ~PpdevPortIo() override { Close(); }
  void Open() override;
  void Close() override;
  bool QueryConfiguration() override { return fd_ >= 0; }
  std::uint8_t Read(bool absolute, int port) override;
  void Write(bool absolute, int port, std::uint8_t value) override;
  void Execute(std::span<const PortWrite> list) override;
  int BlockInput(int code, bool absolute, int port, std::uint8_t* bytes, int length) override;

 private:
  void SetMode(int mode);
  [[noreturn]] void Fail(const std::string& what) const;

  std::string device_;
  int fd_ = -1;
  int mode_ = -1;
  // The extended control register belongs to the kernel's parport driver; the mode bits the
  // digitizer set-up writes are applied as a ppdev mode instead.
  std::uint8_t ecr_ = 0x15;
};

// ppdev when the settings name an existing node for a parallel-port digitizer; direct port
// access for the ISA card, for "ioperm", or when the node does not exist.
std::unique_ptr<PortIo> MakePortIo(const common::PortIoSettings& settings, bool isaCard);

}  // namespace veridan::kvdll
