// Episodic capture files: one binary file per channel, a sequence of fixed-size records of
// 2051 little-endian single floats. The first record carries the capture's header in its
// first ten values; every later record carries its elapsed time in value 0.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state/instrument_state.h"

namespace veridan::episodic {

inline constexpr int kRecordValues = kSpectrumLength;                       // 2051
inline constexpr std::size_t kRecordBytes = kRecordValues * sizeof(float);  // 8204
inline constexpr int kLoopForever = 100000000;

using Record = std::array<float, kRecordValues>;

// Header of the first record (values 0..9).
struct EpisodeHeader {
  int episodeCount = 0;  // in a FIFO burst the requested count minus one
  float yMaximum = 0;    // value 2: 0 when written; the viewer's stored maximum
  int mode = 1;
  int delayMs = 0;
  float startDays = 0;  // days since 30 Dec 1899, local time
  state::WavelengthCoefficients coefficients{};
};

// Writes the header into values 0..9 of `record` (value 0, the first episode's time, is 0).
void FillHeader(Record& record, const EpisodeHeader& header);
EpisodeHeader ParseHeader(const Record& record);

// The chosen name less a trailing channel digit 1..9 ("run.EP3" -> "run.EP").
std::string EpisodeBaseName(const std::string& chosen);
// `base` + channel number.
std::filesystem::path EpisodeFileName(const std::string& base, int channel);

// Local date-time as days since 30 Dec 1899 (the fraction is the time of day).
double DaysSince1899(std::chrono::system_clock::time_point t);

// Appends whole records to one channel's file, each handed to the system as it is written, so
// a crash or a kill leaves every record already written readable. A capture onto the name of
// an earlier one is written beside it as NAME.partial and takes the name when it is closed: a
// capture that fails (a full disk) is abandoned and the earlier one stays as it was.
class EpisodeWriter {
 public:
  EpisodeWriter() = default;
  EpisodeWriter(const EpisodeWriter&) = delete;
  EpisodeWriter& operator=(const EpisodeWriter&) = delete;
  ~EpisodeWriter() { Close(); }
  // Opens a new capture under `path` (or NAME.partial when `path` exists); false with Error()
  // when it cannot be created.
  bool Create(const std::filesystem::path& path);
  // False on any I/O error or short write; the part of a record already written is taken back,
  // so the file ends after the last whole record. Error() names the file and the cause.
  bool Append(const Record& record);
  // Ends the capture: a NAME.partial replaces the earlier capture.
  void Close();
  // Ends a capture that failed or was called off: a NAME.partial is removed (the earlier
  // capture stays); a new file keeps its whole records, or is removed when it holds none.
  void Abandon();
  bool IsOpen() const { return fd_ >= 0; }
  const std::filesystem::path& Path() const { return path_; }
  // Where the records go now (Path() or its NAME.partial).
  const std::filesystem::path& WritingPath() const { return writing_; }
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_, writing_;
  std::int64_t records_ = 0;
  std::string error_;
  std::vector<unsigned char> bytes_;
};

// Sequential reader of whole records; a trailing partial record (a capture cut short by a
// crash) is not a record.
class EpisodeReader {
 public:
  EpisodeReader() = default;
  EpisodeReader(const EpisodeReader&) = delete;
  EpisodeReader& operator=(const EpisodeReader&) = delete;
  ~EpisodeReader() { Close(); }
  bool Open(const std::filesystem::path& path);
  // Reads the next whole record; false at the end or on an I/O error.
  bool Next(Record& record);
  void Rewind();
  void Close();
  // Whole records in the file.
  std::int64_t RecordCount() const { return records_; }

 private:
  std::FILE* file_ = nullptr;
  std::int64_t records_ = 0;
  std::int64_t position_ = 0;
  std::vector<unsigned char> bytes_;
};

// Decodes records from a memory buffer (also the fuzzing entry): whole records only.
std::vector<Record> DecodeRecords(const unsigned char* data, std::size_t size);

// A whole capture file in memory: the header, per-episode elapsed times and spectra.
struct EpisodeSeries {
  EpisodeHeader header;
  std::vector<float> elapsedMs;  // one per record (record 0: 0)
  std::vector<Record> records;   // header values left as stored in record 0
};
// Reads every whole record; throws std::runtime_error when the file cannot be read or holds
// no whole record.
EpisodeSeries ReadEpisodeFile(const std::filesystem::path& path);

}  // namespace veridan::episodic
