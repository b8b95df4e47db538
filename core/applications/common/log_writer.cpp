// The application log writer.
#include "core/applications/common/log_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace veridan::applications {

std::string PadSampleId(const std::string& id) {
  std::string padded = id;
  if (padded.size() < 10) padded.append(10 - padded.size(), ' ');
  return padded;
}

std::string LogLine(const std::string& dateTime, const std::string& id, const std::string& rest) {
  return dateTime + " [" + PadSampleId(id) + "]" + rest;
}

void AppendLogLine(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) {
    throw std::runtime_error("Cannot open " + file.string() + " for writing: " +
                             std::strerror(errno));
  }
  // CR LF like the logs the program always wrote; the viewer reads either line end.
  out << line << "\r\n";
  out.flush();
  if (!out) throw std::runtime_error("Cannot write " + file.string());
}

}  // namespace veridan::applications
