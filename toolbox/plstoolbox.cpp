// The toolbox library's two C entry points over one command session.
#include "toolbox/include/plstoolbox.h"

#include <memory>
#include <mutex>
#include <string>

#include "toolbox/script.h"

namespace {

// Lets C callers start one shared session and send it text commands. evristart has to succeed
// first, because issuecommand answers with an error until gSession exists. Both hold gLock, so
// commands run one at a time.
std::mutex gLock;
std::unique_ptr<veridan::toolbox::Session> gSession;
std::string gAnswer;

}  // namespace

extern "C" __attribute__((visibility("default"))) int evristart(const char* command) {
  try {
    std::lock_guard lock(gLock);
    if (!command) return 1;
    const int rc = veridan::toolbox::StartCommand(command);
    if (rc == 0 && !gSession) gSession = std::make_unique<veridan::toolbox::Session>();
    return rc;
  } catch (...) {
    return 3;
  }
}

extern "C" __attribute__((visibility("default"))) const char* issuecommand(const char* command) {
  std::lock_guard lock(gLock);
  try {
    if (!command) {
      gAnswer = "error: no command";
    } else if (!gSession) {
      gAnswer = "error: the toolbox has not been started (evristart)";
    } else {
      gAnswer = gSession->Issue(command);
    }
  } catch (...) {
    gAnswer = "error: out of memory";
  }
  // The pointer leads into gAnswer, so its text lasts only until the next issuecommand call;
  // callers must copy what they keep.
  return gAnswer.c_str();
}
