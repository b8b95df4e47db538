// Binding channels to physical units across restarts: remembered paths, stale paths, the
// duplicate reset and the boxes the library shows on the way.
#include "sim_fixture.h"

namespace veridan::integration {
namespace {

// Common end of the box shown after a reset of the saved paths. The tests put "Open" or "Open2" in
// front, depending on what led to the reset, and compare the whole text, so the leading space and
// each \r count.
const char kResetTail[] =
    " problem: USB port-path memory reset...\r\rVerify spectrometer coefficients for each "
    "channel\rmatch respective unit label via Setup->Unit menu";

// Each test sets up simulated units and settings, runs Init, then checks three results together:
// the boxes shown, the device count, and the ChanN paths left in the [USB] section.
class Binding : public SimulatorTest {
 protected:
  // The unit whose pattern channel `channel` delivers (the pattern carries 1000 x unit).
  int UnitOnChannel(int channel) {
    KVDrate(10);
    float* s = nullptr;
    EXPECT_EQ(ScanUntilDone(channel, &s), KVD_SCAN_READY);
    // Without a spectrum the answer is -1, which matches no unit, so the caller's comparison fails
    // too instead of reading through a null pointer.
    if (s == nullptr) return -1;
    // Delivered pixel 100 is raw word 102, so 4 x 102 is the ramp's share. The integer division
    // then drops whatever is left below 1000: a remainder of 2300 still gives unit 2.
    return static_cast<int>(s[100] - 4 * 102) / 1000;
  }
  // Only the texts, in the order shown; tests that care about kind or buttons read boxes directly.
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.text);
    return t;
  }
};

TEST_F(Binding, SeveralUnitsEachOnTheirOwnChannel) {
  sim::Activate({"pattern", 3, false});
  Settings("[Setup]\nNumChans=3\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(KVDdevcnt(), 3);
  EXPECT_EQ(Texts(), std::vector<std::string>{"USB devices = 3\rNew device paths = 3"});
  for (int ch = 1; ch <= 3; ++ch) {
    EXPECT_EQ(Ini("USB", "Chan" + std::to_string(ch)), "usb:1-" + std::to_string(ch));
    EXPECT_EQ(UnitOnChannel(ch), ch);
  }
}

// The first start saves the paths and the second must follow them, although unit 2 is now listed
// first. The settings are left alone between the two starts, because they carry the paths.
TEST_F(Binding, RememberedPathsSurviveASwappedEnumeration) {
  sim::Activate({"pattern", 2, false});
  Settings("[Setup]\nNumChans=2\n");
  ASSERT_EQ(Init(), 0);
  Close();
  // The first start's "New device paths" box would otherwise still be in the list and fail the
  // empty check below.
  boxes.clear();

  sim::SetEnumerationOrder({2, 1});
  ASSERT_EQ(Init(), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(KVDdevcnt(), 2);
  EXPECT_EQ(UnitOnChannel(1), 1);
  EXPECT_EQ(UnitOnChannel(2), 2);
  Close();

  // Without remembered paths the enumeration order decides.
  Settings("[Setup]\nNumChans=2\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(UnitOnChannel(1), 2);
}

// Only the path that was not remembered counts as new, so the box says three devices but one new
// path.
TEST_F(Binding, ThreeUnitsTwoRememberedPaths) {
  sim::Activate({"pattern", 3, false});
  Settings("[USB]\nChan1=usb:1-1\nChan2=usb:1-2\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"USB devices = 3\rNew device paths = 1"});
  EXPECT_EQ(Ini("USB", "Chan3"), "usb:1-3");
  EXPECT_EQ(KVDdevcnt(), 3);
}

// With a single unit there is no doubt which one the channel means, so the stale path is replaced
// without a question. With several units the user is asked, as the next test shows.
TEST_F(Binding, SingleUnitOnANewPortRebindsSilently) {
  sim::Activate({"pattern", 1, false});
  Settings("[USB]\nChan1=usb:7-7\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(KVDdevcnt(), 1);
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:1-1");
}

TEST_F(Binding, StalePathAmongSeveralAsksAndNoKeepsThePaths) {
  sim::Activate({"pattern", 2, false});
  Settings("[USB]\nChan1=usb:7-7\nChan2=usb:1-2\n");
  answer = KVD_ID_NO;
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].kind, KVD_MB_ERROR);
  // No is the default button, so a careless Enter keeps the saved paths.
  EXPECT_EQ(boxes[0].buttons, KVD_MB_YESNO | KVD_MB_DEFAULT_NO);
  EXPECT_EQ(boxes[0].text,
            "USB open fails on chan 1 for\rport previously established.\r\rExit now, check "
            "cables, then re-start.\r\rClear previously saved USB port paths ?");
  EXPECT_EQ(boxes[1].text, "USB device open count");
  // After No the count is 0, even though channel 2's remembered path matches a unit that is
  // present.
  EXPECT_EQ(KVDdevcnt(), 0);
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:7-7");
  EXPECT_EQ(Ini("USB", "Chan2"), "usb:1-2");
}

TEST_F(Binding, NobodyToAskKeepsTheRememberedPaths) {
  sim::Activate({"pattern", 2, false});
  Settings("[USB]\nChan1=usb:7-7\nChan2=usb:1-2\n");
  // With no handler the question goes to stderr and counts as No: the question must appear there,
  // the reset notice must not, and both paths must stay.
  KVDsetMessageBox(nullptr, nullptr);  // a program without message boxes
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(Init(), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Clear previously saved USB port paths ?"), std::string::npos);
  EXPECT_EQ(err.find("memory reset"), std::string::npos);
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:7-7");
  EXPECT_EQ(Ini("USB", "Chan2"), "usb:1-2");
}

// Yes discards both paths, not just the stale one, and binds again in enumeration order: channel 1
// goes from usb:7-7 to usb:1-1. The second box is the reset notice; no "New device paths" box
// follows it.
TEST_F(Binding, StalePathAmongSeveralYesResetsAndReEnumerates) {
  sim::Activate({"pattern", 2, false});
  Settings("[Setup]\nNumChans=2\n[USB]\nChan1=usb:7-7\nChan2=usb:1-2\n");
  answer = KVD_ID_YES;
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].kind, KVD_MB_WARNING);
  EXPECT_EQ(boxes[1].text, std::string("Open") + kResetTail);
  EXPECT_EQ(KVDdevcnt(), 2);
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:1-1");
  EXPECT_EQ(Ini("USB", "Chan2"), "usb:1-2");
}

TEST_F(Binding, UnitOpenedTwiceTriggersOpen2ResetAndFreshBinding) {
  sim::Activate({"pattern", 2, false});
  // Channel 1 remembers unit 2; channel 2, opened by index 2, would be unit 2 again.
  Settings("[Setup]\nNumChans=2\n[USB]\nChan1=usb:1-2\n");
  ASSERT_EQ(Init(), 0);
  // Channel 2 has no saved path, so the box for one new path comes first and the duplicate is
  // noticed after it. The reset then happens without a question, and channel 1 moves from unit 2
  // to unit 1.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"USB devices = 2\rNew device paths = 1",
                                               std::string("Open2") + kResetTail}));
  EXPECT_EQ(KVDdevcnt(), 2);
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:1-1");
  EXPECT_EQ(Ini("USB", "Chan2"), "usb:1-2");
  EXPECT_EQ(UnitOnChannel(1), 1);
  EXPECT_EQ(UnitOnChannel(2), 2);
}

