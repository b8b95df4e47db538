// Output files of commands and exports: the rules for replacing a file, and a file built under
// a temporary name that only becomes the output once it is whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veridan::common {

// The same file by identity (device and inode), whatever the names; false when either is missing.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Why a command must not write `output`; empty when it may. One of `inputs` is never written
// over, --force or not; another existing file only with `force`.
std::string OutputRefusal(const std::filesystem::path& output,
                          const std::vector<std::filesystem::path>& inputs, bool force);

// A file written under a hidden temporary name beside its target (".NAME.tmpNNNNNN", the name
// IsOwnTemporaryFileName knows), locked for as long as it is being written. Commit() makes it
// the target in one rename; until then the target is untouched, and the destructor removes
// the temporary. A writer killed on the way leaves an unlocked temporary, which
// RemoveAbandonedTemporaries takes away. Failures throw std::runtime_error naming the target
// and the system's reason.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::filesystem::path& target);
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;
  ~TemporaryOutput();

  const std::filesystem::path& Path() const { return tmp_; }
  const std::filesystem::path& Target() const { return target_; }
  // Appends through a buffer of about a megabyte.
  void Write(std::string_view bytes);
  // Sets aside `bytes` of disk for the file, so a full disk (or a size limit) is found before
  // anything is written; a file system without that ability just goes on.
  void Reserve(std::uint64_t bytes);
  // Flushes, syncs to disk and renames over the target.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Fail(const char* what);
  std::filesystem::path target_, tmp_;
  int fd_ = -1;
  bool committed_ = false;
  std::string buffer_;
};

// Removes the temporaries of `target` (".NAME.tmp..." beside it) whose writer is gone; one
// still being written is left alone. Returns how many were removed.
int RemoveAbandonedTemporaries(const std::filesystem::path& target);

}  // namespace veridan::common
