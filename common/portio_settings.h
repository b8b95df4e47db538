// portio.ini in the install folder: where the port-I/O transports find their I/O range (the
// values the Windows driver kept in its registry key) and which parallel-port device node
// stands for it.
#pragma once

#include <filesystem>
#include <optional>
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

// What the hardware set-up writes: the base address, the port count (nullopt leaves the value
// as it is), and for a parallel port the extended registers' address in Section1. The value
// "Interrupt" is deleted; other keys ([Linux] Parport) are kept. Replaces the file atomically;
// throws std::runtime_error when it cannot.
struct PortIoUpdate {
  int IoPortAddress = kDefaultPortBase;
  std::optional<int> IoPortCount;
  std::optional<int> ExtendedAddress;
};
void WritePortIoSettings(const std::filesystem::path& file, const PortIoUpdate& update);

}  // namespace veridan::common
