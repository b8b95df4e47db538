// Replacing rules and locked temporary outputs.
#include "common/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include "common/atomic_file.h"

namespace veridan::common {

namespace fs = std::filesystem;

// Decides whether an output path may be written, and builds new content beside it under a
// temporary name. Writes gather in a buffer, flushes push them to the locked descriptor, and
// Commit syncs before it renames; a TemporaryOutput destroyed before that deletes its temporary.
// The lock lasts as long as the descriptor is open, which lets RemoveAbandonedTemporaries tell
// leftovers from a file in use.
bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string OutputRefusal(const fs::path& output, const std::vector<fs::path>& inputs, bool force) {
  for (const auto& in : inputs) {
    if (SameFile(output, in))
      return output.string() + " is also an input (" + in.string() +
             "); it is not written over, choose another output";
  }
  struct stat info {};
  // lstat does not follow links, so a dangling symbolic link counts as existing and needs force.
  if (::lstat(output.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return output.string() + " is a folder";
    if (!force) return output.string() + ": exists (use --force to replace it)";
  }
  return {};
}

TemporaryOutput::TemporaryOutput(const fs::path& target) : target_(target) {
  // The temporary shares the target's folder because rename cannot cross file systems; a bare name
  // such as out.csv uses the current folder.
  const auto dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
    tmp_ = dir / ("." + target.filename().string() + ".tmp" + std::to_string(rd() % 1000000u));
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // O_EXCL refuses a name already in use; only then is another number drawn, for at most 20
    // tries.
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0)
    throw std::runtime_error("Cannot write " + target.string() + ": " + std::strerror(errno));
  // The lock tells a later export that this temporary is still being written.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) Fail("Cannot write");
  buffer_.reserve(1u << 20);
}

TemporaryOutput::~TemporaryOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(tmp_.c_str());
}

void TemporaryOutput::Fail(const char* what) {
  const std::string text = std::string(what) + " " + target_.string() + ": " + std::strerror(errno);
  throw std::runtime_error(text);
}

void TemporaryOutput::Flush() {
  const char* p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the message.
      if (n == 0) errno = ENOSPC;
      Fail("Cannot write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void TemporaryOutput::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > (1u << 20)) Flush();
  // Earlier bytes are already flushed here, so assigning over the buffer loses nothing and keeps
  // the order.
  if (bytes.size() >= (1u << 20)) {
    buffer_.assign(bytes);
    Flush();
    return;
  }
  buffer_.append(bytes);
}

// The file grows to this length at once, so it must not exceed what will be written, or zero bytes
// remain at the end.
void TemporaryOutput::Reserve(std::uint64_t bytes) {
  const int r = ::posix_fallocate(fd_, 0, static_cast<off_t>(bytes));
  if (r == 0 || r == EOPNOTSUPP || r == EINVAL) return;
  // posix_fallocate returns its error instead of setting errno, which Fail reads.
  errno = r;
  Fail("Cannot write");
}

void TemporaryOutput::Commit() {
  Flush();
  // Syncing first keeps a crash from leaving the target's name on content that never reached the
  // disk.
  if (::fsync(fd_) != 0) Fail("Cannot write");
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) Fail("Cannot replace");
  committed_ = true;
  ::close(fd_);
  fd_ = -1;
}

int RemoveAbandonedTemporaries(const fs::path& target) {
  const auto dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = "." + target.filename().string() + ".tmp";
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0 || !IsOwnTemporaryFileName(name)) continue;
    // O_NOFOLLOW rejects symbolic links, and O_NONBLOCK keeps a FIFO with a matching name from
    // blocking the open.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    // A free lock: its writer has ended without renaming it.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(it->path().c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace veridan::common
