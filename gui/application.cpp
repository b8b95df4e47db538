// The Qt application object with the program-wide exception handler.
#include "gui/application.h"

#include <cstdio>
#include <exception>

namespace veridan::gui {

VeridanApplication::VeridanApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void VeridanApplication::SetExceptionHandler(std::function<void(const std::string&)> handler) {
  handler_ = std::move(handler);
}

bool VeridanApplication::notify(QObject* receiver, QEvent* event) {
  std::string message;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown program error";
  }
  // The handler's own message box dispatches events; a second failure there must not recurse.
  if (handler_ && !handling_) {
    handling_ = true;
    handler_(message);
    handling_ = false;
  } else {
    std::fprintf(stderr, "veridan: %s\n", message.c_str());
  }
  return false;
}

}  // namespace veridan::gui
