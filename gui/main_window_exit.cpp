// The main window's ways out (menu, window close, the application's quit, process exit and a
// fault) and the scan timer the shutdown stops.
#include <QApplication>
#include <QCloseEvent>
#include <cstdlib>

#include "core/acquisition/scan_cycle.h"
#include "core/acquisition/startup.h"
#include "gui/main_window.h"
#include "gui/main_window_ports.h"

namespace veridan::gui {

namespace {

// The window whose core the process-exit hook shuts down (null once it is gone).
MainWindow* gExitHookWindow = nullptr;

void ExitHook() {
  if (gExitHookWindow) gExitHookWindow->Exit1Click();
}

}  // namespace

void MainWindow::ReleaseExitHook() {
  if (gExitHookWindow == this) gExitHookWindow = nullptr;
}

void MainWindow::AppException(const std::string& message) {
  dialogs_->ShowError(message);
  acquisition::ShutdownProgram(*acq_);
}

void MainWindow::Exit1Click() {
  acquisition::ShutdownProgram(*acq_);
}

void MainWindow::EndFromOutside() {
  if (started_) {
    acquisition::ShutdownProgram(*acq_, true);
  } else {
    QCoreApplication::quit();
  }
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // The network client's socket closes with its binding, after the shutdown.
  if (started_ && !acq_->startup.ShutdownRan) acquisition::ShutdownProgram(*acq_);
  timer1_.stop();
  e->accept();
}

void MainWindow::InstallExitHook() {
  exitHookInstalled_ = true;
  gExitHookWindow = this;
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(&ExitHook);
  }
  if (!quitHookConnected_) {
    quitHookConnected_ = true;
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Exit1Click(); });
  }
}

void MainWindow::EndApplication() {
  timer1_.stop();
  ReleaseExitHook();
  QTimer::singleShot(0, this, [this] { close(); });
  QCoreApplication::quit();
}

void MainWindow::SetScanTimerEnabled(bool enabled) {
  if (enabled && !session_->state.ShuttingDown) {
    timer1_.start();
  } else {
    timer1_.stop();
  }
}

void MainWindow::SetScanTimerInterval(int ms) {
  timer1_.setInterval(acquisition::ScanTimerInterval(session_->state, ms));
}

}  // namespace veridan::gui
