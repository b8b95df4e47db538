// A simulated unit answering requests as the instrument does, driven with explicit times.
#include "sim/usb_spectrometer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace veridan::sim {
namespace {

// Sends the six bytes as request 0xB4 at time 0 and returns the unit's answer: 6 when it takes the
// setting, -1 when it refuses it.
int SetTime(SimSpectrometer& u, std::array<std::uint8_t, 6> payload) {
  return u.RequestOut(0xB4, payload.data(), 6, 0.0);
}

// Polls the unit with request 0xB3 at the given time. The reply starts out as 9s, so a byte the
// unit left unwritten reads as not ready rather than as a stray 1. EXPECT is used because ASSERT
// cannot return from a function that has a result.
bool Ready(SimSpectrometer& u, double nowMs) {
  std::uint8_t reply[2] = {9, 9};
  EXPECT_EQ(u.RequestIn(0xB3, reply, 2, nowMs), 2);
  return reply[1] == 1;
}

TEST(SimSpectrometer, DecodesIntegrationTimeRequests) {
  struct Case {
    std::array<std::uint8_t, 6> payload;
    double ms;
  };
  // Bytes 0 and 1 are the count, high byte first, byte 2 the divisor and byte 3 the time base.
  // Base 1 counts 31 to the ms, so 248 gives 8 ms; 0x1F and 0x20 count whole ms; 0xFA counts 8 ms
  // each, so 0x222E = 8750 gives 70000 ms. The divisor does not change the time: 9 counts at
  // divisor 8 are still 9 ms.
  const Case cases[] = {{{0, 33, 4, 1, 0, 0}, 33.0 / 31.0},
                        {{0, 248, 4, 1, 0, 0}, 8.0},
                        {{0, 9, 8, 0x1F, 0, 0}, 9.0},
                        {{0x22, 0x2E, 4, 0xFA, 0, 0}, 70000.0},
                        {{0, 3, 4, 0x20, 0, 0}, 3.0}};
  for (const auto& c : cases) {
    SimSpectrometer u(1, "usb:1-1");
    EXPECT_EQ(SetTime(u, c.payload), 6);
    EXPECT_DOUBLE_EQ(u.IntegrationMs(), c.ms);
  }
  SimSpectrometer u(1, "usb:1-1");
  EXPECT_EQ(SetTime(u, {0, 9, 5, 0x1F, 0, 0}), -1);  // no such divisor
  EXPECT_EQ(SetTime(u, {0, 9, 4, 0x33, 0, 0}), -1);  // no such time base
  // A time request without its six bytes is refused, and so is 0xB9, a request code the unit does
  // not answer.
  EXPECT_EQ(u.RequestOut(0xB4, nullptr, 0, 0.0), -1);
  EXPECT_EQ(u.RequestOut(0xB9, nullptr, 0, 0.0), -1);
}

TEST(SimSpectrometer, FrameReadyAfterTheIntegrationTime) {
  SimSpectrometer u(1, "usb:1-1");
  SetTime(u, {0, 50, 4, 0x1F, 0, 0});
  EXPECT_EQ(u.RequestOut(0xB2, nullptr, 0, 1000.0), 0);
  // 50 counts of 1 ms from the trigger at 1000 end at 1050, and that exact moment already counts
  // as ready.
  EXPECT_FALSE(Ready(u, 1049.9));
  EXPECT_TRUE(Ready(u, 1050.0));
}

TEST(SimSpectrometer, TestPatternFramesAreLittleEndianAndNumbered) {
  SimSpectrometer u(3, "usb:1-3");
  SceneSettings scene;
  scene.source = Source::TestPattern;
  PixelRates rates{};
  std::uint8_t buf[4096];
  // Nine frames, because the frame number in the pattern wraps after eight: frame 7 adds 700 and
  // frame 8 adds 0 again. Unit 3 starts at 3000, so word 2047 of frame 7 is 8188 + 3000 + 700 =
  // 11888. Each read uses up its exposure, hence a new trigger on every pass.
  for (int k = 0; k < 9; ++k) {
    u.RequestOut(0xB2, nullptr, 0, 0.0);
    ASSERT_EQ(u.BulkRead(buf, 4096, 1000.0, scene, rates, 0.0), 4096);
    for (int i : {0, 1, 2047}) {
      const int expected = 4 * i + 3000 + 100 * (k % 8);
      EXPECT_EQ(buf[2 * i] | (buf[2 * i + 1] << 8), expected) << "frame " << k << " word " << i;
    }
  }
  EXPECT_EQ(u.BulkRead(buf, 4096, 1000.0, scene, rates, 0.0), 0);  // nothing exposed
}

TEST(SimSpectrometer, EepromHoldsAProgrammedRecordSet) {
  SimSpectrometer u(1, "usb:1-1");
  // Reading a record takes two requests: 0xB6 with the address, high byte first, and a 1 as third
  // byte selects it, then 0xB5 fetches it. The first of the 33 reply bytes is not record text and
  // is dropped. Address 256 goes out as 1, 0.
  auto record = [&](int address) {
    std::uint8_t req[35] = {static_cast<std::uint8_t>(address >> 8),
                            static_cast<std::uint8_t>(address & 0xFF), 1};
    EXPECT_EQ(u.RequestOut(0xB6, req, 35, 0), 35);
    std::uint8_t reply[33];
    EXPECT_EQ(u.RequestIn(0xB5, reply, 33, 0), 33);
    return std::string(reinterpret_cast<char*>(reply + 1), 32);
  };
  // The cast is needed where char is signed: there 0xB0 would compare as a negative number.
  EXPECT_EQ(static_cast<unsigned char>(record(0)[0]), 0xB0);
  EXPECT_EQ(record(32).substr(0, 15), "SIM-2048 #S0001");
  EXPECT_NE(record(32).find("f1"), std::string::npos);
  EXPECT_EQ(record(64).substr(0, 21), "1=517  2=1203 3=1650 ");
  EXPECT_EQ(record(192).substr(0, 7), "351.000");
  EXPECT_EQ(record(192)[31], '3');
  EXPECT_EQ(record(224)[31], '4');
  // Ten numbers, each three characters wide with no separator, which is why 80, 160 and 128 run
  // together.
  EXPECT_EQ(record(256).substr(0, 30), " 10 20 40 80160128128128128128");

  // With 0x45 as third byte the same request writes: the 32 data bytes follow from byte 3 on, here
  // to address 64.
  std::uint8_t write[35] = {0, 64, 0x45};
  for (int i = 0; i < 32; ++i) write[3 + i] = 'x';
  EXPECT_EQ(u.RequestOut(0xB6, write, 35, 0), 35);
  EXPECT_EQ(record(64), std::string(32, 'x'));
  std::uint8_t bad[35] = {0x01, 0xF0, 1};  // 496 + 32 runs past the memory
  EXPECT_EQ(u.RequestOut(0xB6, bad, 35, 0), -1);
}

TEST(SimSpectrometer, CommandsAreRecordedAndSetModes) {
  SimSpectrometer u(1, "usb:1-1");
  const std::uint8_t fifo[6] = {3, 128, 0, 0, 0, 0};
  const std::uint8_t flash[6] = {2, 0, 0, 0, 0, 0};
  EXPECT_EQ(u.RequestOut(0xB7, fifo, 6, 0), 6);
  EXPECT_EQ(u.RequestOut(0xB7, flash, 6, 0), 6);
  EXPECT_EQ(u.FifoDepth(), 128);
  EXPECT_TRUE(u.ExternalMode());
  ASSERT_EQ(u.Commands().size(), 2u);
  // The log keeps the first four bytes of each 0xB7 command, in the order sent.
  EXPECT_EQ(u.Commands()[0], (std::array<std::uint8_t, 4>{3, 128, 0, 0}));
  // Armed, the unit waits for the pulse.
  u.RequestOut(0xB2, nullptr, 0, 0.0);
  // The 5000 ms since arming count for nothing in external mode; the exposure starts at the pulse.
  EXPECT_FALSE(Ready(u, 5000.0));
  u.ExternalPulse(5000.0);
  EXPECT_TRUE(Ready(u, 5100.0));
}

TEST(SimSpectrometer, FaultsAndUnplug) {
  SceneSettings scene;
  scene.source = Source::TestPattern;
  PixelRates rates{};
  std::uint8_t buf[4096];
  struct Case {
    Fault fault;
    bool ready;
    int bytes;
  };
  // The status poll and the bulk read fail independently: a unit that never reports ready still
  // hands over a full frame, and one that reports ready may deliver nothing or stop 512 bytes
  // early.
  const Case cases[] = {{Fault::NeverReady, false, 4096},
                        {Fault::BulkFails, true, 0},
                        {Fault::ShortRead, true, 3584}};
  for (const auto& c : cases) {
    SimSpectrometer u(1, "usb:1-1");
    u.fault = c.fault;
    u.RequestOut(0xB2, nullptr, 0, 0.0);
    EXPECT_EQ(Ready(u, 1000.0), c.ready);
    EXPECT_EQ(u.BulkRead(buf, 4096, 1000.0, scene, rates, 0.0), c.bytes);
  }
  SimSpectrometer u(1, "usb:1-1");
  u.plugged = false;
  std::uint8_t reply[2];
  EXPECT_EQ(u.RequestOut(0xB2, nullptr, 0, 0.0), -1);
  EXPECT_EQ(u.RequestIn(0xB3, reply, 2, 0.0), -1);
}

TEST(SimSpectrometer, DummyWordsFollowTheDetectorClock) {
  // Hot pixel 517 (5 counts per ms on a dark frame) lands at raw word 517 + the dummy words a
  // real unit carries at that divisor: 2 at divisors 4, 32 and 64, 1 at 8, none at 16.
  SceneSettings scene;
  scene.lightOn = false;
  scene.noise = false;
  PixelRates rates{};
  std::uint8_t buf[4096];
  for (auto [divisor, dummies] : {std::pair{4, 2}, {8, 1}, {16, 0}, {32, 2}, {64, 2}}) {
    SimSpectrometer u(1, "usb:1-1");
    // At 100 ms the hot pixel gains 500 counts, which lifts it over the 1400 limit below while
    // ordinary dark pixels stay near 1000.
    ASSERT_EQ(SetTime(u, {0, 100, static_cast<std::uint8_t>(divisor), 0x1F, 0, 0}), 6);
    u.RequestOut(0xB2, nullptr, 0, 0.0);
    ASSERT_EQ(u.BulkRead(buf, 4096, 1000.0, scene, rates, 0.0), 4096);
    // Stays -1 if no word passes the limit, so a missing hot pixel fails the comparison instead of
    // matching by chance.
    int hot = -1;
    for (int i = 0; i < 2048; ++i) {
      if ((buf[2 * i] | (buf[2 * i + 1] << 8)) > 1400) hot = i;
      if (hot >= 0) break;
    }
    EXPECT_EQ(hot, 517 + dummies) << "divisor " << divisor;
  }
}

TEST(SimSpectrometer, PoweredOnAgainAfterAReplug) {
  SimSpectrometer u(1, "usb:1-1");
  // Both values differ from the power-on ones (50 against 100 ms, divisor 16 against 4), so a
  // setting that survived the replug would show.
  SetTime(u, {0, 50, 16, 0x1F, 0, 0});
  u.RequestOut(0xB2, nullptr, 0, 0.0);
  u.PowerOn();
  EXPECT_DOUBLE_EQ(u.IntegrationMs(), 100.0);
  EXPECT_EQ(u.Divisor(), 4);
  EXPECT_FALSE(Ready(u, 1000.0));  // the exposure running at the unplug is lost
}

TEST(RenderFrame, DarkFrameFollowsBiasAndDarkCurrent) {
  UnitOptics optics;
  SceneSettings scene;
  scene.lightOn = false;
  scene.noise = false;
  PixelRates rates{};
  std::uint16_t w[kPixels];
  RenderFrame(optics, scene, rates, 100.0, 0.0, 0, w);
  EXPECT_EQ(w[800], 1002);                // 1000 bias + 0.02 x 100
  EXPECT_EQ(w[517 + kDummyWords], 1502);  // hot pixel: + 5 x 100
  // After long operation the detector has warmed by 3 degC: bias + 6, dark rate x 2^(1/2).
  RenderFrame(optics, scene, rates, 1000.0, 1.0e6, 0, w);
  // The dark rate gives 0.02 x 1000 = 20 counts before warming, so the sum is 1006 + 28.28,
  // rounded to 1034.
  EXPECT_EQ(w[800], static_cast<int>(std::round(1006.0 + 20.0 * std::sqrt(2.0))));
}

TEST(RenderFrame, NoiseIsDeterministicPerFrameAndOfTheRightSize) {
  UnitOptics optics;
  SceneSettings scene;
  scene.lightOn = false;
  PixelRates rates{};
  std::uint16_t a[kPixels], b[kPixels], c[kPixels];
  // The last number before the buffer is the frame number, and the noise depends on it: frame 5
  // twice gives equal words, frame 6 different ones.
  RenderFrame(optics, scene, rates, 100.0, 0.0, 5, a);
  RenderFrame(optics, scene, rates, 100.0, 0.0, 5, b);
  RenderFrame(optics, scene, rates, 100.0, 0.0, 6, c);
  EXPECT_EQ(std::vector<std::uint16_t>(a, a + kPixels), std::vector<std::uint16_t>(b, b + kPixels));
  EXPECT_NE(std::vector<std::uint16_t>(a, a + kPixels), std::vector<std::uint16_t>(c, c + kPixels));
  // Dark region: shot noise of 2 electrons and read noise of 6 counts, sigma about 6.2.
  double sum = 0, sq = 0;
  int n = 0;
  // The spread is taken over 500 pixels of one frame, starting well past hot pixel 517, which
  // would distort both mean and sigma.
  for (int i = 600; i < 1100; ++i) {
    sum += a[i];
    sq += static_cast<double>(a[i]) * a[i];
    ++n;
  }
  const double mean = sum / n;
  const double sigma = std::sqrt(sq / n - mean * mean);
  // With 500 samples of sigma 6.2 the mean is uncertain by about 0.28 and sigma by about 0.2, so
  // both limits leave about three standard errors.
  EXPECT_NEAR(mean, 1002.0, 1.0);
  EXPECT_NEAR(sigma, std::sqrt(2.0 + 36.0), 0.6);
}

}  // namespace
}  // namespace veridan::sim

