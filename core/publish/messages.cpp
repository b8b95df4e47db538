// The published JSON; see messages.h.
#include "core/publish/messages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace veridan::publish {

namespace {

using nlohmann::json;

// Line ends of a log record as one "\n" each, without the final one.
std::string PlainText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A "\r\n" pair counts as one line end and so does a lone "\r", while a lone "\n" passes
    // through the other branch. "a\r\nb\r" becomes "a\nb\n", and the loop at the end then strips
    // the last "\n".
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A JSON number, or null for what JSON cannot hold.
json Number(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

// The shortest text that reads back as the same float or double; null for what JSON cannot hold.
template <typename T>
void AppendNumber(std::string& out, T v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
  // the conversion cannot run out of room. The type of v matters: 0.1f is written as 0.1, but
  // widened to double first it would come out as 0.10000000149011612.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::string IsoTime(WallTime t) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Rounds towards the earlier second, so that the milliseconds stay within 0 to 999 before 1970
  // too: ms = -1 gives second -1 and milli 999, where plain division would give second 0 and milli
  // -1.
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int milli = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const long off = tm.tm_gmtoff;
  // The sign is printed separately, so hours and minutes come from the magnitude: an offset of
  // -12600 s gives 210 minutes, printed as -03:30.
  const long offMin = (off >= 0 ? off : -off) / 60;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                milli, off >= 0 ? '+' : '-', (offMin / 60) % 100, offMin % 60);
  return buf;
}

std::string ResultJson(std::uint64_t seq, const std::string& clientId, WallTime t,
                       const std::string& logFile, const std::string& text,
                       const applications::LogRecord& record) {
  json j;
  j["seq"] = seq;
  j["client_id"] = clientId;
  j["application"] = record.application;
  j["sample_id"] = record.sampleId;
  j["time"] = IsoTime(t);
  if (record.channel > 0) {
    j["channel"] = record.channel;
  } else {
    j["channel"] = nullptr;
  }
  // An explicit array makes a record without values publish [] instead of null; the same holds for
  // the object of texts below.
  json values = json::array();
  for (const auto& v : record.values) {
    values.push_back({{"name", v.name}, {"value", Number(v.value)}, {"unit", v.unit}});
  }
  j["values"] = std::move(values);
  json texts = json::object();
  for (const auto& [k, v] : record.texts) texts[k] = v;
  j["fields"] = std::move(texts);
  j["log"] = logFile;
  j["text"] = PlainText(text);
  // Text from files and users may hold bytes that are not UTF-8; replace them rather than fail.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The library writes and escapes the small header, then the long arrays are appended as text,
// which avoids building a JSON node per pixel and keeps floats short. The header is never empty,
// so the leading comma before "wavelength" is valid.
std::string SpectrumJson(std::uint64_t seq, const std::string& clientId, const SpectrumJob& job) {
  json head;
  head["seq"] = seq;
  head["client_id"] = clientId;
  head["time"] = IsoTime(job.time);
  head["channel"] = job.channel;
  head["mode"] = job.mode;
  head["unit"] = job.unit;
  head["integration_ms"] = job.integrationMs;
  head["average"] = job.average;
  if (!job.unitName.empty() || job.serial != 0) {
    head["instrument"] = {{"name", job.unitName}, {"serial", job.serial}};
  }
  std::string out = head.dump(-1, ' ', false, json::error_handler_t::replace);
  out.pop_back();  // the closing brace: the arrays follow
  out.reserve(out.size() + job.values.size() * 12 + job.axis.size() * 10 + 64);
  // A given axis takes precedence over the coefficients; readers get one or the other under
  // "wavelength", not both.
  if (job.axis.empty()) {
    out += ",\"wavelength\":{\"coefficients\":[";
    for (std::size_t i = 0; i < job.coefficients.size(); ++i) {
      if (i) out += ',';
      AppendNumber(out, job.coefficients[i]);
    }
    out += "]}";
  } else {
    out += ",\"wavelength\":{\"axis\":[";
    for (std::size_t i = 0; i < job.axis.size(); ++i) {
      if (i) out += ',';
      AppendNumber(out, job.axis[i]);
    }
    out += "]}";
  }
  out += ",\"values\":[";
  for (std::size_t i = 0; i < job.values.size(); ++i) {
    if (i) out += ',';
    AppendNumber(out, job.values[i]);
  }
  out += "]}";
  return out;
}

// Serves the online status, the offline status at shutdown and the will registered with the
// broker, so all three have the same fields.
std::string StatusJson(bool online, const std::string& clientId, WallTime t,
                       const std::vector<InstrumentInfo>& instruments) {
  json j;
  j["state"] = online ? "online" : "offline";
  j["client_id"] = clientId;
  j["time"] = IsoTime(t);
  json list = json::array();
  for (const auto& i : instruments) {
    list.push_back({{"channel", i.channel}, {"name", i.name}, {"serial", i.serial}});
  }
  j["instruments"] = std::move(list);
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace veridan::publish
