// QSerialPort with the MicroNIR's line settings.
#include "gui/qt_serial_link.h"

#include <QSerialPortInfo>

namespace veridan::gui {

bool QtSerialLink::Open(const std::string& port) {
  Close();
  port_.setPortName(QString::fromStdString(port));
  if (!port_.open(QIODevice::ReadWrite)) return false;
  port_.setBaudRate(QSerialPort::Baud115200);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  // A pseudo-terminal (the simulator) has no modem lines; setting them then fails harmlessly.
  port_.setDataTerminalReady(false);
  port_.setRequestToSend(false);
  port_.clearError();
  return true;
}

void QtSerialLink::Close() {
  if (port_.isOpen()) port_.close();
}

void QtSerialLink::Send(std::string_view text) {
  if (!port_.isOpen()) return;
  port_.write(text.data(), static_cast<qint64>(text.size()));
  port_.waitForBytesWritten(1000);
}

std::string QtSerialLink::Receive(std::size_t maxBytes) {
  if (!port_.isOpen()) return {};
  // Bytes the event loop has not delivered yet are picked up without waiting.
  if (port_.bytesAvailable() == 0) port_.waitForReadyRead(0);
  const QByteArray bytes = port_.read(static_cast<qint64>(maxBytes));
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<instrument::SerialPortCandidate> SerialPortCandidates() {
  std::vector<instrument::SerialPortCandidate> out;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    instrument::SerialPortCandidate c;
    c.name = info.portName().toStdString();
    c.path = info.systemLocation().toStdString();
    if (info.hasVendorIdentifier()) c.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) c.productId = info.productIdentifier();
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace veridan::gui
