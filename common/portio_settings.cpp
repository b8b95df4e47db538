// Reading and writing portio.ini.
#include "portio_settings.h"

#include "ini_file.h"

namespace veridan::common {

// Maps portio.ini to PortIoSettings and back through IniFile; a missing file gives the struct's
// defaults with present false, and a write loads the old content first so that untouched keys
// survive.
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

void WritePortIoSettings(const std::filesystem::path& file, const PortIoUpdate& update) {
  IniFile ini(file);
  ini.WriteInteger(kPortIoSection, "IoPortAddress", update.IoPortAddress);
  if (update.IoPortCount) ini.WriteInteger(kPortIoSection, "IoPortCount", *update.IoPortCount);
  ini.DeleteKey(kPortIoSection, "Interrupt");
  if (update.ExtendedAddress) {
    ini.WriteInteger(kPortIoExtendedSection, "IoPortAddress", *update.ExtendedAddress);
  }
  // Nothing reaches the disk before this call, so the file is replaced once with all changes
  // together.
  ini.Save();
}

}  // namespace veridan::common
