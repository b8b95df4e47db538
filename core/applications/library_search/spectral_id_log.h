// The log of the spectral-identification windows: a multi-line entry per saved result in
// SpecIData.log. The sample ID comes from the applications' shared prompt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/applications/common/log_writer.h"
#include "core/applications/common/sample_id.h"
#include "core/platform/user_dialogs.h"

namespace veridan::applications::library_search {

using applications::SampleIdCounter;

// The base name and running number of the sample-ID prompt, kept for the run.
using SampleNaming = SampleIdCounter;

// File name shown in a log base: folder removed, first 18 characters, cut before the first ".".
std::string BaseFromFileName(const std::string& path);

// Appends `text` to the log (created when missing; `newFileFirstLine` starts a new file).
// Existing content is never rewritten. Throws std::runtime_error when it cannot be written.
void AppendLog(const std::filesystem::path& log, const std::string& text, const LogRecord& record,
               const std::string& newFileFirstLine = {});

}  // namespace veridan::applications::library_search
