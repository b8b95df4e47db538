// Forming the protocol's reply texts.
#include "core/server/replies.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace veridan::server {

// Builds the protocol's JSON texts and reads a settings body back. kSettingRanges drives both
// directions: clamping, parsing and ConfigBody walk the same table through its member pointers, so
// a row added there reaches all three. No state is kept here; the JSON library is used for parsing
// and error bodies, while texts with a fixed layout are put together by hand.
UnitSettings ClampSettings(UnitSettings s) {
  for (const auto& r : kSettingRanges) s.*r.member = std::clamp(s.*r.member, r.lo, r.hi);
  return s;
}

bool ParseSettingsBody(std::string_view body, UnitSettings& into, std::string& error) {
  // With exceptions off, malformed text gives a discarded value instead of a throw, so it meets
  // the same refusal as an array or a bare number.
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the body is not a JSON object";
    return false;
  }
  if (j.empty()) {
    error = "the body names no setting";
    return false;
  }
  // Members are written to a copy, so a bad second member cannot leave the first one applied.
  UnitSettings next = into;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const auto& value = it.value();
    const auto* range = std::find_if(kSettingRanges.begin(), kSettingRanges.end(),
                                     [&](const SettingRange& r) { return key == r.key; });
    if (range == kSettingRanges.end()) {
      error = "unknown setting \"" + key.substr(0, 40) + "\"";
      return false;
    }
    const std::string bounds = std::to_string(range->lo) + ".." + std::to_string(range->hi);
    // A value written as 100.0 is a float to the parser and is refused, as is an integer too large
    // for 64 bits.
    if (!value.is_number_integer()) {
      error = std::string(range->key) + " must be a whole number " + bounds;
      return false;
    }
    // The parser stores non-negative integers as unsigned. Comparing those as 64-bit unsigned
    // keeps 18446744073709551615 from turning into -1, and a negative lower bound is raised to 0
    // so the cast cannot make it huge.
    const bool inRange =
        value.is_number_unsigned()
            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(range->hi) &&
                  value.get<std::uint64_t>() >= static_cast<std::uint64_t>(std::max(range->lo, 0))
            : value.get<std::int64_t>() >= range->lo && value.get<std::int64_t>() <= range->hi;
    if (!inRange) {
      error = std::string(range->key) + " must be " + bounds;
      return false;
    }
    next.*range->member = static_cast<int>(value.get<std::int64_t>());
  }
  into = next;
  return true;
}

namespace {

void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Shortest round-trip form; a positive exponent loses its '+', which some readers of the
// protocol do not take as part of a number.
void AppendCoefficient(std::string& out, double v) {
  // JSON has no NaN or infinity, which to_chars would write out as words.
  if (!std::isfinite(v)) v = 0;
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (const char* p = buf; p != r.ptr; ++p)
    if (*p != '+') out.push_back(*p);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The clamp keeps llround in range and
// the text within 17 characters, which SpectrumBody's buffer relies on.
std::int64_t Count(float v) {
  if (!std::isfinite(v)) return 0;
  return std::llround(std::clamp(static_cast<double>(v), -1e15, 1e15));
}

}  // namespace

// Ids go in unescaped, so they must hold no quote or backslash; UnitService hands out digits only.
std::string DeviceListBody(std::span<const std::string> ids) {
  std::string out = "{\n  \"device_ids\": [";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out += i == 0 ? "\n    \"" : ",\n    \"";
    out += ids[i];
    out += '"';
  }
  out += "\n  ]\n}";
  return out;
}

std::string ConfigBody(const std::array<double, 4>& coeffs, const UnitSettings& s) {
  std::string out = "{\"coeffs\":[";
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (i) out += ',';
    AppendCoefficient(out, coeffs[i]);
  }
  out += ']';
  for (const auto& r : kSettingRanges) {
    out += ",\"";
    out += r.key;
    out += "\":";
    AppendInt(out, s.*r.member);
  }
  out += '}';
  return out;
}

std::string SpectrumBody(std::span<const float> values, std::int64_t frame,
                         std::int64_t timestampMs, const SpectrumShape& shape) {
  const std::size_t n = std::min({values.size(), shape.values, kServedValues});
  std::string out;
  // Room for the worst case, since the writes through p do not grow the string: a value takes at
  // most 17 characters and a comma, under the 21 allowed, and the fixed text with two 20-character
  // integers takes 73 of the other 80.
  out.resize(16 + n * 21 + 64);
  char* p = out.data();
  char* const end = out.data() + out.size();
  auto put = [&](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
  put("{\"data\":[");
  for (std::size_t i = 0; i < n; ++i) {
    if (i) *p++ = ',';
    p = std::to_chars(p, end, Count(values[i])).ptr;
  }
  put("],\"frame\":");
  p = std::to_chars(p, end, frame).ptr;
  if (shape.timestamp) {
    put(",\"timestamp\":");
    p = std::to_chars(p, end, timestampMs).ptr;
  }
  *p++ = '}';
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

std::string ErrorBody(std::string_view message) {
  return nlohmann::json{{"error", std::string(message)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// extraHeaders must be empty or whole lines ending in CRLF; the last CRLF added here is the blank
// line that ends the head.
std::string ReplyHead(int status, std::size_t contentLength, bool keepAlive,
                      std::string_view extraHeaders) {
  std::string out = "HTTP/1.1 ";
  AppendInt(out, status);
  out += ' ';
  out += StatusText(status);
  out += "\r\nContent-Type: application/json\r\nContent-Length: ";
  AppendInt(out, static_cast<std::int64_t>(contentLength));
  out += keepAlive ? "\r\nConnection: keep-alive\r\n" : "\r\nConnection: close\r\n";
  out += extraHeaders;
  out += "\r\n";
  return out;
}

}  // namespace veridan::server
