// Test double of UserDialogs: every prompt must match the next scripted expectation (kind,
// caption, text, buttons); anything unexpected fails the running test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/user_dialogs.h"

namespace veridan::testing {

class ScriptedDialogs : public platform::UserDialogs {
 public:
  struct Step {
    enum class Type { Message, Input, Beep, OpenFile, SaveFile, Colour };
    explicit Step(Type t) : type(t) {}
    Type type;
    platform::MessageKind kind = platform::MessageKind::Information;
    std::optional<std::string> caption;  // nullopt: not checked
    std::string text;                    // message text or input prompt
    platform::Buttons buttons = 0;
    platform::DialogResult answer = platform::DialogResult::Ok;
    std::optional<std::string> input;        // nullopt: the user cancels
    std::optional<std::string> defaultText;  // checked when set
    std::optional<std::filesystem::path> file;
    std::optional<std::uint32_t> colour;
    std::function<void()> whileShown;  // runs while the prompt is up (what the user does then)
  };

  ~ScriptedDialogs() override { ExpectDone(); }

  ScriptedDialogs& ExpectMessage(platform::MessageKind kind, std::string text,
                                 platform::Buttons buttons, platform::DialogResult answer,
                                 std::optional<std::string> caption = std::nullopt);
  ScriptedDialogs& ExpectInput(std::string caption, std::string prompt,
                               std::optional<std::string> answer,
                               std::optional<std::string> defaultText = std::nullopt);
  ScriptedDialogs& ExpectBeep();
  ScriptedDialogs& ExpectOpenFile(std::optional<std::filesystem::path> answer);
  ScriptedDialogs& ExpectSaveFile(std::optional<std::filesystem::path> answer);
  ScriptedDialogs& ExpectColour(std::optional<std::uint32_t> answer);
  // Runs `f` while the last scripted prompt is shown, before it is answered.
  ScriptedDialogs& WhileShown(std::function<void()> f);

  // Fails the test when scripted prompts were never shown.
  void ExpectDone();
  // Lets a test check partway through how much of the script is left, without failing or clearing
  // it.
  std::size_t Remaining() const { return steps_.size(); }
  // Prompts shown so far, one line each, for diagnostics.
  const std::vector<std::string>& Log() const { return log_; }

  platform::DialogResult Message(platform::MessageKind kind, const std::string& caption,
                                 const std::string& text, platform::Buttons buttons) override;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText) override;
  void Beep() override;
  std::optional<std::filesystem::path> OpenFile(const std::string& caption,
                                                const std::filesystem::path& folder,
                                                const std::string& filter) override;
  std::optional<std::filesystem::path> SaveFile(const std::string& caption,
                                                const std::filesystem::path& suggested,
                                                const std::string& filter) override;
  std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) override;

 private:
  // Takes the front step if its type fits. Otherwise it fails the test, keeps the step and returns
  // nullopt.
  std::optional<Step> Next(Step::Type type, const std::string& what);
  std::deque<Step> steps_;
  // Grows for the life of the object; ExpectDone empties the script but not this.
  std::vector<std::string> log_;
};

}  // namespace veridan::testing
