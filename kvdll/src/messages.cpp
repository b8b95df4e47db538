// Message boxes through the host's callback, or on stderr for programs without one.
#include "messages.h"

#include <cstdio>

namespace veridan::kvdll {

Answer CallbackMessageSink::Show(BoxKind kind, const std::string& text, Buttons buttons) {
  if (fn_ != nullptr) {
    const int answer =
        fn_(context_, static_cast<int>(kind), text.c_str(), static_cast<int>(buttons));
    if (buttons == Buttons::YesNo)
      return answer == static_cast<int>(Answer::No) ? Answer::No : Answer::Yes;
    return Answer::Ok;
  }
  // Headless: a Yes/No question takes its first (default) button, as an unattended box would.
  std::string shown = text;
  for (char& c : shown) {
    if (c == '\r') c = '\n';
  }
  static constexpr const char* kKinds[] = {"", "error", "warning", "information", "confirmation"};
  std::fprintf(stderr, "kvdll %s: %s\n", kKinds[static_cast<int>(kind)], shown.c_str());
  return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

}  // namespace veridan::kvdll
