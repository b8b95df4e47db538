// Names of dialog kinds and answers, for test failure messages and logs.
#include "user_dialogs.h"

#include "common/number_format.h"
#include "unattended_dialogs.h"

namespace veridan::platform {

// Turns dialog kinds, answers and button sets into text, picks the answer for unattended runs and
// asks for numbers until one is acceptable. AskNumber and AskInteger work through the UserDialogs
// interface, so the same loops serve a person and UnattendedDialogs.
const char* ToString(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error:
      return "Error";
    case MessageKind::Warning:
      return "Warning";
    case MessageKind::Information:
      return "Information";
    case MessageKind::Confirmation:
      return "Confirmation";
  }
  // Reached only by a value outside the named kinds, such as a bad cast.
  return "?";
}

const char* ToString(DialogResult result) {
  switch (result) {
    case DialogResult::Ok:
      return "Ok";
    case DialogResult::Cancel:
      return "Cancel";
    case DialogResult::Yes:
      return "Yes";
    case DialogResult::No:
      return "No";
    case DialogResult::Abort:
      return "Abort";
    case DialogResult::Retry:
      return "Retry";
    case DialogResult::Ignore:
      return "Ignore";
  }
  return "?";
}

// Names follow the table's order, not that of the caller: kNo | kYes gives "Yes|No". kDefaultNo
// has no entry, so it adds no name of its own.
std::string ButtonsToString(Buttons buttons) {
  static const std::pair<Button, const char*> names[] = {
      {kOk, "Ok"},       {kCancel, "Cancel"}, {kYes, "Yes"},       {kNo, "No"},
      {kAbort, "Abort"}, {kRetry, "Retry"},   {kIgnore, "Ignore"},
  };
  std::string out;
  for (const auto& [bit, name] : names) {
    if (buttons & bit) out += (out.empty() ? "" : "|") + std::string(name);
  }
  return out;
}

DialogResult UnattendedDialogs::GoOnAnswer(Buttons buttons) {
  // Going on must never erase what the user set up.
  if ((buttons & kDefaultNo) && (buttons & kNo)) return DialogResult::No;
  // Yes and No together give Yes here; with kDefaultNo added, the test above has already returned
  // No.
  if (buttons & kYes) return DialogResult::Yes;
  if (buttons & kRetry) return DialogResult::Retry;
  if (buttons & kOk) return DialogResult::Ok;
  if (buttons & kAbort) return DialogResult::Abort;
  return DialogResult::Cancel;
}

// An empty result means the user cancelled, never a bad entry. Each retry offers def again, not
// the rejected text. UnattendedDialogs returns def every time, so def must itself parse or the
// loop does not end.
std::optional<double> AskNumber(UserDialogs& dialogs, const std::string& caption,
                                const std::string& prompt, const std::string& def) {
  for (;;) {
    const auto answer = dialogs.Input(caption, prompt, def);
    if (!answer) return std::nullopt;
    if (const auto v = common::ParseFloat(*answer)) return v;
    dialogs.Beep();
  }
}

std::optional<long long> AskInteger(UserDialogs& dialogs, const std::string& caption,
                                    const std::string& prompt, const std::string& def,
                                    const std::function<bool(long long)>& accept) {
  for (;;) {
    const auto answer = dialogs.Input(caption, prompt, def);
    if (!answer) return std::nullopt;
    // The parse result is tested before accept sees it, and an empty accept lets any integer
    // through. For unattended runs def must pass accept too.
    if (const auto v = common::ParseInteger(*answer); v && (!accept || accept(*v))) return v;
    dialogs.Beep();
  }
}

}  // namespace veridan::platform
