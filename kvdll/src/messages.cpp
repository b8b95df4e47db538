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
    // Only an explicit Yes may erase anything; a host that did not understand the box did not
    // agree to it.
    if (buttons == Buttons::YesNoDefaultNo)
      return answer == static_cast<int>(Answer::Yes) ? Answer::Yes : Answer::No;
    return Answer::Ok;
  }
  // Headless: nobody can agree to a destructive question, so it keeps what is there.
  std::string shown = text;
  for (char& c : shown) {
    if (c == '\r') c = '\n';
  }
  static constexpr const char* kKinds[] = {"", "error", "warning", "information", "confirmation"};
  std::fprintf(stderr, "kvdll %s: %s\n", kKinds[static_cast<int>(kind)], shown.c_str());
  if (buttons == Buttons::YesNoDefaultNo) return Answer::No;
  return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

}  // namespace veridan::kvdll
