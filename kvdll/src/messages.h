// Modal message boxes the library shows itself, routed to whatever the host program installs.
#pragma once

#include <string>

namespace veridan::kvdll {

enum class BoxKind { Error = 1, Warning = 2, Information = 3, Confirmation = 4 };
// YesNoDefaultNo: Yes would erase something the user set up, so nobody answering means No.
enum class Buttons { Ok = 0, YesNo = 1, YesNoDefaultNo = 0x101 };
enum class Answer { Ok = 1, Yes = 6, No = 7 };

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // `text` uses "\r" as line break, exactly as shown to the user.
  virtual Answer Show(BoxKind kind, const std::string& text, Buttons buttons) = 0;
};

// The host's callback when one is installed; otherwise stderr and the default answer (No for a
// destructive question).
class CallbackMessageSink : public MessageSink {
 public:
  using Fn = int (*)(void* context, int kind, const char* text, int buttons);
  void Install(Fn fn, void* context) {
    fn_ = fn;
    context_ = context;
  }
  Answer Show(BoxKind kind, const std::string& text, Buttons buttons) override;

 private:
  Fn fn_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace veridan::kvdll
