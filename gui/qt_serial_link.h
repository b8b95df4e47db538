// The MicroNIR's serial port over QSerialPort, and the system's serial ports as candidates for
// the port choice.
#pragma once

#include <QSerialPort>
#include <vector>

#include "core/instrument/micronir.h"

namespace veridan::gui {

class QtSerialLink : public instrument::SerialLink {
 public:
  bool Open(const std::string& port) override;
  void Close() override;
  void Send(std::string_view text) override;
  std::string Receive(std::size_t maxBytes) override;

 private:
  QSerialPort port_;
};

// Every serial port the system reports, with its USB vendor/product when it has them.
std::vector<instrument::SerialPortCandidate> SerialPortCandidates();

}  // namespace veridan::gui
