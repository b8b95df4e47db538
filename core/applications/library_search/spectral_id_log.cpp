// Sample-ID prompt and log append; see spectral_id_log.h.
#include "core/applications/library_search/spectral_id_log.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace veridan::applications::library_search {

// Asks for a sample ID and appends text to a log file. AskSampleId raises the counter and proposes
// base plus counter; AskSampleIdAnswer then either returns the answer as typed or takes a new base
// and number from it. The SampleNaming passed in links one prompt to the next, and a cancelled
// prompt leaves its counter raised. The file-name, padding and log helpers do not use that state.
std::optional<std::string> AskSampleIdAnswer(platform::UserDialogs& dialogs, SampleNaming& n,
                                             const std::string& proposal) {
  auto answer = dialogs.Input("Save sample data (aaa/aaa.)", "Enter sample ID", proposal);
  if (!answer) return std::nullopt;
  std::string a = *answer;
  // An answer that contains the base and has no dot leaves the naming alone: with base "sample",
  // typing "sample7" does not set the counter to 7.
  if (a.find(n.SampleBaseName) == std::string::npos || a.find('.') != std::string::npos) {
    n.SampleCounter = 1;
    if (!a.empty() && a.back() == '.') a.pop_back();
    if (a.find('.') == std::string::npos && !a.empty() &&
        std::isdigit(static_cast<unsigned char>(a.back()))) {
      // Only the last digit becomes the counter: "steel12." gives base "steel1" and counter 2, and
      // returns "steel12".
      n.SampleCounter = a.back() - '0';
      a.pop_back();
    }
    n.SampleBaseName = a;
    if (a.find('.') == std::string::npos) return n.SampleBaseName + std::to_string(n.SampleCounter);
    // A dot inside the answer stays, and no number is added to the returned ID.
    return a;
  }
  return a;
}

std::optional<std::string> AskSampleId(platform::UserDialogs& dialogs, SampleNaming& n) {
  if (n.SampleBaseName.empty()) n.SampleBaseName = "sample";
  ++n.SampleCounter;
  return AskSampleIdAnswer(dialogs, n, n.SampleBaseName + std::to_string(n.SampleCounter));
}

std::string BaseFromFileName(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  name = name.substr(0, 18);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

void AppendLog(const std::filesystem::path& log, const std::string& text,
               const std::string& newFileFirstLine) {
  std::error_code ec;
  // Must be asked before the stream opens, because opening for append creates the file.
  const bool fresh = !std::filesystem::exists(log, ec);
  std::ofstream out(log, std::ios::binary | std::ios::app);
  if (!out) throw std::runtime_error("Cannot open " + log.string() + " for appending");
  if (fresh && !newFileFirstLine.empty()) out << newFileFirstLine;
  out << text;
  // Pushes buffered text out so that a failed write shows in the stream state tested next.
  out.flush();
  if (!out) throw std::runtime_error("Cannot write " + log.string());
}

std::string PaddedId(const std::string& id) {
  std::string s = id;
  if (s.size() < 10) s.append(10 - s.size(), ' ');
  return s;
}

}  // namespace veridan::applications::library_search
