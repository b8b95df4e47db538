// Feeds arbitrary bytes to the LIBS element database reader (KVSID.db / KVSID.dat and a
// project's companion .db); whatever it accepts must write and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/applications/libs/element_db.h"
#include "core/applications/libs/identify.h"
#include "core/applications/libs/libs_app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridan::applications::libs;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = ParseElementDatabase(text);
  if (!read.Table) return 0;
  if (read.Table->size() < 83 || read.Table->size() > 103) std::abort();
  const std::string written = FormatElementDatabase(*read.Table);
  const auto again = ParseElementDatabase(written);
  if (!again.Table || FormatElementDatabase(*again.Table) != written) std::abort();
  // The tables feed the tolerance report and the matching as they are.
  (void)ToleranceReportText(*read.Table, 0.07);
  MatchList list;
  list.Reset(read.Table->size());
  for (const auto& e : *read.Table) MatchPeak(*read.Table, e.Lines[0], 0.07, 1.0, list);
  return 0;
}
