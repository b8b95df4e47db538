// The spool's record format; see spool_format.h.
#include "core/publish/spool_format.h"

#include <zlib.h>

#include <cstring>

namespace veridan::publish {

namespace {

// Writes and reads the spool's records: magic, body length, body and a CRC-32 of the body, with
// numbers stored low byte first. The body is the sequence number (8 bytes), kind, a zero byte,
// topic length (2 bytes), topic and payload. EncodeRecord and ReadRecord must agree on this layout
// byte for byte. ScanSegment walks a segment with ReadRecord and finds its way again after damage.
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t Get32(const char* p) {
  std::uint32_t v = 0;
  // The cast keeps a byte above 0x7F from being sign-extended over the higher bytes.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
std::uint64_t Get64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The record at `pos` when it is whole and its checksum matches.
bool ReadRecord(std::string_view bytes, std::size_t pos, RecordView& r) {
  const std::size_t left = bytes.size() - pos;
  if (left < kRecordOverhead) return false;
  const char* p = bytes.data() + pos;
  if (Get32(p) != kRecordMagic) return false;
  const std::uint32_t body = Get32(p + 4);
  // The length is checked before it is used to find the checksum. With 40 bytes left the body may
  // be at most 28, as 8 bytes precede it and 4 follow.
  if (body < 12 || body > kMaxBody || body > left - 12) return false;
  const char* b = p + 8;
  if (Get32(b + body) != Crc32(std::string_view(b, body))) return false;
  const auto kind = static_cast<unsigned char>(b[8]);
  // Refuses other values before the cast to RecordKind below.
  if (kind < 1 || kind > 3) return false;
  const std::size_t topicLen = static_cast<unsigned char>(b[10]) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(b[11])) << 8);
  if (topicLen > kMaxTopic || topicLen > body - 12) return false;
  r.seq = Get64(b);
  r.kind = static_cast<RecordKind>(kind);
  r.topic = std::string_view(b + 12, topicLen);
  r.payload = std::string_view(b + 12 + topicLen, body - 12 - topicLen);
  r.offset = pos;
  r.size = 8 + body + 4;
  return true;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
  std::size_t n = bytes.size();
  while (n > 0) {
    // zlib takes the length as a uInt, so longer input goes in pieces of at most 1 GiB, each
    // continuing the checksum so far.
    const uInt chunk = static_cast<uInt>(n > (1u << 30) ? (1u << 30) : n);
    crc = crc32(crc, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

// An empty topic and payload, as in a Done record, give a 12-byte body and 24 bytes in all. Topic
// and body must stay within kMaxTopic and kMaxBody, or ReadRecord refuses the record.
std::string EncodeRecord(std::uint64_t seq, RecordKind kind, std::string_view topic,
                         std::string_view payload) {
  std::string body;
  body.reserve(12 + topic.size() + payload.size());
  Put64(body, seq);
  body += static_cast<char>(kind);
  body += '\0';
  body += static_cast<char>(topic.size() & 0xFF);
  body += static_cast<char>((topic.size() >> 8) & 0xFF);
  body.append(topic);
  body.append(payload);
  std::string out;
  out.reserve(body.size() + 12);
  Put32(out, kRecordMagic);
  Put32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  Put32(out, Crc32(body));
  return out;
}

SegmentScan ScanSegment(std::string_view bytes) {
  SegmentScan scan;
  std::size_t pos = 0;
  // Must be the bytes that Put32 writes for kRecordMagic, or the search after damage finds no
  // record.
  static constexpr char kMagic[4] = {'V', 'M', 'Q', '1'};
  while (pos < bytes.size()) {
    RecordView r;
    if (ReadRecord(bytes, pos, r)) {
      scan.records.push_back(r);
      pos += r.size;
      // Moves only past whole records, so Load can cut the file here without losing one.
      scan.validEnd = pos;
      continue;
    }
    // Damage: go on at the next place a record could start.
    const void* next = nullptr;
    // Starting one byte further on guarantees progress. A match may be chance bytes inside a
    // payload; ReadRecord then refuses it and the search goes on.
    if (pos + 1 < bytes.size()) {
      next = ::memmem(bytes.data() + pos + 1, bytes.size() - pos - 1, kMagic, 4);
    }
    if (!next) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(next) - bytes.data());
    // With a whole record ending at 100 and the next match at 150, this adds 50.
    scan.skippedBytes += at - pos;
    pos = at;
  }
  // What follows the last whole record is a cut tail (or damage), not counted as skipped
  // between records.
  return scan;
}

}  // namespace veridan::publish
