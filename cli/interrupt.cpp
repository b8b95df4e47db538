/*
 * Installs one handler for three signals that only sets a flag, which callers poll with
 * Interrupted(). The handlers found at construction are kept in previous and put back by the
 * destructor.
 */
#include "cli/interrupt.h"

#include <csignal>

namespace veridan::cli {
namespace {

// volatile sig_atomic_t is a type that a handler may write.
volatile std::sig_atomic_t interrupted = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

void Note(int) {
  interrupted = 1;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

InterruptGuard::~InterruptGuard() {
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
}

bool Interrupted() {
  return interrupted != 0;
}

void SetInterrupted(bool on) {
  interrupted = on ? 1 : 0;
}

}  // namespace veridan::cli
