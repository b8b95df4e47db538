// Units of the models in the library's table, simulated: what KVDmodel reports and what a unit
// of another frame format delivers.
#include <string>

#include "sim_fixture.h"

namespace veridan::integration {
namespace {

class Models : public SimulatorTest {
 protected:
  // One spectrum of channel `channel`, polled on simulated time.
  std::vector<float> Scan(int channel = 1) {
    float* s = nullptr;
    for (int i = 0; i < 2000; ++i) {
      const int r = KVDscan(channel, &s);
      if (r == KVD_SCAN_READY) return std::vector<float>(s, s + KVD_SPECTRUM_LENGTH);
      EXPECT_EQ(r, KVD_SCAN_PENDING);
      sim::AdvanceClock(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no spectrum";
    return std::vector<float>(KVD_SPECTRUM_LENGTH, 0.0f);
  }
};

TEST_F(Models, AUnitOfTheDefaultModelReportsTheFamilysFrame) {
  sim::Activate({"pattern", 1, false});
  ASSERT_EQ(Init(), 0);
  KVDModelInfo m{};
  ASSERT_EQ(KVDmodel(1, &m), 0);
  EXPECT_EQ(std::string(m.name), "vis");
  EXPECT_EQ(m.vendor_id, 0x1209);
  EXPECT_EQ(m.product_id, 0x4B56);
  EXPECT_EQ(m.frame_words, 2048);
  EXPECT_EQ(m.big_endian, 0);
  EXPECT_EQ(m.full_scale, 65535);
  EXPECT_EQ(m.eeprom, 1);
  EXPECT_EQ(KVDmodel(2, &m), -1);  // no unit on channel 2
  EXPECT_EQ(KVDmodel(1, nullptr), -1);
}

// A unit whose frames carry 1024 words high byte first: the words arrive in the right order
// and the pixels beyond the frame repeat its last word.
TEST_F(Models, AShortBigEndianFrameIsUnpackedInItsOwnFormat) {
  sim::Activate({"pattern", 1, false}, {"be1024"});
  ASSERT_EQ(Init(), 0);
  KVDModelInfo m{};
  ASSERT_EQ(KVDmodel(1, &m), 0);
  EXPECT_EQ(std::string(m.name), "be1024");
  EXPECT_EQ(m.frame_words, 1024);
  EXPECT_EQ(m.big_endian, 1);
  KVDupdate(1, 0, 0);  // no smoothing: the words as they came
  KVDrate(10);
  const std::vector<float> s = Scan();
  // Raw word i of the pattern is 4 i + 1000 + 100 (frame mod 8); delivered pixel k is raw word
  // k + 2 at the default clock.
  const int frameTerm = static_cast<int>(s[100]) - 4 * 102 - 1000;
  ASSERT_TRUE(frameTerm >= 0 && frameTerm <= 700 && frameTerm % 100 == 0) << s[100];
  for (int k : {0, 1, 255, 256, 1000, 1021}) {
    EXPECT_EQ(s[k], 4 * (k + 2) + 1000 + frameTerm) << "pixel " << k;
  }
  // Words 1022.. are past the frame's 1024 words: they repeat raw word 1023.
  for (int k : {1022, 1500, 2050}) EXPECT_EQ(s[k], 4 * 1023 + 1000 + frameTerm) << "pixel " << k;
}

TEST_F(Models, UnitsOfDifferentModelsSideBySide) {
  sim::Activate({"pattern", 2, false}, {"be1024", "vis"});
  Settings("[Setup]\nNumChans=2\n");
  ASSERT_EQ(Init(), 0);
  KVDModelInfo m1{}, m2{};
  ASSERT_EQ(KVDmodel(1, &m1), 0);
  ASSERT_EQ(KVDmodel(2, &m2), 0);
  EXPECT_EQ(std::string(m1.name), "be1024");
  EXPECT_EQ(std::string(m2.name), "vis");
  KVDrateon(2, 10);
  const std::vector<float> s = Scan(2);
  // Unit 2's full frame: pixel 2000 is raw word 2002 of unit 2's pattern.
  const int frameTerm = static_cast<int>(s[100]) - 4 * 102 - 2000;
  EXPECT_EQ(s[2000], 4 * 2002 + 2000 + frameTerm);
}

}  // namespace
}  // namespace veridan::integration
