// Message boxes: the host's callback gets the exact text; without one the default answer holds.
#include "kvdll/src/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace veridan::kvdll {
namespace {

struct Seen {
  int kind = 0;
  std::string text;
  int buttons = -1;
  int reply = 0;
};

int Record(void* context, int kind, const char* text, int buttons) {
  auto* seen = static_cast<Seen*>(context);
  seen->kind = kind;
  seen->text = text;
  seen->buttons = buttons;
  return seen->reply;
}

TEST(CallbackMessageSink, PassesTextKindAndButtonsAndMapsTheAnswer) {
  CallbackMessageSink sink;
  Seen seen;
  sink.Install(&Record, &seen);
  seen.reply = 7;  // No
  EXPECT_EQ(sink.Show(BoxKind::Error, "a\rb", Buttons::YesNo), Answer::No);
  EXPECT_EQ(seen.kind, 1);
  EXPECT_EQ(seen.text, "a\rb");
  EXPECT_EQ(seen.buttons, 1);
  seen.reply = 6;
  EXPECT_EQ(sink.Show(BoxKind::Warning, "x", Buttons::YesNo), Answer::Yes);
  seen.reply = 0;  // whatever a host returns for an OK box
  EXPECT_EQ(sink.Show(BoxKind::Information, "x", Buttons::Ok), Answer::Ok);
}

TEST(CallbackMessageSink, WithoutCallbackTakesTheDefaultAnswer) {
  CallbackMessageSink sink;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(sink.Show(BoxKind::Error, "Clear?\rReally", Buttons::YesNo), Answer::Yes);
  EXPECT_EQ(sink.Show(BoxKind::Information, "Note", Buttons::Ok), Answer::Ok);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Clear?\nReally"), std::string::npos);
  EXPECT_NE(err.find("Note"), std::string::npos);
}

TEST(CallbackMessageSink, DestructiveQuestionNeedsAnExplicitYes) {
  CallbackMessageSink sink;
  Seen seen;
  sink.Install(&Record, &seen);
  struct Case {
    int reply;
    Answer answer;
  };
  // Whatever is not Yes (No, OK from a host that did not understand the box, nonsense) keeps
  // what is there.
  for (const Case& c : {Case{6, Answer::Yes}, Case{7, Answer::No}, Case{1, Answer::No},
                        Case{0, Answer::No}, Case{-1, Answer::No}}) {
    seen.reply = c.reply;
    EXPECT_EQ(sink.Show(BoxKind::Error, "Clear?", Buttons::YesNoDefaultNo), c.answer) << c.reply;
  }
  EXPECT_EQ(seen.buttons, 0x101);  // KVD_MB_YESNO | KVD_MB_DEFAULT_NO
}

TEST(CallbackMessageSink, WithoutCallbackADestructiveQuestionIsAnsweredNo) {
  CallbackMessageSink sink;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(sink.Show(BoxKind::Error, "Clear saved paths ?", Buttons::YesNoDefaultNo), Answer::No);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Clear saved paths ?"),
            std::string::npos);
}

}  // namespace
}  // namespace veridan::kvdll
