// Ctrl-C, a terminal hang-up or a kill's TERM during a command: noted by a signal handler, so
// the command stops between scans, runs its shutdown (settings and dark/reference memory) and
// reports "interrupted" with exit status 130.
#pragma once

namespace veridan::cli {

inline constexpr int kInterruptedExit = 130;

// While one exists, SIGINT, SIGTERM and SIGHUP set the flag instead of ending the process.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

bool Interrupted();
// Clears the flag (a new command), or sets it as a signal would (tests).
void SetInterrupted(bool on);

}  // namespace veridan::cli