namespace veridan::sim {
namespace {

// The coloured samples pass the light the README's curves say: (in - dark) / (out - dark).
TEST(RenderFrame, ColouredSamplesFollowTheirDocumentedCurves) {
  struct Case {
    const char* name;
    double (*t)(double);
  };
  // Each curve is written out again here, independent of the simulator's own. Red, for example,
  // passes 0.02 + 0.88 / 2 = 0.46 at 610 nm.
  const Case cases[] = {
      {"red", [](double nm) { return 0.02 + 0.88 / (1 + std::exp(-(nm - 610) / 10)); }},
      {"green",
       [](double nm) {
         return 0.03 + 0.82 * std::exp(-(nm - 530) * (nm - 530) / (2 * 35.0 * 35));
       }},
      {"blue", [](double nm) { return 0.03 + 0.85 / (1 + std::exp((nm - 470) / 12)); }},
      {"amber", [](double nm) { return 0.02 + 0.9 / (1 + std::exp(-(nm - 530) / 12)); }},
  };
  UnitOptics optics;
  PixelRates rates{};
  ComputeSourceRates(optics, Source::Halogen, rates);
  SceneSettings scene;
  scene.noise = false;
  std::uint16_t dark[kPixels], out[kPixels], in[kPixels];
  // The dark and the open-path frame are rendered once, before the loop puts a sample in and
  // leaves it there; both serve every colour. Without noise, a single frame of each is enough.
  scene.lightOn = false;
  RenderFrame(optics, scene, rates, 100.0, 0.0, 0, dark);
  scene.lightOn = true;
  RenderFrame(optics, scene, rates, 100.0, 0.0, 0, out);
  for (const auto& c : cases) {
    ASSERT_TRUE(SampleFromName(c.name, scene.sample)) << c.name;
    EXPECT_STREQ(SampleName(scene.sample), c.name);
    scene.sampleIn = true;
    RenderFrame(optics, scene, rates, 100.0, 0.0, 0, in);
    for (int p : {400, 700, 1000, 1300}) {
      const int w = p + kDummyWords;
      // Subtracting the dark frame removes bias and dark current, which the sample does not
      // attenuate; left in, they would pull the ratio towards 1.
      const double measured = double(in[w] - dark[w]) / double(out[w] - dark[w]);
      EXPECT_NEAR(measured, c.t(PixelNm(optics, p)), 0.003) << c.name << " pixel " << p;
    }
  }
  SampleKind k;
  EXPECT_FALSE(SampleFromName("purple", k));
}

// The plasma scene: no steady light; an external-trigger shot shows the chosen elements'
// lines (Al 396.152 and 466.306 nm from the element database) and nothing between shots.
TEST(SimSpectrometer, PlasmaSceneShinesOnlyOnTheTriggeredShot) {
  Source source{};
  ASSERT_TRUE(SourceFromName("libs:Al", source));
  EXPECT_EQ(source, Source::LibsPlasma);
  EXPECT_EQ(PlasmaElements(), "Al");
  SceneSettings scene;
  scene.source = source;
  scene.noise = false;
  SimSpectrometer u(1, "usb:1-1");
  PixelRates rates{};
  ComputeSourceRates(u.Optics(), source, rates);
  const std::uint8_t external[6] = {2, 0, 0, 0, 0, 0};
  u.RequestOut(0xB7, external, 6, 0);
  std::uint8_t buf[2 * kPixels];
  // One shot: arm, pulse at the same moment, flash 1 ms into the exposure if wanted, then poll and
  // read 200 ms later. The dark shot differs only in the missing flash, so lit minus dark is the
  // plasma's light alone.
  auto shot = [&](double at, bool flash) {
    u.RequestOut(0xB2, nullptr, 0, at);
    u.ExternalPulse(at);
    if (flash) u.Flash(at + 1, kPlasmaFlashCounts);
    EXPECT_TRUE(Ready(u, at + 200));
    EXPECT_EQ(u.BulkRead(buf, sizeof buf, at + 200, scene, rates, 0.0), 2 * kPixels);
    std::vector<int> v(kPixels);
    for (int i = 0; i < kPixels; ++i) v[i] = buf[2 * i] | (buf[2 * i + 1] << 8);
    return v;
  };
  const auto dark = shot(1000, false);
  const auto lit = shot(2000, true);
  const int dummy = 2;
  // Finds the pixel nearest to a wavelength and returns its raw word, which lies behind the dummy
  // words: pixel 1000 is word 1002.
  auto pixelOf = [&](double nm) {
    int best = 0;
    for (int p = 0; p < kPixels - dummy; ++p) {
      if (std::abs(PixelNm(u.Optics(), p) - nm) < std::abs(PixelNm(u.Optics(), best) - nm))
        best = p;
    }
    return best + dummy;
  };
  const int al1 = pixelOf(396.152), al2 = pixelOf(466.306), between = pixelOf(430.0);
  EXPECT_LT(*std::max_element(dark.begin() + dummy, dark.end()), 3000);  // bias and dark only
  EXPECT_GT(lit[al1] - dark[al1], 5000);
  EXPECT_GT(lit[al2] - dark[al2], 5000);
  EXPECT_LT(lit[between] - dark[between], 1500);  // the weak continuum
  // The element list belongs to no unit and outlives this test, so it must not stay at Al for the
  // tests that follow.
  SetPlasmaElements("Fe,Cu,Al");
}

TEST(SimScene, FingerprintIsSteadyBandsOnABackground) {
  Source source{};
  ASSERT_TRUE(SourceFromName("raman", source));
  EXPECT_STREQ(SourceName(source), "raman");
  const double nm[3] = {503.0, 520.0, 300.0};
  double out[3];
  FingerprintEmission(nm, 3, out);
  EXPECT_GT(out[0], 1.0);     // the strongest band
  EXPECT_LT(out[1], 0.2);     // background between bands
  EXPECT_LT(out[2], out[1]);  // background falls away from 650 nm
}

}  // namespace
}  // namespace veridan::sim

