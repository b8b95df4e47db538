// The spectral-identification log; see spectral_id_log.h.
#include "core/applications/library_search/spectral_id_log.h"

#include <fstream>
#include <stdexcept>

namespace veridan::applications::library_search {

// The cut to 18 characters comes before the search for a dot: "steel_sample_batch_07.dat" becomes
// "steel_sample_batch", with no dot left to find, while "a.b.txt" becomes "a". A name starting
// with a dot gives an empty string.
std::string BaseFromFileName(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  name = name.substr(0, 18);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

void AppendLog(const std::filesystem::path& log, const std::string& text, const LogRecord& record,
               const std::string& newFileFirstLine) {
  AppendLogText(log, text, record, newFileFirstLine);
}

}  // namespace veridan::applications::library_search
