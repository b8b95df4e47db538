// The multiplexer's set-up questions and the channels they give or take away.
#include <gtest/gtest.h>

#include "core/instrument/multiplexer.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::instrument {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// Runs the whole question sequence against the state alone; the context's folder does not exist,
// so no settings file takes part.
class MuxSetup : public ::testing::Test {
 protected:
  // Answers are queued in the order the handler asks, so a test's Ask calls spell out the expected
  // path through the questions.
  void Ask(const std::string& prompt, const std::string& answer) {
    dialogs_.ExpectInput(kMuxSetupCaption, prompt, answer);
  }
  state::InstrumentState st_;
  testing::ScriptedDialogs dialogs_;
  testing::VirtualClock clock_;
  state::Context ctx_{st_, dialogs_, clock_, "/nonexistent"};
};

TEST_F(MuxSetup, PortAnswers) {
  // A single 1, 2 or 3 picks a listed port and longer text is read as hex: "2" gives 278h = 632
  // and "3BC" gives 956.
  const std::pair<const char*, int> cases[] = {
      {"1", 888}, {"2", 632}, {"3", 616}, {"3BC", 956}, {"0378", 888}};
  for (const auto& [answer, port] : cases) {
    SCOPED_TRACE(answer);
    // With one spectro channel there is no attach question, and with one position no offer to
    // replicate coefficients.
    st_.ChannelCount = 1;
    st_.Mux = {};
    Ask("Number of MUX channels [1..4] 0=disable", "1");
    Ask("MUX port [1=378 2=278 3=268 or hhhh]", answer);
    FiberOpticMultiplexor1Click(ctx_);
    dialogs_.ExpectDone();
    EXPECT_EQ(st_.Mux.Port, port);
    EXPECT_TRUE(st_.Mux.Enabled);
    EXPECT_TRUE(st_.Mux.Active);
  }
}

TEST_F(MuxSetup, ThreePositionsOnChannelOneReplicateTheCoefficients) {
  st_.ChannelCount = 2;
  // Indexed by channel number: channel 2 already has address 2, channel 3 has 0, meaning none.
  st_.ChannelAddress = {0, 1, 2, 0, 0, 0, 0, 0, 0};
  st_.Wavelength.Coefficients[1] = {0.5, 1e-5, 300.0, 0.0};
  Ask("Number of MUX channels [1..4] 0=disable", "7");  // above 4: asked again
  Ask("Number of MUX channels [1..4] 0=disable", "3");
  Ask("Attach to spectro channel [1..2]", "1");
  Ask("MUX port [1=378 2=278 3=268 or hhhh]", "2");
  dialogs_.ExpectMessage(MessageKind::Confirmation, "Replicate C1..C4 on mux channels ?",
                         platform::kYes | platform::kNo, DialogResult::Yes);
  FiberOpticMultiplexor1Click(ctx_);
  dialogs_.ExpectDone();
  EXPECT_EQ(st_.Mux.Chans, 3);
  // Base counts from zero, so spectro channel 1 is stored as 0.
  EXPECT_EQ(st_.Mux.Base, 0);
  // Channel 2 had an address and channel 3 had none: both get channel 1's set.
  for (int ch : {2, 3}) {
    EXPECT_EQ(st_.ChannelAddress[ch], ch);
    EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[ch].C3, 300.0);
    EXPECT_TRUE(st_.Wavelength.CoefficientsChanged[ch]);
  }

  // Disabling gives the two extra positions back.
  st_.ChannelCount = 4;
  Ask("Number of MUX channels [1..4] 0=disable", "0");
  FiberOpticMultiplexor1Click(ctx_);
  dialogs_.ExpectDone();
  EXPECT_EQ(st_.ChannelCount, 2);
  EXPECT_EQ(st_.ChannelAddress[2], 0);
  EXPECT_EQ(st_.ChannelAddress[3], 0);
  EXPECT_EQ(st_.ChannelAddress[1], 1);
  EXPECT_FALSE(st_.Mux.Enabled);
  EXPECT_EQ(st_.Mux.Chans, 0);
}

TEST_F(MuxSetup, NotANumberStartsAgainWithTheDefaultPort) {
  st_.ChannelCount = 3;
  // A port other than the default, so the 0378 offered after the bad answers shows that the port
  // was reset.
  st_.Mux.Port = 632;
  Ask("Number of MUX channels [1..4] 0=disable", "two");
  dialogs_.ExpectBeep();
  Ask("Number of MUX channels [1..4] 0=disable", "2");
  Ask("Attach to spectro channel [1..3]", "9");  // kept within the channels
  // An unreadable port beeps and returns to the first question, not just to this one.
  Ask("MUX port [1=378 2=278 3=268 or hhhh]", "zz");
  dialogs_.ExpectBeep();
  Ask("Number of MUX channels [1..4] 0=disable", "2");
  Ask("Attach to spectro channel [1..3]", "9");
  // Cancel keeps the default, as the original input box did.
  dialogs_.ExpectInput(kMuxSetupCaption, "MUX port [1=378 2=278 3=268 or hhhh]", std::nullopt,
                       std::string("0378"));
  dialogs_.ExpectMessage(MessageKind::Confirmation, "Replicate C1..C4 on mux channels ?",
                         platform::kYes | platform::kNo, DialogResult::No);
  FiberOpticMultiplexor1Click(ctx_);
  // Answer 9 is limited to channel 3, stored as 2. The second position then falls on channel 4.
  EXPECT_EQ(st_.Mux.Base, 2);
  EXPECT_EQ(st_.Mux.Port, 888);
  EXPECT_EQ(st_.ChannelAddress[4], 0);  // No: the position's channel stays without address
  EXPECT_TRUE(st_.Mux.Enabled);
}

TEST_F(MuxSetup, DisablingAMultiplexerNeverSetUpKeepsTheChannels) {
  // No positions are recorded yet, so there are none to subtract and the count stays at 2.
  st_.ChannelCount = 2;
  Ask("Number of MUX channels [1..4] 0=disable", "0");
  FiberOpticMultiplexor1Click(ctx_);
  EXPECT_EQ(st_.ChannelCount, 2);
}

}  // namespace
}  // namespace veridan::instrument
