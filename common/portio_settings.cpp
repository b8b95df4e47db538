// Reading portio.ini.
#include "portio_settings.h"

#include "ini_file.h"

namespace veridan::common {

PortIoSettings ReadPortIoSettings(const std::filesystem::path& file) {
  PortIoSettings s;
  if (!std::filesystem::exists(file)) return s;
  const IniFile ini(file);
  s.present = ini.ValueExists(kPortIoSection, "IoPortAddress");
  s.IoPortAddress = ini.ReadInteger(kPortIoSection, "IoPortAddress", kDefaultPortBase);
  s.IoPortCount = ini.ReadInteger(kPortIoSection, "IoPortCount", 8);
  s.Parport = ini.ReadString("Linux", "Parport", kDefaultParport);
  return s;
}

}  // namespace veridan::common
