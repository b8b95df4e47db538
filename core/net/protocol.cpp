// Request texts and key searches of the network spectrometer protocol.
#include "core/net/protocol.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace veridan::net {

// Builds the request texts and reads replies by searching for a key instead of parsing the whole
// JSON. The readers start from FindKey and step a fixed distance past the key, so they depend on
// the exact spacing of the reply. Wavelength coefficients go from ReadCoefficients through
// ConvertCoefficients to UsableCoefficients, but none of these calls the next, so the caller
// chains them. Nothing is kept between calls.
std::string DeviceListRequest() {
  return "GET /spectrometers HTTP/1.1\n\n";
}

std::string ConfigRequest(std::string_view deviceId) {
  return "GET /spectrometers/" + std::string(deviceId) + "/config HTTP/1.1" + "\n\n";
}

std::string SpectrumRequest(std::string_view deviceId) {
  return "GET /spectrometers/" + std::string(deviceId) + "/spectrum HTTP/1.1" + "\n\n";
}

std::string SetParametersBody(const Parameters& p) {
  return "{\"int_time\":" + std::to_string(p.intTimeMs) +
         ",\"x_timing\":" + std::to_string(p.xTiming) +
         ",\"x_smooth\":" + std::to_string(p.xSmooth) +
         ",\"scans_to_avg\":" + std::to_string(p.scansToAvg) + "}";
}

std::string SetParametersRequest(std::string_view deviceId, const Parameters& p) {
  const std::string body = SetParametersBody(p);
  // The length counts the JSON body alone, not the line breaks sent after it.
  return "PUT /spectrometers/" + std::string(deviceId) + "/config HTTP/1.1" + "\r\n" +
         "Content-Length:" + std::to_string(body.size()) + "\r\n\n" + body + "\r\n\n";
}

std::size_t FindKey(std::string_view reply, std::string_view key) {
  std::string pattern(key);
  // The closing quote and colon must follow the key directly, so the same word used as a value is
  // passed over.
  pattern += "\":";
  return reply.find(pattern);
}

std::string ReadDeviceId(std::string_view reply) {
  const std::size_t at = FindKey(reply, "device_ids");
  if (at == std::string_view::npos) return {};
  std::string id;
  // With the key at 5, digits are expected from index 25. A short reply or a non-digit there
  // leaves the id empty, just as a missing key does.
  for (std::size_t i = at + 20; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i)
    id += reply[i];
  return id;
}

namespace {

bool ParseNumber(const std::string& token, double& value) {
  if (token.empty()) return false;
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, value);
  // The whole token must be consumed: "1-2" stops after the 1 and is refused.
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::optional<std::array<double, 4>> ReadCoefficients(std::string_view reply) {
  const std::size_t at = FindKey(reply, "coeffs");
  if (at == std::string_view::npos) return std::nullopt;
  std::array<double, 4> c{};
  std::size_t n = 0;
  std::string token;
  // The 8 steps over coeffs":, and characters such as the bracket or spaces are ignored. A number
  // counts only once a comma or bracket ends it, so "[1,2,3" cut short gives two and fails.
  for (std::size_t i = at + 8; i < reply.size() && n < c.size(); ++i) {
    const char ch = reply[i];
    if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == 'e' || ch == 'E' || ch == '+') {
      token += ch;
    } else if (ch == ',' || ch == ']') {
      if (!ParseNumber(token, c[n])) return std::nullopt;
      ++n;
      token.clear();
      if (ch == ']') break;
    }
  }
  if (n < 3) return std::nullopt;
  return c;
}

state::WavelengthCoefficients ConvertCoefficients(const std::array<double, 4>& c) {
  state::WavelengthCoefficients w;
  // Halving the pixel step divides the linear term by 2, the square by 4 and the cube by 8. For
  // {0.8, 0.0004, 200, 0}, pixel 10 gives 200 + 4 + 0.01, the same as server position 5.
  w.C1 = c[0] / 2;
  w.C2 = c[1] / 4;
  w.C3 = c[2];
  w.C4 = c[3] > 0 ? c[3] / 8 : 0.0;
  return w;
}

bool UsableCoefficients(const state::WavelengthCoefficients& w) {
  float previous = -std::numeric_limits<float>::infinity();
  for (int pixel = 0; pixel < kSpectrumLength; ++pixel) {
    const double p = pixel;
    // Narrowing comes before the comparison, so neighbours that differ only in double precision
    // count as equal and fail.
    const auto nm = static_cast<float>(w.C3 + w.C1 * p + w.C2 * p * p + w.C4 * p * p * p);
    if (!std::isfinite(nm) || !(nm > previous)) return false;
    previous = nm;
  }
  return true;
}

void ReadData(std::string_view reply, DataRead& out) {
  out.count = 0;
  out.complete = false;
  const std::size_t at = FindKey(reply, "data");
  if (at == std::string_view::npos) return;
  // The first character after the colon is skipped (the list's bracket in the usual layout).
  char token[64];
  std::size_t len = 0;
  bool overlong = false;
  for (std::size_t i = at + 6 + 1; i < reply.size(); ++i) {
    const char ch = reply[i];
    if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == 'e' || ch == 'E' || ch == '+') {
      if (len < sizeof token)
        token[len++] = ch;
      else
        overlong = true;
    } else if (ch == ',' || ch == ']') {
      // Tested when a further value ends, so value 2049 leaves count at 2048 but complete false.
      if (out.count == kSpectrumValues) return;  // more values than the detector has
      float v = 0;
      auto [ptr, ec] = std::from_chars(token, token + len, v);
      if (overlong || len == 0 || ec != std::errc() || ptr != token + len) return;
      out.values[out.count++] = v;
      len = 0;
      if (ch == ']') {
        out.complete = out.count == kSpectrumValues;
        return;
      }
    }
  }
}

}  // namespace veridan::net
