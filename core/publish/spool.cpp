// The on-disk spool; see spool.h.
#include "core/publish/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace veridan::publish {

namespace fs = std::filesystem;

namespace {

// Keeps messages in append-only segment files and tracks in memory which of them still wait.
// Append writes a record to the newest segment, the one with the largest key, and enters it in
// waiting_; Next reads it back from disk, and it stays waiting until Done. Both Done and a drop by
// MakeRoom go through MarkDone, which adds a Done record to the segment that holds the message, or
// deletes or compacts that segment. Load rebuilds the same state from the files. The public calls
// take mutex_, and the private helpers expect it to be held already, except in the constructor,
// where no other thread can know the object.
std::string SegmentName(std::uint64_t first) {
  char name[32];
  std::snprintf(name, sizeof name, "%016" PRIx64 ".seg", first);
  return name;
}

// Accepts just what SegmentName writes: 16 lower-case hex digits and ".seg", 20 characters in all.
// Other files in the folder, such as the lock, give nullopt and are left alone.
std::optional<std::uint64_t> SegmentKey(const fs::path& p) {
  const std::string name = p.filename().string();
  if (name.size() != 20 || name.substr(16) != ".seg") return std::nullopt;
  std::uint64_t v = 0;
  for (int i = 0; i < 16; ++i) {
    const char c = name[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return std::nullopt;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

[[noreturn]] void Fail(const std::string& what, const fs::path& p) {
  throw std::runtime_error(what + " " + p.string() + ": " + std::strerror(errno));
}

// Returns fewer bytes than asked at the end of the file or on a read error. Callers notice because
// a shortened record fails the scan. pread leaves the file position alone.
std::string ReadAt(int fd, std::uint64_t offset, std::uint64_t size) {
  std::string buf(size, '\0');
  std::uint64_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buf.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  buf.resize(got);
  return buf;
}

std::string ReadWhole(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return ReadAt(fd, 0, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace

// The limit is at least 64 KiB, and a segment gets an eighth of it, between 16 KiB and 8 MiB. A
// limit of 64 MiB gives 8 MiB segments; the smallest limit would give 8 KiB and is raised to 16
// KiB. Space comes back mostly by whole segments, so they must be small against the limit.
Spool::Spool(fs::path folder, std::uint64_t limitBytes)
    : folder_(std::move(folder)),
      limit_(std::max<std::uint64_t>(limitBytes, 64u << 10)),
      segmentMax_(std::clamp<std::uint64_t>(limit_ / 8, 16u << 10, 8u << 20)) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_)) {
    throw std::runtime_error("Cannot create the spool folder " + folder_.string());
  }
  // One program at a time: two writers would interleave their records and numbers.
  const fs::path lock = folder_ / "lock";
  lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) Fail("Cannot open", lock);
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    throw std::runtime_error("the spool " + folder_.string() +
                             " is in use by another Veridan program of this install folder");
  }
  // Must come after the lock is held, since it deletes temporary files and truncates segments that
  // another program could be writing.
  Load();
}

Spool::~Spool() {
  for (auto& [key, s] : segments_) {
    if (s.fd >= 0) {
      if (s.dirty) ::fdatasync(s.fd);
      ::close(s.fd);
    }
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

void Spool::Load() {
  std::vector<std::pair<std::uint64_t, fs::path>> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder_, ec)) {
    if (auto key = SegmentKey(e.path())) found.emplace_back(*key, e.path());
    // A compaction cut short leaves its temporary file; the segment itself is still whole.
    if (e.path().extension() == ".tmp") fs::remove(e.path(), ec);
  }
  // Oldest segment first, so that for a sequence number found twice the first copy is the one
  // kept.
  std::sort(found.begin(), found.end());
  for (const auto& [key, path] : found) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) Fail("Cannot open", path);
    const std::string bytes = ReadWhole(fd);
    const SegmentScan scan = ScanSegment(bytes);
    // A record cut by a crash is gone either way; cutting it off lets new records follow
    // whole ones.
    if (scan.validEnd < bytes.size() && ::ftruncate(fd, static_cast<off_t>(scan.validEnd)) != 0) {
      ::close(fd);
      Fail("Cannot repair", path);
    }
    Segment seg;
    seg.fd = fd;
    seg.path = path;
    seg.size = scan.validEnd;
    // Done records follow the messages they close, so they are all collected before any message is
    // entered as waiting. Looking in the same segment is enough, because MarkDone writes them
    // there.
    std::set<std::uint64_t> done;
    for (const auto& r : scan.records) {
      if (r.kind == RecordKind::Done) done.insert(r.seq);
      nextSeq_ = std::max(nextSeq_, r.seq + 1);
    }
    for (const auto& r : scan.records) {
      if (r.kind == RecordKind::Done || done.count(r.seq) || waiting_.count(r.seq)) continue;
      waiting_[r.seq] = Entry{key, r.kind, r.offset, r.size};
      ++seg.waiting;
      seg.waitingBytes += r.size;
      if (r.kind == RecordKind::Result) ++waitingResults_;
    }
    // An empty segment still carries the numbering in its name: 0000000000000065.seg without
    // records makes the next number 101, so numbers already used are not given out again.
    nextSeq_ = std::max(nextSeq_, key);
    segments_[key] = seg;
  }
  // Segments with nothing waiting go, except the newest, whose name keeps the numbering.
  std::vector<std::uint64_t> keys;
  for (const auto& [key, s] : segments_) keys.push_back(key);
  // Works on a copy of the keys because RemoveIfDone erases from segments_ and may add to it.
  for (auto key : keys) RemoveIfDone(key);
  if (segments_.empty()) StartSegment(nextSeq_);
}

