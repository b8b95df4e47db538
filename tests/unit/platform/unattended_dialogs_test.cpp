// Answers given when nobody is there: go on, but never erase what the user set up.
#include "core/platform/unattended_dialogs.h"

#include <gtest/gtest.h>

namespace veridan::platform {
namespace {

TEST(UnattendedDialogs, GoesOnWithoutErasingAnything) {
  struct Case {
    Buttons buttons;
    DialogResult answer;
  };
  const Case cases[] = {
      {kYes | kNo, DialogResult::Yes},
      {kYes | kNo | kDefaultNo, DialogResult::No},
      {kYes | kNo | kCancel | kDefaultNo, DialogResult::No},
      {kOk, DialogResult::Ok},
      {kRetry | kCancel, DialogResult::Retry},
      {kOk | kDefaultNo, DialogResult::Ok},  // nothing to refuse
  };
  UnattendedDialogs dialogs;
  for (const Case& c : cases) {
    EXPECT_EQ(dialogs.Message(MessageKind::Error, "", "?", c.buttons), c.answer)
        << ButtonsToString(c.buttons);
  }
}

}  // namespace
}  // namespace veridan::platform
