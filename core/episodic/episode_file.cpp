/*
 * Stores episodes as a plain sequence of equal-sized records of 32-bit floats, least significant
 * byte first, and reads them back. The first record carries header values in its leading slots;
 * later ones carry their elapsed time in slot 0. EpisodeWriter goes from Create through Append to
 * either Close, which keeps the result, or Abandon, which gives it up. ReadEpisodeFile uses
 * EpisodeReader to load a whole file and splits off header and times.
 */
#include "core/episodic/episode_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace veridan::episodic {
namespace {

// Shifting the bits out fixes the byte order whatever the host's: 1.0 (0x3F800000) is written as
// 00 00 80 3F.
void EncodeRecord(const Record& record, unsigned char* out) {
  for (int i = 0; i < kRecordValues; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(record[static_cast<std::size_t>(i)]);
    unsigned char* p = out + static_cast<std::size_t>(i) * 4;
    p[0] = static_cast<unsigned char>(bits);
    p[1] = static_cast<unsigned char>(bits >> 8);
    p[2] = static_cast<unsigned char>(bits >> 16);
    p[3] = static_cast<unsigned char>(bits >> 24);
  }
}

void DecodeRecord(const unsigned char* in, Record& record) {
  for (int i = 0; i < kRecordValues; ++i) {
    const unsigned char* p = in + static_cast<std::size_t>(i) * 4;
    // The bytes are widened before shifting, since a byte of 128 or more shifted by 24 would
    // overflow a signed int.
    const std::uint32_t bits =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    record[static_cast<std::size_t>(i)] = std::bit_cast<float>(bits);
  }
}

// Turns damaged header values into usable ints: NaN and infinities give 0, and large values stop
// at the int limits, as casting them would be undefined. Halves go to the even neighbour in the
// default rounding mode, so 2.5 gives 2.
int RoundToInt(float v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::nearbyint(static_cast<double>(v));
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}

}  // namespace

// Overwrites slots 0 to 9 and leaves the rest of the spectrum. Integers above 16777216 may be
// rounded when stored as float.
void FillHeader(Record& r, const EpisodeHeader& h) {
  r[0] = 0;
  r[1] = static_cast<float>(h.episodeCount);
  r[2] = h.yMaximum;
  r[3] = static_cast<float>(h.mode);
  r[4] = static_cast<float>(h.delayMs);
  r[5] = h.startDays;
  r[6] = static_cast<float>(h.coefficients.C1);
  r[7] = static_cast<float>(h.coefficients.C2);
  r[8] = static_cast<float>(h.coefficients.C3);
  r[9] = static_cast<float>(h.coefficients.C4);
}

EpisodeHeader ParseHeader(const Record& r) {
  EpisodeHeader h;
  h.episodeCount = RoundToInt(r[1]);
  h.yMaximum = r[2];
  h.mode = RoundToInt(r[3]);
  h.delayMs = RoundToInt(r[4]);
  h.startDays = r[5];
  h.coefficients = {r[6], r[7], r[8], r[9]};
  return h;
}

// Drops one digit from 1 to 9 at most: "a.EP3" gives "a.EP", "a.EP12" gives "a.EP1", and a final 0
// stays.
std::string EpisodeBaseName(const std::string& chosen) {
  if (!chosen.empty() && chosen.back() >= '1' && chosen.back() <= '9')
    return chosen.substr(0, chosen.size() - 1);
  return chosen;
}

std::filesystem::path EpisodeFileName(const std::string& base, int channel) {
  return base + std::to_string(channel);
}

double DaysSince1899(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  // For 12:00 UTC on 1 January 1970 in a zone one hour ahead, 43200 + 3600 seconds give
  // 25569.5417, which is 13:00.
  localtime_r(&secs, &local);
  // Local time as if it were UTC, so the day fraction is the local time of day.
  const double localSeconds = static_cast<double>(secs) + static_cast<double>(local.tm_gmtoff) +
                              static_cast<double>(ms % 1000) / 1000.0;
  return 25569.0 + localSeconds / 86400.0;  // 25569: days from 1899-12-30 to 1970-01-01
}

