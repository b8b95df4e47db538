// The bounded on-disk spool of messages waiting for the broker: a folder of segment files of
// whole records (spool_format.h), appended only. A record stays until it is marked done
// (delivered, or dropped to make room); a segment whose records are all done is deleted, and a
// full spool drops its oldest spectra, never a result. Reopening after a crash finds every
// record that was whole, in order. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/publish/spool_format.h"

namespace veridan::publish {

struct SpoolMessage {
  std::uint64_t seq = 0;
  RecordKind kind = RecordKind::Result;
  std::string topic, payload;
};

struct SpoolCounts {
  std::size_t results = 0, spectra = 0;  // waiting
  std::uint64_t bytes = 0;               // on disk
  std::uint64_t droppedSpectra = 0;      // since the spool was opened
  bool overLimit = false;                // results alone fill it
};

class Spool {
 public:
  // Opens (creating) the folder and reads what an earlier run left. `limitBytes` bounds the
  // folder's size. Throws std::runtime_error when the folder cannot be used.
  Spool(std::filesystem::path folder, std::uint64_t limitBytes);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Appends a record with the next sequence number, which `payload` receives to put into the
  // message; returns that number. A spectrum that does not fit even after dropping every older
  // spectrum is dropped itself (returns nullopt). Throws std::runtime_error on a write error.
  std::optional<std::uint64_t> Append(RecordKind kind, const std::string& topic,
                                      const std::function<std::string(std::uint64_t)>& payload);
  // The first waiting message with a sequence number above `after`.
  std::optional<SpoolMessage> Next(std::uint64_t after);
  // Marks a message delivered.
  void Done(std::uint64_t seq);
  // Puts appended records on the disk (fdatasync), so a power loss keeps them too.
  void Sync();

  SpoolCounts Counts() const;
  std::uint64_t NextSeq() const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct Segment {
    int fd = -1;
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::size_t waiting = 0;
    std::uint64_t waitingBytes = 0;
    bool dirty = false;
  };
  struct Entry {
    std::uint64_t segment;  // first sequence number of its segment (its key)
    RecordKind kind;
    std::uint64_t offset, size;
  };

  void Load();
  Segment& Current();
  void StartSegment(std::uint64_t firstSeq);
  void WriteTo(Segment& s, const std::string& bytes);
  void MarkDone(std::uint64_t seq, bool dropped);
  void RemoveIfDone(std::uint64_t key);
  void Compact(std::uint64_t key);
  void MakeRoom(std::uint64_t needed, bool isSpectrum);
  std::uint64_t TotalBytes() const;

  std::filesystem::path folder_;
  std::uint64_t limit_;
  std::uint64_t segmentMax_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Segment> segments_;
  std::map<std::uint64_t, Entry> waiting_;
  std::size_t waitingResults_ = 0;
  std::uint64_t nextSeq_ = 1;
  std::uint64_t dropped_ = 0;
  int lockFd_ = -1;
};

}  // namespace veridan::publish
