// Sample-ID prompt and log-line append of the spectral-identification windows. Kept here until
// the applications' shared prompt and log writer take it over (same rules).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/platform/user_dialogs.h"

namespace veridan::applications::library_search {

// The base name and running number proposed by the sample-ID prompt, kept for the run.
struct SampleNaming {
  std::string SampleBaseName;
  int SampleCounter = 0;
};

// The prompt from step 2 on, with `proposal` as default; nullopt when cancelled.
std::optional<std::string> AskSampleIdAnswer(platform::UserDialogs& dialogs, SampleNaming& naming,
                                             const std::string& proposal);

// The whole prompt: base "sample" when empty, counter + 1, proposal base + counter.
std::optional<std::string> AskSampleId(platform::UserDialogs& dialogs, SampleNaming& naming);

// File name shown in a log base: folder removed, first 18 characters, cut before the first ".".
std::string BaseFromFileName(const std::string& path);

// Appends `text` to the log (created when missing; `newFileFirstLine` starts a new file).
// Existing content is never rewritten. Throws std::runtime_error when it cannot be written.
void AppendLog(const std::filesystem::path& log, const std::string& text,
               const std::string& newFileFirstLine = {});

// The ID padded with blanks to at least 10 characters.
std::string PaddedId(const std::string& id);

}  // namespace veridan::applications::library_search
