// Device constants derived from the settings and the store lifecycle.
#include "core/state/instrument_state.h"

#include <gtest/gtest.h>

namespace veridan::state {
namespace {

TEST(InstrumentState, DetectorFullScaleByFamily) {
  // Only type 1 depends on the version among these cases: 5 gives 4096, 3 gives 16384 and 4 gives
  // 65535, like the other types.
  const struct {
    int type, ver, full;
  } cases[] = {{3, 5, 65535}, {3, 3, 65535}, {1, 5, 4096}, {1, 3, 16384},
               {1, 4, 65535}, {2, 1, 65535}, {0, 2, 65535}};
  for (const auto& c : cases) {
    InstrumentState st;
    st.SpectroType = c.type;
    st.SpectroVer = c.ver;
    EXPECT_EQ(DetectorFullScale(st), c.full) << c.type << "/" << c.ver;
  }
}

TEST(InstrumentState, SkipPixelsByDetectorType) {
  InstrumentState st;
  for (int type = 1; type <= 6; ++type) {
    st.ChannelDetectorType[2] = type;
    // Types 1 to 4 skip 25 pixels, 5 and 6 only 3.
    EXPECT_EQ(SkipPixels(st, 2), type >= 5 ? 3 : 25) << type;
  }
}

TEST(InstrumentState, StoresAreAllocatedOnceAndFreed) {
  InstrumentState st;
  EXPECT_FALSE(st.StoresAllocated());
  st.AllocateStores(false);
  ASSERT_TRUE(st.StoresAllocated());
  // Index 8 is valid because the stores are indexed by channel number.
  EXPECT_EQ(st.ChannelSpectra[8]->size(), 2051u);
  // The library slots are filled only when the argument is true, as in the second allocation,
  // which also shows that freed stores can be allocated again.
  EXPECT_EQ(st.LibrarySlots[1], nullptr);
  st.FreeStores();
  EXPECT_FALSE(st.StoresAllocated());
  st.AllocateStores(true);
  EXPECT_NE(st.LibrarySlots[8], nullptr);
}

}  // namespace
}  // namespace veridan::state
