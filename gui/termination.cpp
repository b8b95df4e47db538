/*
 * Turns termination signals into ordinary calls on the Qt event loop. The handler writes the
 * signal number into a pipe, a notifier on the read end wakes the loop, and Drain hands each byte
 * to the shutdown callback. A session manager's commit request calls the same callback directly,
 * with 0.
 */
#include "gui/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <csignal>

namespace veridan::gui {
namespace {

// Global because a signal handler receives no object; -1 means not yet created. The destructor
// leaves it open, and a later bridge reuses it.
int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Only async-signal-safe work here: one byte into the pipe.
void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const auto n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationBridge::TerminationBridge(std::function<void(int)> shutdown, QObject* parent)
    : QObject(parent), shutdown_(std::move(shutdown)) {
  // O_NONBLOCK lets Drain stop at an empty pipe and keeps the handler from hanging on a full one.
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed only once the pipe exists, since the handler writes to it.
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
  // The session manager ending the desktop session: its quit comes as a commit request.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { shutdown_(0); });
  }
}

TerminationBridge::~TerminationBridge() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

void TerminationBridge::Drain() {
  unsigned char byte = 0;
  while (::read(gPipe[0], &byte, 1) == 1) shutdown_(byte);
}

}  // namespace veridan::gui
