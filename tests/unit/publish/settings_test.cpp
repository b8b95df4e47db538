// The [MQTT] settings: broker addresses, defaults, the file round trip and its permissions.
#include "core/publish/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/ini_file.h"

namespace veridan::publish {
namespace {

namespace fs = std::filesystem;

// Checks address parsing, kv.ini storage and derived names with plain values and one scratch
// folder, without a broker. ParseBroker either yields a host and port or leaves an error text. The
// storage test saves over an existing file, loads it back, then looks at the raw text and mode
// bits. The last test derives the client id first, because the default topic prefix is built from
// it.
TEST(MqttSettings, BrokerAddresses) {
  struct Case {
    const char* text;
    bool tls;
    const char* host;
    int port;  // 0: refused
  };
  // Without a port the TLS flag picks 1883 or 8883. Brackets around an IPv6 host are stripped; a
  // bare ::1:1883 is ambiguous and refused.
  const Case cases[] = {
      {"broker.lab:1884", false, "broker.lab", 1884},
      {"10.0.0.5", false, "10.0.0.5", 1883},
      {"10.0.0.5", true, "10.0.0.5", 8883},
      {" h:1 ", false, "h", 1},
      {"[::1]:1883", false, "::1", 1883},
      {"[::1]", true, "::1", 8883},
      {"h:0", false, "", 0},
      {"h:65536", false, "", 0},
      {"h:12x", false, "", 0},
      {"h:", false, "", 0},
      {":1883", false, "", 0},
      {"", false, "", 0},
      {"a b:1", false, "", 0},
      {"::1:1883", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto a = ParseBroker(c.text, c.tls, &error);
    if (c.port == 0) {
      EXPECT_FALSE(a) << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
    } else {
      ASSERT_TRUE(a) << c.text << ": " << error;
      EXPECT_EQ(a->host, c.host);
      EXPECT_EQ(a->port, c.port);
    }
  }
}

TEST(MqttSettings, RoundTripKeepsOtherSectionsAndAFileWithAPasswordPrivate) {
  const fs::path dir = fs::path(::testing::TempDir()) / "mqtt-settings";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the text is written before the
  // mode change and the load.
  std::ofstream(dir / "kv.ini") << "[Setup]\r\nIntegrationTime=30\r\n";
  ::chmod((dir / "kv.ini").c_str(), 0644);
  EXPECT_TRUE(LoadMqttSettings(dir).broker.empty());  // off unless set

  MqttSettings s;
  s.broker = "127.0.0.1:1883";
  s.username = "lab";
  // Contains =, ;, # and a space, which INI syntax can take for separators or comments.
  s.password = "p=w;d #1";
  s.spectra = 10;
  s.tls = true;
  s.caFile = "/etc/ssl/ca.pem";
  SaveMqttSettings(dir, s);
  const auto back = LoadMqttSettings(dir);
  EXPECT_EQ(back.broker, s.broker);
  EXPECT_EQ(back.password, s.password);
  EXPECT_EQ(back.spectra, 10);
  EXPECT_TRUE(back.tls);
  EXPECT_EQ(back.caFile, s.caFile);
  std::ifstream in(dir / "kv.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("IntegrationTime=30"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "kv.ini").c_str(), &st), 0);
  // The file began as 0644, and 0644 & 077 is 044; saving a password has to clear those bits.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // Any later save of kv.ini (the program's settings at shutdown) keeps it private.
  common::IniFile ini(dir / "kv.ini");
  ini.WriteInteger("Setup", "IntegrationTime", 40);
  ini.Save();
  ASSERT_EQ(::stat((dir / "kv.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MqttSettings, DefaultsNameTheHostAndFolderAndMakeAValidPrefix) {
  MqttSettings s;
  const std::string id = EffectiveClientId(s, "/opt/lab two/veridan");
  EXPECT_NE(id.find("-veridan-"), std::string::npos);
  EXPECT_EQ(id.find_first_of(" /+#"), std::string::npos);
  // Both folders end in veridan, so the ids must differ through the rest of the path.
  EXPECT_NE(id, EffectiveClientId(s, "/opt/lab three/veridan"));
  EXPECT_EQ(EffectiveTopicPrefix(s, id), "veridan/" + id);
  s.topicPrefix = "plant/line1/";
  EXPECT_EQ(EffectiveTopicPrefix(s, id), "plant/line1");
  // + is an MQTT wildcard, which a topic being published to may not contain.
  s.topicPrefix = "plant/+";
  EXPECT_FALSE(CheckSettings(s).empty());
}

}  // namespace
}  // namespace veridan::publish
