// Endings from outside the window: SIGTERM (a desktop logout, systemctl stop), SIGHUP (the
// terminal closed) and SIGINT (Ctrl-C) reach the event loop through a pipe the signal handler
// writes to, and the session manager's commit request; each asks for the program's shutdown,
// so the settings and the dark and reference memory are saved as at a normal exit.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace veridan::gui {

class TerminationBridge : public QObject {
 public:
  // `shutdown` runs on the event loop, once per request (the shutdown itself runs only once).
  explicit TerminationBridge(std::function<void(int signal)> shutdown, QObject* parent = nullptr);
  ~TerminationBridge() override;

 private:
  void Drain();
  std::function<void(int)> shutdown_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace veridan::gui
