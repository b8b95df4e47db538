// UserDialogs for runs without a person: every box takes the answer that lets the command go
// on without erasing anything, every input box its default. Headless tools, benchmarks and fuzzers
// share it.
#pragma once

#include "core/platform/user_dialogs.h"

namespace veridan::platform {

class UnattendedDialogs : public UserDialogs {
 public:
  // Yes, Retry, OK, Abort in that order of preference, else Cancel; but No where Yes would
  // erase something (kDefaultNo).
  static DialogResult GoOnAnswer(Buttons buttons);

  DialogResult Message(MessageKind, const std::string&, const std::string&,
                       Buttons buttons) override {
    return GoOnAnswer(buttons);
  }
  std::optional<std::string> Input(const std::string&, const std::string&,
                                   const std::string& defaultText) override {
    return defaultText;
  }
  void Beep() override {}
  std::optional<std::filesystem::path> OpenFile(const std::string&, const std::filesystem::path&,
                                                const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> SaveFile(const std::string&, const std::filesystem::path&,
                                                const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) override { return initial; }
};

}  // namespace veridan::platform
