// Episodic capture end to end against the simulator through the acquire command: an ordinary
// capture with a pause, and a FIFO burst read from the unit's on-board memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "cli/acquire.h"
#include "core/episodic/episode_file.h"
#include "sim/simulator.h"
#include "tests/support/simulator_clock.h"

namespace veridan::cli {
namespace {

class EpisodicSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("veridan-episodic-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::unsetenv("KVD_SIM");
  }
  void TearDown() override {
    sim::Deactivate();
    ::unsetenv("KVD_SIM_FIFO_BURST");
    ::unsetenv("KVD_SIM_TRIGGER_MS");
    std::filesystem::remove_all(dir_);
  }
  AcquireOptions Options(int episodes, int delayMs) {
    AcquireOptions o;
    o.installDir = (dir_ / "install").string();
    o.clock = &clock_;
    o.simScene = "halogen";
    o.simNoNoise = true;
    o.integrationMs = 10;
    o.episodes = episodes;
    o.episodeDelayMs = delayMs;
    o.output = (dir_ / "run.EP").string();
    o.timeoutS = 30;
    return o;
  }
  std::filesystem::path dir_;
  testing::SimulatorClock clock_;
};

TEST_F(EpisodicSimTest, CaptureWritesEveryEpisodeWithRisingTimes) {
  std::ostringstream out, log;
  ASSERT_EQ(RunAcquire(Options(5, 60), out, log), 0) << log.str();
  const auto s = episodic::ReadEpisodeFile(dir_ / "run.EP1");
  ASSERT_EQ(s.records.size(), 5u);
  EXPECT_EQ(s.header.episodeCount, 5);
  EXPECT_EQ(s.header.delayMs, 60);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_GE(s.elapsedMs[i] - s.elapsedMs[i - 1], 60.0f) << i;
  // The lamp is on: the middle of the detector sees far more than the bias.
  EXPECT_GT(s.records[4][1000], 1500.0f);
}

TEST_F(EpisodicSimTest, FifoBurstReadsTheOnBoardMemory) {
  ::setenv("KVD_SIM_FIFO_BURST", "1", 1);
  ::setenv("KVD_SIM_TRIGGER_MS", "100", 1);
  std::ostringstream out, log;
  // The burst follows the simulated trigger in real time (its whole run is under half a
  // second), so this capture waits on the system clock.
  auto o = Options(33, 0);
  o.clock = nullptr;
  ASSERT_EQ(RunAcquire(o, out, log), 0) << log.str();
  const auto s = episodic::ReadEpisodeFile(dir_ / "run.EP1");
  // 32 frames of the burst, stepping by the integration time, then one ordinary scan.
  ASSERT_EQ(s.records.size(), 33u);
  EXPECT_EQ(s.header.episodeCount, 32);
  for (int i = 1; i < 32; ++i) EXPECT_EQ(s.elapsedMs[i], 10.0f * i) << i;
  EXPECT_GT(s.records[20][1000], 1500.0f);
}

}  // namespace
}  // namespace veridan::cli
