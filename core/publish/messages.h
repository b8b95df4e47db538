// The JSON of what is published: results (an application's log line as fields), processed
// spectra and the retained status. Documented in docs/mqtt.md.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/applications/common/log_writer.h"

namespace veridan::publish {

using WallTime = std::chrono::system_clock::time_point;

// ISO 8601 local time with milliseconds and the zone offset: 2026-12-29T18:30:00.125+01:00.
std::string IsoTime(WallTime t);

// A processed spectrum handed over by the scan cycle.
struct SpectrumJob {
  WallTime time;
  int channel = 1;
  std::string mode;  // "scope", "absorbance", "transmission", "reference", "radiometric"
  std::string unit;  // "counts", "absorbance", "percent", "W/m2/nm", ...
  int integrationMs = 0;
  int average = 1;
  std::string unitName;  // the spectrometer's name and serial number, when known
  long long serial = 0;
  // Wavelength of pixel p: c0 + c1 p + c2 p^2 + c3 p^3 (nm), unless `axis` is given.
  std::array<double, 4> coefficients{};
  std::vector<float> axis;
  std::vector<float> values;
};

struct InstrumentInfo {
  int channel = 1;
  std::string name;
  long long serial = 0;
};

std::string ResultJson(std::uint64_t seq, const std::string& clientId, WallTime t,
                       const std::string& logFile, const std::string& text,
                       const applications::LogRecord& record);
std::string SpectrumJson(std::uint64_t seq, const std::string& clientId, const SpectrumJob& job);
std::string StatusJson(bool online, const std::string& clientId, WallTime t,
                       const std::vector<InstrumentInfo>& instruments);

}  // namespace veridan::publish
