// Writes the udev rule that lets the logged-in user open the spectrometers, from the device
// library's own table of USB IDs so the two never disagree.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include "kvdll/src/drivers/libusb_driver.h"

namespace {

// The FTDI serial bridge of the single-channel instrument; the device library selects among
// FTDI devices by serial number, so every unit with the bridge's default IDs is included.
constexpr std::pair<int, int> kFtdiBridge{0x0403, 0x6001};

std::string Hex4(int id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", id & 0xFFFF);
  return text;
}

std::string Line(std::pair<int, int> ids) {
  return "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" + Hex4(ids.first) +
         "\", ATTR{idProduct}==\"" + Hex4(ids.second) +
         "\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_udev_rule OUTPUT\n";
    return 2;
  }
  std::string rule =
      "# Veridan: spectrometers for the user logged in at the seat and for the plugdev group.\n"
      "# systemd-logind grants the seat's access through the uaccess tag (this file must sort\n"
      "# before 73-seat-late.rules); the group lets the veridan-server service open them. No\n"
      "# device node is made world-writable.\n"
      "# Generated from the device library's table of USB IDs. Units with other IDs added in\n"
      "# kv.ini [USBIDs] need a line of their own in /etc/udev/rules.d.\n"
      "\n"
      "# USB spectrometers\n";
  std::vector<std::pair<int, int>> listed;
  for (const auto& ids : veridan::kvdll::BuiltInUsbIds()) {
    rule += Line(ids);
    listed.push_back(ids);
  }
  rule += "\n# Instrument behind an FTDI USB serial bridge (opened through libftdi)\n";
  bool ftdiListed = false;
  for (const auto& ids : listed) ftdiListed = ftdiListed || ids == kFtdiBridge;
  if (!ftdiListed) rule += Line(kFtdiBridge);
  rule +=
      "\n"
      "# Serial-port instruments (/dev/ttyACM*, /dev/ttyUSB*, /dev/ttyS*) belong to group\n"
      "# dialout and parallel ports (/dev/parport*) to group lp; their users join those groups:\n"
      "#   adduser USER dialout; adduser USER lp\n"
      "# Direct port I/O of ISA cards needs root (CAP_SYS_RAWIO); a rule cannot grant it.\n";
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << rule;
  out.close();
  if (!out) {
    std::cerr << argv[1] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
