// The Qt application object: exceptions that escape an event handler reach AppException.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

namespace veridan::gui {

class VeridanApplication : public QApplication {
 public:
  VeridanApplication(int& argc, char** argv);
  // Installed by the main window's start-up; until then escaping exceptions are logged.
  void SetExceptionHandler(std::function<void(const std::string&)> handler);
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::function<void(const std::string&)> handler_;
  bool handling_ = false;
};

}  // namespace veridan::gui
