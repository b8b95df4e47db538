// The spool's record format: whole little-endian records, each with its own checksum, so a
// file cut short or overwritten in the middle (a crash, kill -9, a full disk) loses only the
// records it cut and the rest stays readable.
//
//   u32 magic "VMQ1"   u32 body length n   body (n bytes)   u32 CRC-32 of the body
//   body: u64 sequence number, u8 kind, u8 0, u16 topic length t, topic (t bytes), payload
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veridan::publish {

enum class RecordKind : std::uint8_t {
  Result = 1,    // an application's log line: never dropped
  Spectrum = 2,  // a processed spectrum: the first to go when the spool is full
  Done = 3,      // the record with this sequence number was delivered or dropped
};

inline constexpr std::uint32_t kRecordMagic = 0x31514D56;  // "VMQ1"
inline constexpr std::size_t kRecordOverhead = 4 + 4 + 8 + 1 + 1 + 2 + 4;
inline constexpr std::size_t kMaxTopic = 1024;
inline constexpr std::size_t kMaxBody = 64u << 20;

struct RecordView {
  std::uint64_t seq = 0;
  RecordKind kind = RecordKind::Result;
  std::string_view topic, payload;
  std::size_t offset = 0, size = 0;  // where the whole record lies in the scanned bytes
};

// The bytes of one record.
std::string EncodeRecord(std::uint64_t seq, RecordKind kind, std::string_view topic,
                         std::string_view payload);

struct SegmentScan {
  std::vector<RecordView> records;
  std::size_t validEnd = 0;      // just after the last whole record
  std::size_t skippedBytes = 0;  // damaged bytes between whole records
};

// Every whole record of a segment's bytes, in order. A damaged or cut record is skipped by
// searching for the next magic that starts a whole record; nothing beyond `bytes` is read or
// allocated, whatever a length field claims.
SegmentScan ScanSegment(std::string_view bytes);

std::uint32_t Crc32(std::string_view bytes);

}  // namespace veridan::publish
