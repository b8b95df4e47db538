// The broker settings; see settings.h.
#include "core/publish/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "common/ini_file.h"

namespace veridan::publish {

namespace fs = std::filesystem;

namespace {

// Turns the [MQTT] section of kv.ini into MqttSettings and back, and works out from them what a
// connection needs. An empty client ID or topic prefix stays empty in the struct;
// EffectiveClientId and EffectiveTopicPrefix put in the default at the time of use, the second
// taking the ID as an argument. CheckSettings runs ParseBroker only for its error text. The
// functions share no state, and each load or save opens the file anew.
constexpr const char* kSection = "MQTT";

std::string Trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Works byte by byte, so a multi-byte character can become several underscores. '/', '+' and '#'
// are replaced too, which keeps the result a single topic level.
std::string Sanitized(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    out += (std::isalnum(u) || c == '-' || c == '_' || c == '.') ? c : '_';
  }
  return out;
}

}  // namespace

std::optional<BrokerAddress> ParseBroker(const std::string& text, bool tls, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<BrokerAddress> {
    if (error) *error = why;
    return std::nullopt;
  };
  const std::string t = Trimmed(text);
  if (t.empty()) return fail("no broker given");
  BrokerAddress a;
  a.port = tls ? 8883 : 1883;
  std::string portText;
  if (t.front() == '[') {
    // "[::1]:8884" has its bracket at 4, giving the host "::1" and the port text from index 6,
    // "8884". "[::1]" ends at the bracket and keeps the default port.
    const auto close = t.find(']');
    if (close == std::string::npos) return fail("broker \"" + t + "\": missing ]");
    a.host = t.substr(1, close - 1);
    if (close + 1 < t.size()) {
      if (t[close + 1] != ':') return fail("broker \"" + t + "\": expected :port after ]");
      portText = t.substr(close + 2);
    }
  } else {
    const auto colon = t.rfind(':');
    if (colon != std::string::npos) {
      // First and last colon differ only when there are several, and then the port cannot be told
      // from the address.
      if (t.find(':') != colon)
        return fail("broker \"" + t + "\": write an IPv6 address as [addr]:port");
      a.host = t.substr(0, colon);
      portText = t.substr(colon + 1);
    } else {
      a.host = t;
    }
  }
  if (a.host.empty()) return fail("broker \"" + t + "\": no host");
  for (char c : a.host) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '/')
      return fail("broker \"" + t + "\": not a host name");
  }
  // "host:" leaves the port text empty but still comes in here, so it is refused instead of
  // getting the default port.
  if (!portText.empty() || (t.back() == ':')) {
    int port = 0;
    const auto r = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that is no digit, so the end pointer must be checked
    // to refuse "1883x". It accepts a minus sign, which the range check catches.
    if (r.ec != std::errc() || r.ptr != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
      return fail("broker \"" + t + "\": the port must be a number from 1 to 65535");
    }
    a.port = port;
  }
  return a;
}

MqttSettings LoadMqttSettings(const fs::path& installDir) {
  MqttSettings s;
  const common::IniFile ini(installDir / "kv.ini");
  s.broker = Trimmed(ini.ReadString(kSection, "Broker", ""));
  s.clientId = Trimmed(ini.ReadString(kSection, "ClientId", ""));
  s.topicPrefix = Trimmed(ini.ReadString(kSection, "TopicPrefix", ""));
  // User name and password are not trimmed, as a space at either end may belong to them.
  s.username = ini.ReadString(kSection, "Username", "");
  s.password = ini.ReadString(kSection, "Password", "");
  s.tls = ini.ReadBool(kSection, "TLS", false);
  s.caFile = Trimmed(ini.ReadString(kSection, "CAFile", ""));
  s.spectra = std::max(0, ini.ReadInteger(kSection, "Spectra", 0));
  // Out-of-range values are pulled in, not refused: 0 becomes 1.
  s.spoolMB = std::clamp(ini.ReadInteger(kSection, "SpoolMB", 64), 1, 65536);
  return s;
}

void SaveMqttSettings(const fs::path& installDir, const MqttSettings& s) {
  const fs::path file = installDir / "kv.ini";
  common::IniFile ini(file);
  ini.WriteString(kSection, "Broker", s.broker);
  ini.WriteString(kSection, "ClientId", s.clientId);
  ini.WriteString(kSection, "TopicPrefix", s.topicPrefix);
  ini.WriteString(kSection, "Username", s.username);
  ini.WriteString(kSection, "Password", s.password);
  ini.WriteBool(kSection, "TLS", s.tls);
  ini.WriteString(kSection, "CAFile", s.caFile);
  ini.WriteInteger(kSection, "Spectra", s.spectra);
  ini.WriteInteger(kSection, "SpoolMB", s.spoolMB);
  ini.Save();
  struct stat st {};
  // Only group and other bits are taken away: 0644 becomes 0600. Without a password the mode stays
  // as it is.
  if (!s.password.empty() && ::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    ::chmod(file.c_str(), st.st_mode & 0700);
  }
}

std::string DefaultClientId(const fs::path& installDir) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
    std::snprintf(host, sizeof host, "veridan");
  // The folder's name says which installation it is; a short hash of the whole path keeps two
  // installations of one name on one host apart.
  const std::string path = fs::absolute(installDir).lexically_normal().string();
  // The default client ID, and through it the default topic prefix, depends on this hash. Other
  // constants or another path normalisation would rename every installation that relies on the
  // default.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : path) h = (h ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", h);
  std::string folder = fs::absolute(installDir).lexically_normal().filename().string();
  // A path that ends in a separator, such as "/", has no file name.
  if (folder.empty()) folder = "root";
  return Sanitized(std::string(host) + "-" + folder + "-" + hex);
}

std::string EffectiveClientId(const MqttSettings& s, const fs::path& installDir) {
  return s.clientId.empty() ? DefaultClientId(installDir) : s.clientId;
}

std::string EffectiveTopicPrefix(const MqttSettings& s, const std::string& clientId) {
  // A configured prefix is used as typed except for trailing slashes: "plant/a//" becomes
  // "plant/a". A client ID "lab/2" gives "veridan/lab_2".
  std::string p = s.topicPrefix.empty() ? "veridan/" + Sanitized(clientId) : s.topicPrefix;
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

std::string CheckSettings(const MqttSettings& s) {
  std::string error;
  if (!s.broker.empty() && !ParseBroker(s.broker, s.tls, &error)) return error;
  // These are the MQTT wildcards, which a topic being published to may not contain.
  if (s.topicPrefix.find_first_of("+#") != std::string::npos) {
    return "the topic prefix may not hold + or #";
  }
  if (s.topicPrefix.size() > 512) return "the topic prefix is too long";
  if (s.clientId.size() > 256) return "the client ID is too long";
  if (s.tls && !s.caFile.empty()) {
    // With the error code a path that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(s.caFile, ec)) return "the CA file " + s.caFile + " does not exist";
  }
  // MQTT sends both with a two-byte length.
  if (s.password.size() > 65535 || s.username.size() > 65535)
    return "the user name or password is too long";
  return {};
}

}  // namespace veridan::publish
