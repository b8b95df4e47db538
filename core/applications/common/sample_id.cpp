// The sample-ID prompt.
#include "core/applications/common/sample_id.h"

namespace veridan::applications {

// Prompts for a sample ID and learns the next proposal from the answer. The counter moves on
// before the prompt, so a cancelled prompt still uses up a number.
std::optional<std::string> AskSampleId(platform::UserDialogs& dialogs, SampleIdCounter& ids) {
  if (ids.SampleBaseName.empty()) ids.SampleBaseName = "sample";
  ++ids.SampleCounter;
  return AskSampleIdProposing(dialogs, ids, ids.SampleBaseName + std::to_string(ids.SampleCounter));
}

std::optional<std::string> AskSampleIdProposing(platform::UserDialogs& dialogs,
                                                SampleIdCounter& ids, const std::string& proposal) {
  auto answer = dialogs.Input("Save sample data (aaa/aaa.)", "Enter sample ID", proposal);
  if (!answer) return std::nullopt;
  std::string id = *answer;
  const bool hasBase = id.find(ids.SampleBaseName) != std::string::npos;
  if (!hasBase || id.find('.') != std::string::npos) {
    ids.SampleCounter = 1;
    if (!id.empty() && id.back() == '.') id.pop_back();
    const bool hasPoint = id.find('.') != std::string::npos;
    if (!hasPoint && !id.empty() && id.back() >= '0' && id.back() <= '9') {
      // "blue7" sets base "blue" and counter 7, so the next proposal is "blue8". Only the last
      // digit is split off: "blue12" gives base "blue1" and counter 2, which still join to
      // "blue12".
      ids.SampleCounter = id.back() - '0';
      id.pop_back();
    }
    ids.SampleBaseName = id;
    if (!hasPoint) return ids.SampleBaseName + std::to_string(ids.SampleCounter);
    return id;
  }
  return id;
}

}  // namespace veridan::applications
