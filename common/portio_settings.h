// portio.ini in the install folder: where the port-I/O transports find their I/O range (the
// values the Windows driver kept in its registry key) and which parallel-port device node
// stands for it.
#pragma once

#include <filesystem>
#include <string>

namespace veridan::common {

inline constexpr const char* kPortIoFileName = "portio.ini";
// The driver key's two sections: the I/O range, and the parallel port's extended registers.
inline constexpr const char* kPortIoSection = "Section0";
inline constexpr const char* kPortIoExtendedSection = "Section1";
// Default parallel-port base when the file or its value is missing (lpt2, 0x278).
inline constexpr int kDefaultPortBase = 632;
inline constexpr const char* kDefaultParport = "/dev/parport0";

struct PortIoSettings {
  bool present = false;  // Section0 with an IoPortAddress value
  int IoPortAddress = kDefaultPortBase;
  int IoPortCount = 8;
  // [Linux] Parport: the ppdev node of the parallel port; "ioperm" forces direct port access.
  std::string Parport = kDefaultParport;
};

inline std::filesystem::path PortIoPath(const std::filesystem::path& installDir) {
  return installDir / kPortIoFileName;
}

PortIoSettings ReadPortIoSettings(const std::filesystem::path& file);

}  // namespace veridan::common
