// libkvdll.so against the simulated parallel-port and ISA digitizers: the settings pick the
// instrument, KVDinit and KVDscan deliver the scene.
#include <cmath>

#include "sim/scene.h"
#include "sim_fixture.h"

namespace veridan::integration {
namespace {

// Writes a kv.ini for each instrument, opens the library on the simulated unit and compares the
// scanned spectrum with values computed from the scene. Settings has to come before Init, so that
// the library opens with the instrument under test; ScanUntilDone then polls KVDscan until it
// stops reporting a pending scan. The fault cases set KVD_SIM_FAULT before opening and check the
// error text or the message box instead of pixels.
class Instruments : public SimulatorTest {};

struct PortCase {
  const char* name;
  // Written to kv.ini as SpectroBus, SpectroType, SpectroVer and NumChans; channels is also the
  // count KVDdevcnt must report.
  int bus, type, ver, channels;
  int offset;  // raw word delivered as pixel 0 at the default clock
};

TEST_F(Instruments, PortDigitizersDeliverTheTestPattern) {
  const PortCase cases[] = {
      {"PB300 EPP, KD12", 1, 1, 2, 2, 2},
      {"PB300 EPP, KD16", 1, 1, 4, 1, 1},
      {"PB300 other parallel mode, first digitizer", 0, 0, 0, 1, 2},
      {"IB300 ISA card, two channels", 0, 2, 2, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings("[Setup]\nSpectroBus=" + std::to_string(c.bus) +
             "\nSpectroType=" + std::to_string(c.type) + "\nSpectroVer=" + std::to_string(c.ver) +
             "\nNumChans=" + std::to_string(c.channels) +
             "\nDataSampleFreq=20\n[Simulator]\nScene=pattern\nNoise=0\n");
    ASSERT_EQ(Init(), 0) << KVDlastError();
    EXPECT_EQ(KVDdevcnt(), c.channels);
    for (int ch = 1; ch <= c.channels; ++ch) {
      float* s = nullptr;
      ASSERT_EQ(ScanUntilDone(ch, &s), KVD_SCAN_READY) << KVDlastError();
      // Raw word i of the unit's first frame holds 4 i + 1000 unit.
      for (int p : {0, 10, 1000, 2040}) {
        // With offset 2, pixel 10 of channel 2 is raw word 12: 4 * 12 + 2000 = 2048.
        EXPECT_FLOAT_EQ(s[p], 4.0f * (p + c.offset) + 1000.0f * ch) << "pixel " << p;
      }
      // The tail must be flat: two successive raw words of the pattern would differ by 4 counts.
      EXPECT_FLOAT_EQ(s[2049], s[2048]);
    }
    // TearDown runs once, after the whole loop, so each case closes the library and drops the
    // simulator itself before the next kv.ini is written.
    Close();
    sim::Deactivate();
  }
}

TEST_F(Instruments, HalogenThroughTheIsaCardMatchesTheLamp) {
  Settings(
      "[Setup]\nSpectroBus=0\nSpectroType=2\nSpectroVer=2\nDataSampleFreq=50\n"
      "[Simulator]\nScene=halogen\nNoise=0\n");
  ASSERT_EQ(Init(), 0) << KVDlastError();
  float* s = nullptr;
  ASSERT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  // Pixel 800 of unit 1: nm = 351 + 0.301 p - 1e-5 p^2; counts = bias + E R T 3000 + dark.
  const double p = 800.0;
  // At pixel 800 this is 351 + 240.8 - 6.4 = 585.4 nm.
  const double nm = 351.0 + 0.301 * p - 1e-5 * p * p;
  const double light = sim::SourceIrradiance(sim::Source::Halogen, nm) * sim::Responsivity(nm) *
                       50.0 * sim::kCountsPerIrradianceMs;
  // The dark current is left out of the sum; at 0.02 counts per ms it adds about 1 count in 50 ms,
  // well inside the fixed 5.
  EXPECT_NEAR(s[800], sim::kBiasCounts + light, 0.02 * light + 5.0);
}

TEST_F(Instruments, ShortBlockIsReportedAndTimesOut) {
  ::setenv("KVD_SIM_FAULT", "short-frame", 1);
  Settings(
      "[Setup]\nSpectroBus=1\nSpectroType=1\nSpectroVer=2\nDataSampleFreq=10\n"
      "[Simulator]\nScene=pattern\n");
  ASSERT_EQ(Init(), 0);
  float* s = nullptr;
  // ScanUntilDone gives up with KVD_SCAN_PENDING, so a timeout here comes from the library and not
  // from the polling limit.
  EXPECT_EQ(ScanUntilDone(1, &s), KVD_SCAN_TIMEOUT);
  EXPECT_STREQ(KVDlastError(), "KVDriver ai error");
  ::unsetenv("KVD_SIM_FAULT");
}

}  // namespace
}  // namespace veridan::integration

namespace veridan::integration {
namespace {

class FernLineSim : public SimulatorTest {};

TEST_F(FernLineSim, DeliversThePatternOverThePseudoTerminal) {
  Settings(
      "[Setup]\nSpectroBus=3\nSpectroVer=5\nDataSampleFreq=20\n"
      "[Simulator]\nScene=pattern\nNoise=0\n");
  ASSERT_EQ(Init(), 0) << KVDlastError();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(KVDdevcnt(), 1);
  for (int frame = 0; frame < 2; ++frame) {
    float* s = nullptr;
    ASSERT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
    // Version 5 at the default clock: delivered pixel p is raw word p + 2.
    for (int p : {0, 500, 2040}) {
      // Pixel 0 reads 1008 in the first frame and 1108 in the second, so a skipped or repeated
      // frame shows as a 100-count error.
      EXPECT_FLOAT_EQ(s[p], 4.0f * (p + 2) + 1000.0f + 100.0f * frame) << p;
    }
  }
}

TEST_F(FernLineSim, FaultsGiveTheirBoxes) {
  struct Case {
    const char* fault;
    std::string box;
    // Units counted after KVDinit: 0 means the box must come from opening, 1 that it appears only
    // once scanning has begun.
    int count;
  };
  const Case cases[] = {
      {"no-answer", "FERN-Line spectro not found", 0},
      {"garbled", "FERN-Line spectro not found", 0},
      {"link-drop", "Win7 critical error\r\rExit then replug FL USB cable", 1},
      {"short-frame", "Win7 critical error\r\rExit then replug FL USB cable", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // The fixture collects boxes for the whole test; without this, back() could return the
    // previous case's box.
    boxes.clear();
    ::setenv("KVD_SIM_FAULT", c.fault, 1);
    Settings(
        "[Setup]\nSpectroBus=3\nSpectroVer=5\nDataSampleFreq=10\n"
        "[Simulator]\nScene=pattern\n");
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(KVDdevcnt(), c.count);
    if (c.count > 0) {
      float* s = nullptr;
      // The scan result is ignored because the box is what ends the wait, after at most 1000
      // polls.
      for (int i = 0; i < 1000 && boxes.empty(); ++i) {
        KVDscan(1, &s);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, c.box);
    Close();
    sim::Deactivate();
    ::unsetenv("KVD_SIM_FAULT");
  }
}

}  // namespace
}  // namespace veridan::integration
