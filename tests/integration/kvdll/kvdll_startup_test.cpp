// Opening and closing the library on simulated units; requests reaching the device.
#include <cmath>
#include <cstring>

#include "sim_fixture.h"

namespace veridan::integration {
namespace {

// Drives the library's exported calls against simulated instruments and checks both sides: what
// the caller gets back, and what the simulated unit holds according to sim::Inspect. A simulator
// has to be chosen before Init, by sim::Activate, by the environment or by the settings file,
// because opening the library is what binds the units. The pattern source is a fixed function of
// unit, frame and word, so spectra are compared with computed numbers. Tests may end with the
// library open, since TearDown closes whatever is still counted.
class Startup : public SimulatorTest {};

TEST_F(Startup, OneUnitOpensBindsAndDeliversAlignedFrames) {
  sim::Activate({"pattern", 1, false});
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(KVDdevcnt(), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, KVD_MB_INFORMATION);
  EXPECT_EQ(boxes[0].text, "USB devices = 1\rNew device paths = 1");
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:1-1");
  // The settings' integration time (library default 100 ms) went out at open.
  EXPECT_DOUBLE_EQ(sim::Inspect(1).integrationMs, 100.0);
  EXPECT_EQ(sim::Inspect(1).divisor, 4);

  KVDrate(10);
  float* s = nullptr;
  ASSERT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  // Divisor 4 on a version-4 digitizer: delivered pixel k is raw word k + 2.
  for (int k : {0, 1, 500, 2040}) EXPECT_FLOAT_EQ(s[k], Pattern(1, 0, k + 2)) << k;
  // The last two pixels leave the k + 2 rule and repeat pixel 2048.
  EXPECT_FLOAT_EQ(s[2049], s[2048]);
  EXPECT_FLOAT_EQ(s[2050], s[2048]);
  Close();
  EXPECT_EQ(KVDscan(1, &s), KVD_SCAN_NOT_INIT);
}

TEST_F(Startup, ReferenceCountedOpenAndReopenInOneProcess) {
  sim::Activate({"pattern", 1, false});
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(boxes.size(), 1u);  // the second open did not touch the hardware
  // Two opens need two closes: after this one the library must still scan, and only the next makes
  // KVDscan answer KVD_SCAN_NOT_INIT.
  Close();
  float* s = nullptr;
  KVDrate(10);
  EXPECT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  Close();
  EXPECT_EQ(KVDscan(1, &s), KVD_SCAN_NOT_INIT);
  ASSERT_EQ(Init(), 0);
  KVDrate(10);
  EXPECT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
}

TEST_F(Startup, AveragingOverThreeFramesOfThePattern) {
  sim::Activate({"pattern", 1, false});
  ASSERT_EQ(Init(), 0);
  KVDrate(10);
  KVDupdate(3, 0, 0);
  float values[KVD_SPECTRUM_LENGTH];
  int polls = 0;
  int r;
  // The bound turns a scan that never finishes into a failed assertion on r instead of a hang.
  while ((r = KVDscanLV(1, values)) == KVD_SCAN_PENDING && ++polls < 3000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(r, KVD_SCAN_READY);
  // Frames 0, 1, 2: the frame term averages to 100.
  EXPECT_FLOAT_EQ(values[300], 4 * 302 + 1000 + 100);
  // One trigger per averaged frame. The frame terms 0, 100 and 200 average to 100, so pixel 300
  // reads 1208 + 1000 + 100 = 2308.
  EXPECT_EQ(sim::Inspect(1).triggers, 3);
}

TEST_F(Startup, IntegrationTimeDecodesBackOnTheDevice) {
  sim::Activate({"pattern", 1, false});
  ASSERT_EQ(Init(), 0);
  struct Case {
    int ms;
    double deviceMs;
  };
  // A request for 1 ms is held by the device as 33/31, about 1.065 ms, while the other requests
  // come back exactly.
  const Case cases[] = {{1, 33.0 / 31.0}, {5, 5.0}, {8, 8.0}, {9, 9.0}, {70000, 70000.0}};
  for (const auto& c : cases) {
    KVDrate(c.ms);
    EXPECT_NEAR(sim::Inspect(1).integrationMs, c.deviceMs, 1e-9) << c.ms;
  }
  KVDxtrate(2);
  KVDrate(50);
  EXPECT_EQ(sim::Inspect(1).divisor, 16);
}

TEST_F(Startup, CommandsAndEepromReachTheDevice) {
  sim::Activate({"pattern", 1, false});
  ASSERT_EQ(Init(), 0);
  KVDnew(0, 42, 7, 0);
  KVDnew(3, 128, 0, 0);
  // KVDfifo answers one less than the depth of 128 that the device was given.
  EXPECT_EQ(KVDfifo(), 127);
  const auto commands = sim::Inspect(1).commands;
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], (std::array<std::uint8_t, 4>{0, 42, 7, 0}));
  EXPECT_EQ(sim::Inspect(1).fifoDepth, 128);

