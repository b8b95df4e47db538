// The sample-ID prompt every application asks before it writes a log line.
#pragma once

#include <optional>
#include <string>

#include "core/platform/user_dialogs.h"

namespace veridan::applications {

// The automatic ID: base name and running number, kept for the whole run. One pair is shared
// by several windows; some windows keep their own.
struct SampleIdCounter {
  std::string SampleBaseName;  // empty means "sample"
  int SampleCounter = 0;
};

// Proposes base + next number; nullopt when the user cancels (nothing is to be written then).
// An answer without the base name (or with a ".") starts a new base: a trailing digit becomes
// the running number, a trailing "." asks for the plain base with number 1, and an answer
// with an inner "." is used as it stands.
std::optional<std::string> AskSampleId(platform::UserDialogs& dialogs, SampleIdCounter& ids);

// The same prompt with a proposal of the caller's (the counter already moved on), by the same
// answer rules.
std::optional<std::string> AskSampleIdProposing(platform::UserDialogs& dialogs,
                                                SampleIdCounter& ids, const std::string& proposal);

}  // namespace veridan::applications