bool EpisodeWriter::Create(const std::filesystem::path& path) {
  // A file still open is finished under its old name before the paths change.
  Close();
  path_ = path;
  records_ = 0;
  error_.clear();
  std::error_code ec;
  // An earlier capture under this name is replaced only by a capture that ends well.
  writing_ =
      std::filesystem::exists(path, ec) ? std::filesystem::path(path.string() + ".partial") : path;
  fd_ = ::open(writing_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = writing_.string() + ": " + std::strerror(errno);
    return false;
  }
  bytes_.resize(kRecordBytes);
  return true;
}

bool EpisodeWriter::Append(const Record& record) {
  // Fails without a new error text when no file is open.
  if (fd_ < 0) return false;
  EncodeRecord(record, bytes_.data());
  // One write per record hands it to the system; a crash of this program loses nothing.
  std::size_t done = 0;
  while (done < kRecordBytes) {
    const ssize_t n = ::write(fd_, bytes_.data() + done, kRecordBytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is reported as a full disk.
      if (n == 0) errno = ENOSPC;
      error_ = writing_.string() + ": " + std::strerror(errno);
      // A record cut short is no record: the file ends after the last whole one.
      if (::ftruncate(fd_, static_cast<off_t>(records_) * static_cast<off_t>(kRecordBytes)) == 0)
        ::lseek(fd_, 0, SEEK_END);
      return false;
    }
    // A short write is continued from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  // Counts whole records only; the truncation above and Abandon rely on it.
  ++records_;
  return true;
}

void EpisodeWriter::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // The rename replaces the earlier capture in one step; if it fails, both files remain.
  if (writing_ != path_ && std::rename(writing_.c_str(), path_.c_str()) != 0)
    error_ = path_.string() + ": " + std::strerror(errno) + " (the capture is kept as " +
             writing_.string() + ")";
}

void EpisodeWriter::Abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // Removes a partial replacement or an empty new file, but keeps a new file with whole records.
  if (writing_ != path_ || records_ == 0) ::unlink(writing_.c_str());
}

bool EpisodeReader::Open(const std::filesystem::path& path) {
  Close();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return false;
  // Integer division leaves out a cut-off tail: two and a half records count as 2.
  records_ = static_cast<std::int64_t>(size / kRecordBytes);
  position_ = 0;
  bytes_.resize(kRecordBytes);
  return true;
}

bool EpisodeReader::Next(Record& record) {
  if (!file_ || position_ >= records_) return false;
  // A short read ends the sequence without advancing the position.
  if (std::fread(bytes_.data(), 1, kRecordBytes, file_) != kRecordBytes) return false;
  DecodeRecord(bytes_.data(), record);
  ++position_;
  return true;
}

void EpisodeReader::Rewind() {
  if (!file_) return;
  std::rewind(file_);
  position_ = 0;
}

void EpisodeReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  records_ = position_ = 0;
}

std::vector<Record> DecodeRecords(const unsigned char* data, std::size_t size) {
  std::vector<Record> out(size / kRecordBytes);
  for (std::size_t i = 0; i < out.size(); ++i) DecodeRecord(data + i * kRecordBytes, out[i]);
  return out;
}

EpisodeSeries ReadEpisodeFile(const std::filesystem::path& path) {
  EpisodeReader reader;
  if (!reader.Open(path)) throw std::runtime_error("cannot read " + path.string());
  EpisodeSeries s;
  s.records.resize(static_cast<std::size_t>(reader.RecordCount()));
  std::size_t n = 0;
  while (n < s.records.size() && reader.Next(s.records[n])) ++n;
  // Drops the slots left unfilled if reading stopped before the expected count.
  s.records.resize(n);
  if (n == 0) throw std::runtime_error(path.string() + " holds no whole episode record");
  s.header = ParseHeader(s.records[0]);
  s.elapsedMs.reserve(n);
  for (const auto& r : s.records) s.elapsedMs.push_back(r[0]);
  // The first record is the time origin whatever its slot 0 holds; the check above ensures that it
  // exists.
  s.elapsedMs[0] = 0;
  return s;
}

}  // namespace veridan::episodic
