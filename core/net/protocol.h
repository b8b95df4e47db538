// The network spectrometer protocol: request texts and the key searches over raw replies.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/instrument_state.h"

namespace veridan::net {

inline constexpr std::size_t kSpectrumValues = 2048;
// A full spectrum reply is some 20-40 kB; anything far beyond is not a spectrometer talking.
inline constexpr std::size_t kMaxReplyBytes = 1u << 20;

// Acquisition parameters sent with the set-parameters request.
struct Parameters {
  int intTimeMs = 0;
  int xTiming = 1;  // the program's timing level + 1 (1..3)
  int xSmooth = 0;
  int scansToAvg = 1;
};

std::string DeviceListRequest();
std::string ConfigRequest(std::string_view deviceId);
std::string SpectrumRequest(std::string_view deviceId);
std::string SetParametersBody(const Parameters& p);
std::string SetParametersRequest(std::string_view deviceId, const Parameters& p);

// Position of the first character of `key` where it appears as `key":`, npos when absent.
std::size_t FindKey(std::string_view reply, std::string_view key);
inline bool HasKey(std::string_view reply, std::string_view key) {
  return FindKey(reply, key) != std::string_view::npos;
}

// The run of digits 20 characters after the start of "device_ids"; empty when there is none.
std::string ReadDeviceId(std::string_view reply);

// The server's four coefficients as sent (c0..c3); nullopt unless at least three numbers read.
std::optional<std::array<double, 4>> ReadCoefficients(std::string_view reply);
// The server counts half-steps of the program's pixel: its c0..c3 in the program's scale.
state::WavelengthCoefficients ConvertCoefficients(const std::array<double, 4>& c);
// True when the coefficients give a finite wavelength at every pixel 0..2050, each above the
// one before (in the single precision the axis is drawn and looked up in).
bool UsableCoefficients(const state::WavelengthCoefficients& w);

struct DataRead {
  std::array<float, kSpectrumValues> values{};
  std::size_t count = 0;  // values read
  bool complete = false;  // exactly kSpectrumValues values and the list closed after the last
};
// Reads the "data" list. Values keep their decimals and sign; a value that does not read as a
// number ends the list there (the reply is then incomplete).
void ReadData(std::string_view reply, DataRead& out);

}  // namespace veridan::net
