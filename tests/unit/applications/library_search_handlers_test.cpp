// The library search window's activation, input toggle and integration-time change on an
// acquisition engine over test doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/applications/library_search/library_search_app.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::applications::library_search {
namespace {

using platform::DialogResult;
using platform::MessageKind;

struct SearchHandlers : ::testing::Test, testing::EngineFixture {
  LibrarySearchApp app;
  std::filesystem::path data = dir.path() / "data";
};

TEST_F(SearchHandlers, ActivationWithAutomaticSettingsAndFolderFallback) {
  st.RamanLaserNm = 785;
  st.DeviceOpen = true;
  st.IntegrationMs = 100;
  acq.files.ExportEnabled = true;
  std::filesystem::create_directories(data / "Ram064");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Keep time setting? [no=use auto]",
                        platform::kYes | platform::kNo, DialogResult::No);
  const std::string caption = Activate(acq, app, data);
  EXPECT_EQ(caption, "Spectral ID");
  EXPECT_FALSE(acq.files.ExportEnabled);
  EXPECT_TRUE(st.SpectralIdMode);
  EXPECT_TRUE(app.Opened);
  EXPECT_EQ(st.BoxcarLevel, 1);
  // Below 2000 ms the time becomes 2000 ms, the timer a third of it.
  EXPECT_EQ(st.IntegrationMs, 2000);
  EXPECT_EQ(st.TimerIntervalMs, 666);
  EXPECT_NE(std::find(device.calls.begin(), device.calls.end(), "Rate(2000)"), device.calls.end());
  EXPECT_FALSE(st.ScanBusy);
  // "\Raman" is missing, "\Ram785" too: the "\Ram064" library is used.
  EXPECT_EQ(st.SpectralIdLibraryFolder, "\\Ram064");

  // Raman laser code 1: user settings without asking, the Raman axis cleared.
  LibrarySearchApp second;
  st.RamanLaserNm = 1;
  st.RamanAxisLaserNm = 785;
  Activate(acq, second, data);
  EXPECT_TRUE(second.UserSettingsEnabled);
  EXPECT_EQ(st.RamanAxisLaserNm, 0);
}

TEST_F(SearchHandlers, InputToggleUsesTheStoredTimes) {
  app.Lin2 = 3;  // below 4: 6 ms
  std::vector<int> changes;
  auto change = [&](int ms) { changes.push_back(ms); };
  dialogs.ExpectMessage(MessageKind::Confirmation, "Switch to PROBE input?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  EXPECT_EQ(InputToggle(ctx, app, change), "IN=PROBE");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Switch to DESKTOP input?",
                        platform::kYes | platform::kNo, DialogResult::No);
  EXPECT_EQ(InputToggle(ctx, app, change), "IN=PROBE");
  st.IntegrationMs = 250;  // LIN1 99: the current time
  dialogs.ExpectMessage(MessageKind::Confirmation, "Switch to DESKTOP input?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  EXPECT_EQ(InputToggle(ctx, app, change), "IN=DESKTOP");
  EXPECT_EQ(changes, (std::vector<int>{6, 250}));
}

TEST_F(SearchHandlers, HitCaptionsOneToFiveOverlayTheirEntry) {
  std::filesystem::create_directories(data / "Raman");
  std::ofstream(data / "Raman" / "quartz.lib") << "x";
  app.Ranked = {{0.99, "quartz"}, {0.8, "gone"}};
  app.HitCount = 12;
  EXPECT_EQ(OverlayEntry(st, app, data, 1)->filename(), "quartz.lib");
  EXPECT_FALSE(OverlayEntry(st, app, data, 2));  // no such file any more
  EXPECT_FALSE(OverlayEntry(st, app, data, 3));  // beyond the ranked hits
  app.Ranked.resize(7, {0.7, "quartz"});
  EXPECT_FALSE(OverlayEntry(st, app, data, 6));  // captions 6..10 have no overlay
}

}  // namespace
}  // namespace veridan::applications::library_search
