// The application logs: one line per saved sample, appended to a text file in the data folder.
#pragma once

#include <filesystem>
#include <string>

namespace veridan::applications {

// The sample ID padded with blanks to at least 10 characters.
std::string PadSampleId(const std::string& id);

// dateTime + " [" + padded ID + "]" + rest: the one shape of every log line.
std::string LogLine(const std::string& dateTime, const std::string& id, const std::string& rest);

// Appends `line` and a line end to `file`, creating it when absent. Earlier lines are never
// rewritten. Throws std::runtime_error naming the file when it cannot be written.
void AppendLogLine(const std::filesystem::path& file, const std::string& line);

}  // namespace veridan::applications