TEST_F(Binding, TwoChannelsRememberingOneUnitTriggerOpen2) {
  sim::Activate({"pattern", 2, false});
  // The second open of the unit channel 1 holds answers busy; that is the duplicate.
  Settings("[Setup]\nNumChans=2\n[USB]\nChan1=usb:1-2\nChan2=usb:1-2\n");
  ASSERT_EQ(Init(), 0);
  // Both channels have a saved path, so no new-path box precedes the reset here.
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string("Open2") + kResetTail});
  EXPECT_EQ(KVDdevcnt(), 2);
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:1-1");
  EXPECT_EQ(UnitOnChannel(2), 2);
}

TEST_F(Binding, MoreThanEightUnitsBindTheFirstEight) {
  sim::Activate({"pattern", 9, false});
  Settings("[Setup]\nNumChans=8\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(KVDdevcnt(), 8);
  // The first box gives the number found, 9; the second gives the number used, 8.
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"USB devices = 9\rOnly 8 channels: units beyond the eighth "
                                      "are not used",
                                      "USB devices = 8\rNew device paths = 8"}));
  EXPECT_EQ(Ini("USB", "Chan8"), "usb:1-8");
  EXPECT_EQ(UnitOnChannel(1), 1);
  EXPECT_EQ(UnitOnChannel(8), 8);
  // Next start: every channel remembered, the ninth unit still left out, nothing else asked.
  Close();
  boxes.clear();
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(KVDdevcnt(), 8);
  EXPECT_EQ(boxes.size(), 1u);
}

