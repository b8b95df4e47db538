// acquire --trigger external --fire N against the simulated LIBS plasma on the high-resolution
// unit: the LIBS window's dark/arm/accumulate capture run from the command line, and the file it
// saves identified by the libs command.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/acquire.h"
#include "cli/spectral.h"
#include "cli/triggered_capture.h"
#include "sim/simulator.h"
#include "tests/support/simulator_clock.h"

namespace veridan::cli {
namespace {

class TriggeredCaptureSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("veridan-trigger-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::unsetenv("KVD_SIM");
    ::unsetenv("KVD_SIM_NOISE");
    ::unsetenv("KVD_SIM_MODEL");
  }
  void TearDown() override {
    sim::Deactivate();
    std::filesystem::remove_all(dir_);
  }

  AcquireOptions Plasma(int shots) {
    AcquireOptions o;
    o.installDir = dir_.string();
    o.clock = &clock_;
    o.simScene = "libs:Fe,Cu,Al";
    o.simModel = "hires";
    o.integrationMs = 20;
    o.trigger = "external";
    o.fire = shots;
    o.output = (dir_ / "plasma.SSM").string();
    o.timeoutS = 30;
    o.json = true;
    return o;
  }

  std::filesystem::path dir_;
  testing::SimulatorClock clock_;
};

TEST_F(TriggeredCaptureSimTest, FiredShotsAreCapturedAndTheirElementsNamed) {
  std::ostringstream out, log;
  ASSERT_EQ(RunAcquire(Plasma(3), out, log), 0) << log.str();
  const auto j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["shots"], 3);
  // Every shot started one exposure and the trigger is disarmed again.
  const auto state = sim::Inspect(1);
  EXPECT_FALSE(state.externalMode);

  // The scene was given iron, copper and aluminium: those are the elements to be named.
  LibsOptions libs;
  libs.input = (dir_ / "plasma.SSM").string();
  libs.installDir = dir_.string();
  std::ostringstream idOut, idLog;
  ASSERT_EQ(RunLibs(libs, idOut, idLog), 0) << idLog.str();
  const std::string text = idOut.str();
  EXPECT_NE(text.find("Identified 3 total elements:"), std::string::npos) << text;
  for (const char* element : {" Fe-Iron @", " Cu-Copper @", " Al-Aluminum @"}) {
    EXPECT_NE(text.find(element), std::string::npos) << element << "\n" << text;
  }
}

TEST_F(TriggeredCaptureSimTest, LibsCapturesAndIdentifiesInOneRun) {
  LibsOptions libs;
  libs.installDir = dir_.string();
  LibsSimOptions sim;
  sim.scene = "libs:Fe,Cu,Al";
  sim.model = "hires";
  sim.fire = 2;
  sim.integrationMs = 20;
  sim.clock = &clock_;
  std::ostringstream out, log;
  ASSERT_EQ(RunLibsSim(libs, sim, out, log), 0) << log.str();
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("Identified 3 total elements:\n", 0), 0u) << text;
  for (const char* element : {" Fe-Iron @", " Cu-Copper @", " Al-Aluminum @"}) {
    EXPECT_NE(text.find(element), std::string::npos) << element << "\n" << text;
  }
  // The capture's file was the run's own.
  EXPECT_TRUE(log.str().empty()) << log.str();

  // A file and --sim together are refused.
  libs.input = (dir_ / "x.SSM").string();
  std::ostringstream out2, log2;
  EXPECT_EQ(RunLibsSim(libs, sim, out2, log2), 1);
  EXPECT_NE(log2.str().find("not both"), std::string::npos) << log2.str();
}

TEST_F(TriggeredCaptureSimTest, RefusalsAndMissingTriggersAreOneLineErrors) {
  struct Case {
    const char* name;
    std::function<void(AcquireOptions&)> setUp;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"--fire without a simulator", [](AcquireOptions& o) { o.simScene.clear(); }, 1,
       "--fire needs a simulator (--sim SCENE)"},
      {"--fire without the external trigger", [](AcquireOptions& o) { o.trigger = "none"; }, 1,
       "--fire needs --trigger external"},
      {"the trigger with episodes", [](AcquireOptions& o) { o.episodes = 2; }, 1,
       "--trigger external cannot be combined"},
      // Armed, but nobody fires: the capture gives up at the timeout.
      {"no trigger arrives",
       [](AcquireOptions& o) {
         o.fire = 0;
         o.timeoutS = 2;
       },
       3, "no trigger arrived before --timeout 2 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Deactivate();
    AcquireOptions o = Plasma(2);
    c.setUp(o);
    std::ostringstream out, log;
    EXPECT_EQ(RunAcquire(o, out, log), c.code) << log.str();
    const std::string said = log.str();
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(std::filesystem::exists(o.output));
  }
}

}  // namespace
}  // namespace veridan::cli