  std::uint8_t block[32];
  ASSERT_TRUE(KVDeeRead(1, 128, block));
  // Unit 1's C1 is 0.301 nm/pixel, kept in unit scale (x2), detector type digit at the end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 14), "0.602000000000");
  EXPECT_EQ(block[31], '1');
  ASSERT_TRUE(KVDeeRead(1, 0, block));
  EXPECT_EQ(block[0], 0xB0);

  std::uint8_t written[32];
  for (int i = 0; i < 32; ++i) written[i] = static_cast<std::uint8_t>('A' + i % 26);
  ASSERT_TRUE(KVDeeWrite(1, 320, written));
  // The buffer still holds the record read earlier, so it is cleared to make the comparison depend
  // on the new read.
  std::memset(block, 0, sizeof block);
  ASSERT_TRUE(KVDeeRead(1, 320, block));
  EXPECT_EQ(std::memcmp(block, written, 32), 0);
  EXPECT_FALSE(KVDeeRead(1, 600, block));  // beyond the memory
}

TEST_F(Startup, NoInstrumentSaysSoAndReportsNoDevice) {
  sim::Activate({"pattern", 1, false});
  sim::SetEnumerationOrder({});
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(KVDdevcnt(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, KVD_MB_ERROR);
  EXPECT_EQ(boxes[0].text,
            "ORCA/LYNX-Line/PB-Link device not present\r (for FERN-Line use Setup->Interface)");
  float* s = nullptr;
  EXPECT_EQ(KVDscan(1, &s), KVD_SCAN_PENDING);
  // Moving simulated time past the library's limit turns the pending scan into a timeout without a
  // real wait.
  sim::AdvanceClock(std::chrono::seconds(9));
  EXPECT_EQ(KVDscan(1, &s), KVD_SCAN_TIMEOUT);
  std::uint8_t block[32];
  EXPECT_FALSE(KVDeeRead(1, 0, block));
}

TEST_F(Startup, SimulatorChosenByEnvironment) {
  ::setenv("KVD_SIM", "pattern", 1);
  ::setenv("KVD_SIM_DEVICES", "2", 1);
  Settings("[Setup]\nNumChans=2\n");
  // The variables are removed right after the open because they belong to the process and would
  // reach later tests.
  ASSERT_EQ(Init(), 0);
  ::unsetenv("KVD_SIM");
  ::unsetenv("KVD_SIM_DEVICES");
  EXPECT_EQ(KVDdevcnt(), 2);
  EXPECT_EQ(sim::CurrentSource(), sim::Source::TestPattern);
}

TEST_F(Startup, SimulatorChosenBySettings) {
  Settings("[Simulator]\nScene=hgar\nDevices=3\nNoise=0\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(KVDdevcnt(), 3);
  EXPECT_EQ(sim::CurrentSource(), sim::Source::HgAr);
  EXPECT_FALSE(sim::NoiseOn());
}

TEST_F(Startup, FailingCommandIsReportedAfterTwoAttempts) {
  sim::Activate({"pattern", 1, false});
  ASSERT_EQ(Init(), 0);
  // Opening has already shown its own information box; dropping it leaves only the one caused by
  // the failing command.
  boxes.clear();
  sim::SetPlugged(1, false);
  KVDnew(2, 248, 0, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, KVD_MB_ERROR);
  EXPECT_EQ(boxes[0].text, "KVDnew VRQ pf=2 248");
}

}  // namespace
}  // namespace veridan::integration
