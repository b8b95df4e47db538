// Port through which core logic asks the user anything; Qt implements it with message and
// input boxes, tests with a script of expected prompts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veridan::platform {

enum class MessageKind { Error, Warning, Information, Confirmation };

// Button sets are bit masks so that a box can offer exactly the buttons the system names.
enum Button : unsigned {
  kOk = 1u << 0,
  kCancel = 1u << 1,
  kYes = 1u << 2,
  kNo = 1u << 3,
  kAbort = 1u << 4,
  kRetry = 1u << 5,
  kIgnore = 1u << 6,
  // Not a button: Yes would erase something the user set up, so No is the default answer and
  // the one given when nobody is there to ask.
  kDefaultNo = 1u << 7,
};
using Buttons = unsigned;

enum class DialogResult { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

const char* ToString(MessageKind kind);
const char* ToString(DialogResult result);
std::string ButtonsToString(Buttons buttons);

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A modal message box. Message texts use "\r" as line break; adapters show it as one.
  // An empty caption means the kind's standard caption.
  virtual DialogResult Message(MessageKind kind, const std::string& caption,
                               const std::string& text, Buttons buttons) = 0;

  // A modal input box; nullopt when the user cancels.
  virtual std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                           const std::string& defaultText) = 0;

  virtual void Beep() = 0;

  // File prompts; `filter` uses the "Description (*.ext *.ext2)" form, ";;"-separated.
  virtual std::optional<std::filesystem::path> OpenFile(const std::string& caption,
                                                        const std::filesystem::path& folder,
                                                        const std::string& filter) = 0;
  // Several files at once (multiple selection); empty when cancelled. Adapters without a
  // multiple-selection prompt offer the single-file one.
  virtual std::vector<std::filesystem::path> OpenFiles(const std::string& caption,
                                                       const std::filesystem::path& folder,
                                                       const std::string& filter) {
    auto one = OpenFile(caption, folder, filter);
    if (!one) return {};
    return {*one};
  }
  virtual std::optional<std::filesystem::path> SaveFile(const std::string& caption,
                                                        const std::filesystem::path& suggested,
                                                        const std::string& filter) = 0;

  // Colour prompt with Windows colour order (red in the low byte).
  virtual std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) = 0;

  // Shorthands used throughout the handlers.
  void ShowError(const std::string& text) { Message(MessageKind::Error, "", text, kOk); }
  void ShowWarning(const std::string& text) { Message(MessageKind::Warning, "", text, kOk); }
  void ShowInformation(const std::string& text) {
    Message(MessageKind::Information, "", text, kOk);
  }
};

// Input boxes that beep and come back with the same text until the answer is usable; nothing
// when the user cancels. A number is finite, with blanks around it allowed; a whole number
// is decimal or hexadecimal as the settings take it, and `accept` (when given) must hold.
std::optional<double> AskNumber(UserDialogs& dialogs, const std::string& caption,
                                const std::string& prompt, const std::string& def);
std::optional<long long> AskInteger(UserDialogs& dialogs, const std::string& caption,
                                    const std::string& prompt, const std::string& def,
                                    const std::function<bool(long long)>& accept = {});

}  // namespace veridan::platform