namespace veridan::sim {
namespace {

// KVD_SIM_FIFO_BURST with KVD_SIM_TRIGGER_MS: one armed trigger fills the FIFO with frames
// exposed back to back, the first starting the trigger delay after arming.
TEST(SimSpectrometerBurst, PulseAfterArmingFillsTheFifoBackToBack) {
  // The unit takes these settings when it is constructed, so they must be set before it and can be
  // removed right after; left in place, they would reach units built by later tests.
  setenv("KVD_SIM_FIFO_BURST", "1", 1);
  setenv("KVD_SIM_TRIGGER_MS", "200", 1);
  SimSpectrometer u(1, "usb:1-1");
  unsetenv("KVD_SIM_FIFO_BURST");
  unsetenv("KVD_SIM_TRIGGER_MS");
  SetTime(u, {0, 10, 4, 0x1F, 0, 0});                // 10 ms
  const std::uint8_t depth[6] = {3, 5, 0, 0, 0, 0};  // FIFO of 5 frames
  ASSERT_EQ(u.RequestOut(0xB7, depth, 6, 0.0), 6);
  const std::uint8_t flash[6] = {2, 0, 0, 0, 0, 0};
  ASSERT_EQ(u.RequestOut(0xB7, flash, 6, 0.0), 6);
  ASSERT_EQ(u.RequestOut(0xB2, nullptr, 0, 1000.0), 0);  // armed at 1000 ms
  EXPECT_FALSE(Ready(u, 1209.9));                        // pulse at 1200, first frame ends at 1210
  SceneSettings scene;
  scene.source = Source::TestPattern;
  PixelRates rates{};
  std::uint8_t buf[4096];
  // By 1250 ms all five frames (1200..1250) are in memory, and no more.
  int frames = 0;
  while (u.BulkRead(buf, 4096, 1250.0, scene, rates, 0.0) == 4096) ++frames;
  // The fifth frame ends at 1200 + 5 x 10 = 1250, the very time of the reads, and still counts.
  // The loop ends at the first read that does not give a full frame.
  EXPECT_EQ(frames, 5);
}

TEST(SimScene, DyeBandFadesWithItsTimeConstant) {
  // A(520) = 1 + 0.5 exp(-t / 10 s); elsewhere the band is absent.
  EXPECT_DOUBLE_EQ(SampleAbsorbance(520, 0, 10), 1.5);
  // After one time constant the band is down to 0.5 / e, so the absorbance is about 1.184.
  EXPECT_NEAR(SampleAbsorbance(520, 10, 10), 1.0 + 0.5 / std::exp(1.0), 1e-12);
  EXPECT_DOUBLE_EQ(SampleAbsorbance(520, 10, 0), 1.5);  // no fading
  // Half a time constant in, the band still has about 0.3 at its centre; here it is the distance
  // from 520 nm that removes it.
  EXPECT_NEAR(SampleAbsorbance(900, 5, 10), 1.0, 1e-12);
}

}  // namespace
}  // namespace veridan::sim
