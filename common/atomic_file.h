// Whole-file writes that never leave a half-written file under the final name.
#pragma once

#include <chrono>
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

// Reads a whole regular file; throws std::runtime_error naming the file and the system's reason
// when it cannot be read (a folder, a FIFO or a device is refused without opening it). Files larger
// than `maxBytes` are refused rather than read into memory.
std::string ReadWholeFile(const std::filesystem::path& path,
                          std::size_t maxBytes = 64u * 1024u * 1024u);

// True for the hidden temporary names WriteFileAtomic uses (".NAME.tmpNNNNNN").
bool IsOwnTemporaryFileName(const std::string& name);

// Removes temporary files a killed save left in `dir` (only that pattern, only files older
// than `minAge`); returns how many were removed.
int RemoveStaleTemporaryFiles(const std::filesystem::path& dir,
                              std::chrono::seconds minAge = std::chrono::seconds(10));

}  // namespace veridan::common