Spool::Segment& Spool::Current() {
  return segments_.rbegin()->second;
}

void Spool::StartSegment(std::uint64_t firstSeq) {
  if (segments_.count(firstSeq)) return;
  const fs::path path = folder_ / SegmentName(firstSeq);
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) Fail("Cannot create", path);
  Segment seg;
  seg.fd = fd;
  seg.path = path;
  // Read before the insertion, after which rbegin() is the new segment. The old one can be deleted
  // only once it is no longer the newest.
  const std::uint64_t previous = segments_.empty() ? 0 : segments_.rbegin()->first;
  const bool hadPrevious = !segments_.empty();
  segments_[firstSeq] = seg;
  if (hadPrevious) RemoveIfDone(previous);
}

void Spool::WriteTo(Segment& s, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(s.fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      // Leave no part of a record behind: the next record must follow a whole one.
      if (written > 0 && ::ftruncate(s.fd, static_cast<off_t>(s.size)) != 0) {
      }
      // ftruncate may have changed errno, and Fail reports the cause of the failed write from it.
      errno = err;
      Fail("Cannot write", s.path);
    }
    written += static_cast<std::size_t>(n);
  }
  // Grows only after the whole write. Append takes its offsets from this size, so it must equal
  // the end of the file.
  s.size += bytes.size();
  s.dirty = true;
}

std::uint64_t Spool::TotalBytes() const {
  std::uint64_t total = 0;
  for (const auto& [key, s] : segments_) total += s.size;
  return total;
}

void Spool::MakeRoom(std::uint64_t needed, bool /*isSpectrum*/) {
  // Searches afresh each time, since MarkDone erases the entry found. A drop may free nothing at
  // once and even adds a 24-byte Done record, but each round takes one spectrum away, so the loop
  // ends. With only results left it returns and lets the limit be exceeded.
  while (TotalBytes() + needed > limit_) {
    auto it = std::find_if(waiting_.begin(), waiting_.end(),
                           [](const auto& e) { return e.second.kind == RecordKind::Spectrum; });
    if (it == waiting_.end()) return;
    ++dropped_;
    MarkDone(it->first, true);
  }
}

// `payload` runs with mutex_ held and must not call back into the spool. The number is used up
// even when the spectrum is then dropped, so sequence numbers can have gaps.
std::optional<std::uint64_t> Spool::Append(
    RecordKind kind, const std::string& topic,
    const std::function<std::string(std::uint64_t)>& payload) {
  std::lock_guard lock(mutex_);
  const std::uint64_t seq = nextSeq_++;
  const std::string bytes = EncodeRecord(seq, kind, topic, payload(seq));
  MakeRoom(bytes.size(), kind == RecordKind::Spectrum);
  if (kind == RecordKind::Spectrum && TotalBytes() + bytes.size() > limit_) {
    ++dropped_;
    return std::nullopt;
  }
  // A record larger than segmentMax_ is still written whole, in a segment that was empty before
  // it.
  if (Current().size > 0 && Current().size + bytes.size() > segmentMax_) StartSegment(seq);
  // Looked up only now, because both MakeRoom and StartSegment can put another segment in the
  // newest place.
  const std::uint64_t key = segments_.rbegin()->first;
  Segment& s = Current();
  const std::uint64_t offset = s.size;
  WriteTo(s, bytes);
  // Entered only after the write succeeded; WriteTo throws otherwise.
  waiting_[seq] = Entry{key, kind, offset, bytes.size()};
  ++s.waiting;
  s.waitingBytes += bytes.size();
  if (kind == RecordKind::Result) ++waitingResults_;
  return seq;
}