// The part after the dash identifies the port: 3-1.3 and 5-1.3 differ only in the bus number. As
// no unit is on bus 3 any more, the channels follow their ports to bus 5, and the new paths are
// saved without a box.
TEST_F(Binding, RememberedPortsFoundOnARenumberedBus) {
  sim::Activate({"pattern", 2, false});
  sim::SetUnitPath(1, "usb:5-1.3");
  sim::SetUnitPath(2, "usb:5-2");
  Settings("[Setup]\nNumChans=2\n[USB]\nChan1=usb:3-1.3\nChan2=usb:3-2\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(KVDdevcnt(), 2);
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:5-1.3");
  EXPECT_EQ(Ini("USB", "Chan2"), "usb:5-2");
  EXPECT_EQ(UnitOnChannel(1), 1);
  EXPECT_EQ(UnitOnChannel(2), 2);
}

TEST_F(Binding, UnitOnAStillPresentBusIsNotTakenForAMovedOne) {
  // Bus 1 is there, so a unit remembered at usb:1-3 is missing, not renumbered.
  sim::Activate({"pattern", 2, false});
  // Unit 2 sits on port 3 of bus 4, the same port number as the remembered usb:1-3. Unit 1 still
  // occupies bus 1, so matching by port alone would bind the wrong unit here.
  sim::SetUnitPath(2, "usb:4-3");
  Settings("[USB]\nChan1=usb:1-1\nChan2=usb:1-3\n");
  answer = KVD_ID_NO;
  ASSERT_EQ(Init(), 0);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].buttons, KVD_MB_YESNO | KVD_MB_DEFAULT_NO);
  EXPECT_EQ(Ini("USB", "Chan2"), "usb:1-3");
}

TEST_F(Binding, PermissionDeniedNamesTheUdevRule) {
  sim::Activate({"pattern", 1, false});
  sim::SetFault(1, sim::Fault::AccessDenied);
  ASSERT_EQ(Init(), 0);
  // Without a saved path the permission box is the second of three. With one, below, there is no
  // new path to announce, so it comes first of two.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].kind, KVD_MB_ERROR);
  EXPECT_EQ(boxes[1].text,
            "USB open fails on chan 1\rpermission denied: this user may not read and write the "
            "spectrometer's USB device\rinstall the udev rule 60-veridan.rules "
            "(TAG+=\"uaccess\"), then re-plug the unit");
  EXPECT_EQ(KVDdevcnt(), 0);
  // With a remembered path the same: clearing it would not help.
  Close();
  boxes.clear();
  Settings("[USB]\nChan1=usb:1-1\n");
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("60-veridan.rules"), std::string::npos);
  // A plain OK box: the user is not offered to clear the paths, and the saved one stays.
  EXPECT_EQ(boxes[0].buttons, KVD_MB_OK);
  EXPECT_EQ(Ini("USB", "Chan1"), "usb:1-1");
}

// The path usb:1-2 is the beginning of usb:1-2.4, so paths must be compared whole. A prefix match
// would take the two units for one and trigger the Open2 reset.
TEST_F(Binding, PortChainBehindAHubIsNotADuplicate) {
  sim::Activate({"pattern", 2, false});
  sim::SetUnitPath(1, "usb:1-2");
  sim::SetUnitPath(2, "usb:1-2.4");
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"USB devices = 2\rNew device paths = 2"});
  EXPECT_EQ(KVDdevcnt(), 2);
}

TEST_F(Binding, UnitThatCannotBeOpenedIsReported) {
  sim::Activate({"pattern", 2, false});
  sim::SetFault(2, sim::Fault::OpenFails);
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"USB devices = 2\rNew device paths = 2",
                                      "USB open fails on chan 2\rconnect to another USB port",
                                      "USB device open count"}));
  // One failed open brings the count to 0, although channel 1 is open and still delivers. A count
  // of 0 therefore does not mean that no channel works.
  EXPECT_EQ(KVDdevcnt(), 0);
  EXPECT_EQ(UnitOnChannel(1), 1);  // the channel that did open still works
}

// Two units leave channel 3 without one, so its saved path is dropped without a question. A stale
// path on channel 1 or 2 would bring up the question instead.
TEST_F(Binding, PathsOfChannelsBeyondTheOpenedOnesAreCleared) {
  sim::Activate({"pattern", 2, false});
  Settings("[USB]\nChan1=usb:1-1\nChan2=usb:1-2\nChan3=usb:1-3\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(KVDdevcnt(), 2);
  EXPECT_EQ(Ini("USB", "Chan3"), "");
  EXPECT_EQ(Ini("USB", "Chan2"), "usb:1-2");
}

}  // namespace
}  // namespace veridan::integration
