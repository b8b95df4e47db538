// The script is checked strictly: a prompt that is not the next expected one is a failure.
#include "scripted_dialogs.h"

namespace veridan::testing {

using platform::DialogResult;

// Prompts are matched in the order in which the Expect calls add them, and the returned reference
// lets those calls be chained.
ScriptedDialogs& ScriptedDialogs::ExpectMessage(platform::MessageKind kind, std::string text,
                                                platform::Buttons buttons, DialogResult answer,
                                                std::optional<std::string> caption) {
  Step s(Step::Type::Message);
  s.kind = kind;
  s.text = std::move(text);
  s.buttons = buttons;
  s.answer = answer;
  s.caption = std::move(caption);
  steps_.push_back(std::move(s));
  return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectInput(std::string caption, std::string prompt,
                                              std::optional<std::string> answer,
                                              std::optional<std::string> defaultText) {
  Step s(Step::Type::Input);
  s.caption = std::move(caption);
  s.text = std::move(prompt);
  s.input = std::move(answer);
  s.defaultText = std::move(defaultText);
  steps_.push_back(std::move(s));
  return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectBeep() {
  steps_.push_back(Step(Step::Type::Beep));
  return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectOpenFile(std::optional<std::filesystem::path> answer) {
  Step s(Step::Type::OpenFile);
  s.file = std::move(answer);
  steps_.push_back(std::move(s));
  return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectSaveFile(std::optional<std::filesystem::path> answer) {
  Step s(Step::Type::SaveFile);
  s.file = std::move(answer);
  steps_.push_back(std::move(s));
  return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectColour(std::optional<std::uint32_t> answer) {
  Step s(Step::Type::Colour);
  s.colour = answer;
  steps_.push_back(std::move(s));
  return *this;
}

// Reports each step left in the queue, then empties it, so the destructor's own call does not
// report the same prompts twice. A test may also call it between cases, so that the next case
// starts with an empty script.
void ScriptedDialogs::ExpectDone() {
  for (const auto& s : steps_) ADD_FAILURE() << "scripted prompt never shown: " << s.text;
  steps_.clear();
}

std::optional<ScriptedDialogs::Step> ScriptedDialogs::Next(Step::Type type,
                                                           const std::string& what) {
  // Logged before the check, so Log() also shows a prompt that the script did not expect.
  log_.push_back(what);
  // On a mismatch the front step stays queued: a later prompt can still match it, and otherwise
  // ExpectDone reports it as never shown.
  if (steps_.empty() || steps_.front().type != type) {
    ADD_FAILURE() << "unexpected prompt: " << what
                  << (steps_.empty() ? std::string(" (script empty)")
                                     : " (expected: " + steps_.front().text + ")");
    return std::nullopt;
  }
  // The step leaves the queue before the caller runs its whileShown hook, so a prompt raised
  // inside the hook is matched against the following step.
  Step s = std::move(steps_.front());
  steps_.pop_front();
  return s;
}

DialogResult ScriptedDialogs::Message(platform::MessageKind kind, const std::string& caption,
                                      const std::string& text, platform::Buttons buttons) {
  auto s = Next(Step::Type::Message, std::string(ToString(kind)) + " box: " + text);
  // The failure is already recorded; Cancel only gives the code under test an answer to go on
  // with.
  if (!s) return DialogResult::Cancel;
  // These checks do not stop the function: with a wrong text or wrong buttons the hook still runs
  // and the scripted answer is still returned.
  EXPECT_EQ(ToString(s->kind), std::string(ToString(kind))) << text;
  EXPECT_EQ(s->text, text);
  EXPECT_EQ(platform::ButtonsToString(s->buttons), platform::ButtonsToString(buttons)) << text;
  if (s->caption) {
    EXPECT_EQ(*s->caption, caption) << text;
  }
  if (s->whileShown) s->whileShown();
  return s->answer;
}

// Attaches the hook to the step added last, so the call must directly follow its ExpectMessage or
// ExpectInput; Message and Input are the methods that run it.
ScriptedDialogs& ScriptedDialogs::WhileShown(std::function<void()> f) {
  if (steps_.empty()) {
    ADD_FAILURE() << "WhileShown without a scripted prompt";
  } else {
    steps_.back().whileShown = std::move(f);
  }
  return *this;
}

std::optional<std::string> ScriptedDialogs::Input(const std::string& caption,
                                                  const std::string& prompt,
                                                  const std::string& defaultText) {
  auto s = Next(Step::Type::Input, "Input box: " + caption + " / " + prompt);
  // To the caller an unexpected prompt looks like a cancelled box, the same nullopt that a
  // scripted cancel gives.
  if (!s) return std::nullopt;
  if (s->caption) {
    EXPECT_EQ(*s->caption, caption) << prompt;
  }
  EXPECT_EQ(s->text, prompt);
  if (s->defaultText) {
    EXPECT_EQ(*s->defaultText, defaultText) << prompt;
  }
  if (s->whileShown) s->whileShown();
  return s->input;
}

void ScriptedDialogs::Beep() {
  // There is no answer to give back, so the result is dropped; Next has by then recorded any
  // mismatch.
  Next(Step::Type::Beep, "Beep");
}

std::optional<std::filesystem::path> ScriptedDialogs::OpenFile(const std::string& caption,
                                                               const std::filesystem::path&,
                                                               const std::string&) {
  // Folder and filter are not compared, and the caption only goes into the log. A scripted cancel
  // and an unexpected prompt both give nullopt.
  auto s = Next(Step::Type::OpenFile, "Open file: " + caption);
  return s ? s->file : std::nullopt;
}

std::optional<std::filesystem::path> ScriptedDialogs::SaveFile(const std::string& caption,
                                                               const std::filesystem::path&,
                                                               const std::string&) {
  auto s = Next(Step::Type::SaveFile, "Save file: " + caption);
  return s ? s->file : std::nullopt;
}

std::optional<std::uint32_t> ScriptedDialogs::ChooseColour(std::uint32_t) {
  auto s = Next(Step::Type::Colour, "Colour");
  return s ? s->colour : std::nullopt;
}

}  // namespace veridan::testing
