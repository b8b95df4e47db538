// The spectrometer server's replies, byte for byte as the program's client reads them: the
// client searches the text for `key":` and reads from fixed offsets, so layout matters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veridan::server {

inline constexpr std::size_t kServedValues = 2048;

// The four acquisition settings of the protocol.
struct UnitSettings {
  int intTimeMs = 100;
  int xTiming = 1;  // timing level + 1
  int xSmooth = 0;  // boxcar level
  int scansToAvg = 1;
  bool operator==(const UnitSettings&) const = default;
};

struct SettingRange {
  const char* key;
  int UnitSettings::*member;
  int lo, hi;
};
// In the order the client writes them.
inline constexpr std::array<SettingRange, 4> kSettingRanges{{
    {"int_time", &UnitSettings::intTimeMs, 1, 60000},
    {"x_timing", &UnitSettings::xTiming, 1, 3},
    {"x_smooth", &UnitSettings::xSmooth, 0, 4},
    {"scans_to_avg", &UnitSettings::scansToAvg, 1, 1000},
}};

// Brings every setting into its range (for values read from the settings file).
UnitSettings ClampSettings(UnitSettings s);

// A settings body: a JSON object with any of the four members, each a whole number in range;
// nothing else. On success `into` holds the settings with those members replaced; otherwise
// `error` says what is wrong and `into` is untouched.
bool ParseSettingsBody(std::string_view body, UnitSettings& into, std::string& error);

// {"device_ids": [...]} indented by two, so the first id starts 20 characters after the key.
std::string DeviceListBody(std::span<const std::string> ids);
// "coeffs" (four numbers, written without '+' or upper-case 'E') and the settings.
std::string ConfigBody(const std::array<double, 4>& coeffs, const UnitSettings& s);

// Shapes of a spectrum reply for exercising clients (simulator only).
struct SpectrumShape {
  bool timestamp = true;
  std::size_t values = kServedValues;
};
// "data" (whole counts, rounded), "frame", "timestamp" (ms since the epoch).
std::string SpectrumBody(std::span<const float> values, std::int64_t frame,
                         std::int64_t timestampMs, const SpectrumShape& shape = {});
std::string ErrorBody(std::string_view message);

const char* StatusText(int status);
// Status line and headers with one Connection header; the body follows.
std::string ReplyHead(int status, std::size_t contentLength, bool keepAlive,
                      std::string_view extraHeaders = {});

}  // namespace veridan::server
