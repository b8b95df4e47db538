// Whole-file writes that never leave a half-written file under the final name.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace veridan::common {

// Writes `content` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. On any failure the old file is untouched and std::runtime_error says why.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view content);

// Test seam: called with the temporary file's path after it is complete and before the
// rename, so tests can simulate a crash or failure at the worst moment. Empty by default.
void SetBeforeRenameHookForTesting(std::function<void(const std::filesystem::path&)> hook);

// Reads a whole file; throws std::runtime_error when it cannot be opened. Files larger than
// `maxBytes` are refused rather than read into memory.
std::string ReadWholeFile(const std::filesystem::path& path,
                          std::size_t maxBytes = 64u * 1024u * 1024u);

}  // namespace veridan::common
