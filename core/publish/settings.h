// The broker settings of kv.ini [MQTT]: where to publish, as whom, and what.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace veridan::publish {

struct MqttSettings {
  std::string broker;       // "host:port"; empty: publishing is off
  std::string clientId;     // empty: DefaultClientId
  std::string topicPrefix;  // empty: "veridan/" + client id
  std::string username;
  std::string password;  // kept as given; never logged or shown
  bool tls = false;
  std::string caFile;  // certificate authority of the broker's certificate (with TLS)
  int spectra = 0;     // 0 none, 1 every processed spectrum, N every Nth
  int spoolMB = 64;    // bound of the on-disk spool
};

struct BrokerAddress {
  std::string host;
  int port = 1883;
};

// "host:port", "host" (port 1883, or 8883 with TLS), "[v6addr]:port". nullopt with `error`
// set for anything else.
std::optional<BrokerAddress> ParseBroker(const std::string& text, bool tls, std::string* error);

// Reads [MQTT] of kv.ini in the install folder; missing keys keep their defaults.
MqttSettings LoadMqttSettings(const std::filesystem::path& installDir);
// Writes [MQTT] (and nothing else) to kv.ini. A file holding a password is kept readable by
// its owner only.
void SaveMqttSettings(const std::filesystem::path& installDir, const MqttSettings& s);

// Host name + install folder, as characters a client ID and a topic level may hold.
std::string DefaultClientId(const std::filesystem::path& installDir);
std::string EffectiveClientId(const MqttSettings& s, const std::filesystem::path& installDir);
std::string EffectiveTopicPrefix(const MqttSettings& s, const std::string& clientId);

// Empty when the settings can be used; else what is wrong with them, for the user.
std::string CheckSettings(const MqttSettings& s);

}  // namespace veridan::publish