// Does not mark anything: the same `after` gives the same message until Done is called. Numbers
// start at 1, so 0 asks for the oldest.
std::optional<SpoolMessage> Spool::Next(std::uint64_t after) {
  std::lock_guard lock(mutex_);
  for (auto it = waiting_.upper_bound(after); it != waiting_.end(); ++it) {
    const Entry& e = it->second;
    const auto seg = segments_.find(e.segment);
    if (seg == segments_.end()) continue;
    const std::string bytes = ReadAt(seg->second.fd, e.offset, e.size);
    const SegmentScan scan = ScanSegment(bytes);
    if (scan.records.size() == 1 && scan.records[0].seq == it->first) {
      const auto& r = scan.records[0];
      return SpoolMessage{r.seq, r.kind, std::string(r.topic), std::string(r.payload)};
    }
    // The disk no longer holds what was written: skip it rather than send something else.
  }
  return std::nullopt;
}

void Spool::Done(std::uint64_t seq) {
  std::lock_guard lock(mutex_);
  MarkDone(seq, false);
}

void Spool::MarkDone(std::uint64_t seq, bool dropped) {
  const auto it = waiting_.find(seq);
  // An unknown number, or one already done, is ignored, so a second Done does no harm to the
  // counts.
  if (it == waiting_.end()) return;
  // A copy, as the entry is erased on the next line.
  const Entry e = it->second;
  waiting_.erase(it);
  if (e.kind == RecordKind::Result) --waitingResults_;
  const auto segIt = segments_.find(e.segment);
  if (segIt == segments_.end()) return;
  Segment& s = segIt->second;
  --s.waiting;
  s.waitingBytes -= e.size;
  const bool newest = e.segment == segments_.rbegin()->first;
  // The whole file goes, so a Done record would be wasted. The newest segment needs one, because
  // it may stay on disk and be read by Load.
  if (s.waiting == 0 && !newest) {
    RemoveIfDone(e.segment);
    return;
  }
  WriteTo(s, EncodeRecord(seq, RecordKind::Done, {}, {}));
  if (s.waiting == 0) {
    RemoveIfDone(e.segment);
  } else if (dropped && !newest && s.waitingBytes * 2 < s.size) {
    Compact(e.segment);
  }
}

void Spool::RemoveIfDone(std::uint64_t key) {
  const auto it = segments_.find(key);
  if (it == segments_.end() || it->second.waiting != 0) return;
  const bool newest = key == segments_.rbegin()->first;
  if (newest) {
    // The newest segment stays while small; once it has grown, a fresh one named by the next
    // sequence number takes its place.
    if (it->second.size <= segmentMax_ / 4) return;
    // The new segment becomes the newest, and StartSegment then calls back here for this key,
    // which now takes the deleting path. `it` is invalid afterwards.
    StartSegment(nextSeq_);  // removes this one through the previous-segment rule
    return;
  }
  ::close(it->second.fd);
  std::error_code ec;
  fs::remove(it->second.path, ec);
  segments_.erase(it);
}

// Copies the waiting records to a temporary file and renames it over the segment. Done records and
// the messages they closed are left out together. Up to the rename a failure leaves the segment
// and its offsets untouched.
void Spool::Compact(std::uint64_t key) {
  auto& s = segments_.at(key);
  const fs::path tmp = s.path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;  // compaction only saves space; the spool stays correct without it
  std::string bytes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;  // seq, new offset
  for (auto& [seq, e] : waiting_) {
    if (e.segment != key) continue;
    moved.emplace_back(seq, bytes.size());
    bytes += ReadAt(s.fd, e.offset, e.size);
  }
  bool ok = true;
  for (std::size_t w = 0; ok && w < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + w, bytes.size() - w);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) w += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a power loss could leave the segment's name on
  // an incomplete file.
  ok = ok && ::fsync(fd) == 0 && std::rename(tmp.c_str(), s.path.c_str()) == 0;
  if (!ok) {
    ::close(fd);
    std::error_code ec;
    fs::remove(tmp, ec);
    return;
  }
  ::close(s.fd);
  ::close(fd);
  // The descriptor used for the copy was opened without O_APPEND, which segment writes use.
  s.fd = ::open(s.path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  s.size = bytes.size();
  s.dirty = false;
  // Only the offsets change; key, sizes and waitingBytes stay valid.
  for (const auto& [seq, offset] : moved) waiting_[seq].offset = offset;
}

void Spool::Sync() {
  std::lock_guard lock(mutex_);
  for (auto& [key, s] : segments_) {
    if (s.dirty && s.fd >= 0) {
      ::fdatasync(s.fd);
      s.dirty = false;
    }
  }
}

SpoolCounts Spool::Counts() const {
  std::lock_guard lock(mutex_);
  SpoolCounts c;
  c.results = waitingResults_;
  // waiting_ holds only results and spectra, since Load leaves Done records out.
  c.spectra = waiting_.size() - waitingResults_;
  c.bytes = TotalBytes();
  c.droppedSpectra = dropped_;
  c.overLimit = c.bytes > limit_;
  return c;
}

std::uint64_t Spool::NextSeq() const {
  std::lock_guard lock(mutex_);
  return nextSeq_;
}

}  // namespace veridan::publish
