// Temporary file + fsync + rename: a crash at any point leaves either the old or the new file.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace veridan::common {

namespace {
// Returns a reference, so the setter can assign through it. The function-local static is created
// at first use, whatever the order of static initialisation elsewhere.
std::function<void(const std::filesystem::path&)>& BeforeRenameHook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

// Reads errno, so it has to be called before close or unlink, which may overwrite it. That is why
// the callers build the message first and clean up after.
std::string ErrnoText(const std::string& what, const std::filesystem::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}
}  // namespace

void WriteFileAtomic(const std::filesystem::path& path, std::string_view content) {
  // The temporary file goes into the target's own folder because rename cannot cross file systems.
  // "a.ini" becomes something like ".a.ini.tmp4711", the form IsOwnTemporaryFileName recognises; a
  // bare file name uses the current folder.
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::random_device rd;
  const auto tmp =
      dir / ("." + path.filename().string() + ".tmp" + std::to_string(rd() % 1000000u));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The hidden temporary name means nothing to the user: name the file they asked for.
  if (fd < 0) throw std::runtime_error(ErrnoText("Cannot write", path));
  // A file the user made private (it may hold a password) stays private when it is replaced.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(fd, old.st_mode & 07777);
  }
  const char* p = content.data();
  std::size_t left = content.size();
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
  // interrupted call is repeated and is no failure.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto msg = ErrnoText("Cannot write", path);
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::runtime_error(msg);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data has to be on disk before the rename. Otherwise a crash could leave the new name
  // pointing at a file whose content was never written.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const auto msg = ErrnoText("Cannot write", path);
    ::unlink(tmp.c_str());
    throw std::runtime_error(msg);
  }
  if (auto& hook = BeforeRenameHook()) {
    try {
      // A throwing hook acts like a failed save: the temporary file is removed, the target is
      // untouched and the exception goes on to the caller.
      hook(tmp);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const auto msg = ErrnoText("Cannot replace", path);
    ::unlink(tmp.c_str());
    throw std::runtime_error(msg);
  }
}

void SetBeforeRenameHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
  BeforeRenameHook() = std::move(hook);
}

std::string ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
  // Opening a FIFO or a device would block or never end: only regular files are read.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error(ErrnoText("Cannot open", path));
  if (S_ISDIR(info.st_mode))
    throw std::runtime_error("Cannot open " + path.string() + ": it is a folder");
  if (!S_ISREG(info.st_mode))
    throw std::runtime_error("Cannot open " + path.string() + ": not a regular file");
  if (static_cast<std::size_t>(info.st_size) > maxBytes)
    throw std::runtime_error("File too large: " + path.string());
  // The path may have changed since stat. O_NONBLOCK keeps the open from hanging if a FIFO has
  // taken the file's place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error(ErrnoText("Cannot open", path));
  std::string data;
  data.reserve(static_cast<std::size_t>(info.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto msg = ErrnoText("Cannot read", path);
      ::close(fd);
      throw std::runtime_error(msg);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    // The size is checked again while reading because the file may grow after stat. Exactly
    // maxBytes is still accepted.
    if (data.size() > maxBytes) {
      ::close(fd);
      throw std::runtime_error("File too large: " + path.string());
    }
  }
  ::close(fd);
  return data;
}

bool IsOwnTemporaryFileName(const std::string& name) {
  // ".NAME.tmpNNNNNN" as WriteFileAtomic makes them.
  if (name.size() < 6 || name[0] != '.') return false;
  // Searching from the end finds the suffix even when NAME itself contains ".tmp". In ".a.tmp42"
  // it is at index 2, which leaves one character for NAME and two digits. An index below 2 would
  // mean an empty NAME, and more than six digits are never generated.
  const auto t = name.rfind(".tmp");
  if (t == std::string::npos || t < 2 || t + 4 >= name.size() || name.size() - (t + 4) > 6)
    return false;
  for (std::size_t i = t + 4; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

int RemoveStaleTemporaryFiles(const std::filesystem::path& dir, std::chrono::seconds minAge) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int removed = 0;
  const auto now = fs::file_time_type::clock::now();
  // A folder that cannot be opened sets ec and gives 0. Inside the loop increment sets ec anew, so
  // trouble with one file does not end the walk.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsOwnTemporaryFileName(name) || !it->is_regular_file(ec)) continue;
    const auto written = fs::last_write_time(it->path(), ec);
    // A save running in another process right now must not lose its file.
    if (ec || now - written < minAge) continue;
    // Counts only files this call removed; one that has already gone returns false.
    if (fs::remove(it->path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace veridan::common
