// Feeds arbitrary bytes to the spool's reader as a segment left by an earlier run: the record
// scanner must stay inside the bytes and find each whole record exactly as it was encoded, and
// the spool must open, hand out and retire whatever it found.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/publish/spool.h"
#include "core/publish/spool_format.h"

namespace fs = std::filesystem;
using namespace veridan::publish;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const SegmentScan scan = ScanSegment(bytes);
  std::size_t last = 0;
  for (const auto& r : scan.records) {
    if (r.offset < last || r.offset + r.size > size) std::abort();
    if (EncodeRecord(r.seq, r.kind, r.topic, r.payload) != bytes.substr(r.offset, r.size)) {
      std::abort();
    }
    last = r.offset + r.size;
  }
  if (scan.validEnd > size) std::abort();

  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("fuzz_spool_" + std::to_string(::getpid()));
    return d;
  }();
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ofstream out(dir / "0000000000000001.seg", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  try {
    Spool spool(dir, 1 << 20);
    std::uint64_t after = 0;
    int n = 0;
    while (auto m = spool.Next(after)) {
      after = m->seq;
      spool.Done(m->seq);
      if (++n > 100000) std::abort();
    }
    spool.Append(RecordKind::Result, "t", [](std::uint64_t) { return std::string("x"); });
  } catch (const std::runtime_error&) {
    // A folder the spool refuses is reported, not a crash.
  }
  return 0;
}
