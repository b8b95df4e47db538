// --mqtt of the commands against a real mosquitto broker: the fields of a result the numbers
// of which are known by hand, and a run the broker missed delivered first by the next run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/applications_commands.h"
#include "tests/support/mosquitto_broker.h"

namespace veridan::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string FlatIrradiance(const fs::path& dir, const std::string& name, double value) {
  const fs::path p = dir / name;
  std::ofstream out(p, std::ios::binary);
  out << "\" File: " << name << "\r\n\" Wave: 500.00nm\r\n";
  char buf[64];
  for (int nm = 400; nm <= 1100; ++nm) {
    std::snprintf(buf, sizeof buf, "%7.2f  %.5E\r\n", static_cast<double>(nm), value);
    out << buf;
  }
  return p.string();
}

double ValueOf(const json& j, const std::string& name) {
  for (const auto& v : j["values"]) {
    if (v["name"] == name) return v["value"].get<double>();
  }
  return -1;
}

TEST(MqttCommands, ALightMonitorResultArrivesAndAMissedRunGoesFirstNextTime) {
  if (!testing::MosquittoAvailable()) GTEST_SKIP() << "mosquitto is not installed";
  const fs::path dir = fs::path(::testing::TempDir()) / "cli-mqtt";
  fs::remove_all(dir);
  fs::create_directories(dir / "home");
  ::setenv("VERIDAN_HOME", (dir / "home").c_str(), 1);
  testing::MosquittoBroker broker(dir / "broker");

  // The broker is not there yet: the result waits in the spool, the run says so.
  LightMonitorOptions o;
  o.input = FlatIrradiance(dir, "first.IRR", 1.0);
  o.mqtt.broker = broker.address();
  o.mqtt.waitS = 2;
  std::ostringstream out, log;
  EXPECT_EQ(RunLightMonitor(o, out, log), 4);
  EXPECT_NE(log.str().find("1 message stays in the spool"), std::string::npos) << log.str();

  ASSERT_TRUE(broker.Start());
  testing::Subscriber sub(broker.port(), "veridan/+/results/#", "cli-sub");
  ASSERT_TRUE(sub.WaitSubscribed());
  o.input = FlatIrradiance(dir, "second.IRR", 2.0);
  std::ostringstream out2, log2;
  ASSERT_EQ(RunLightMonitor(o, out2, log2), 0) << log2.str();
  const auto msgs = sub.WaitFor([](const auto& m) { return m.size() >= 2; });
  ASSERT_EQ(msgs.size(), 2u);
  const json first = json::parse(msgs[0].payload), second = json::parse(msgs[1].payload);
  EXPECT_NE(msgs[0].topic.find("/results/lightmonitor"), std::string::npos) << msgs[0].topic;
  EXPECT_EQ(first["sample_id"], "first.IRR");
  EXPECT_EQ(second["sample_id"], "second.IRR");
  EXPECT_LT(first["seq"].get<int>(), second["seq"].get<int>());
  // 1 W/m2/nm over 400-500 nm is 100 W/m2; the whole 400-1100 nm is 700, so the band's share
  // is 100/700; twice the level doubles the powers and keeps the shares.
  EXPECT_NEAR(ValueOf(first, "400-500nm"), 100.0, 1e-3);
  EXPECT_NEAR(ValueOf(first, "400-500nm share"), 100.0 / 7.0, 1e-3);
  EXPECT_NEAR(ValueOf(first, "total power"), 700.0, 1e-2);
  EXPECT_NEAR(ValueOf(second, "400-500nm"), 200.0, 1e-3);
  EXPECT_EQ(first["fields"]["class"], "C");
  EXPECT_EQ(first["values"][0]["unit"], "W/m2");
  ::unsetenv("VERIDAN_HOME");
}

}  // namespace
}  // namespace veridan::cli
