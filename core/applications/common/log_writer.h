// The application logs: one line per saved sample, appended to a text file in the data folder.
// Every append also goes to the process's log sink (the broker publisher) when one is set, so
// a result reaches the plant the moment it reaches its log.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace veridan::applications {

// One number of a result with its unit ("" when it has none).
struct LogQuantity {
  std::string name;
  double value = 0;
  std::string unit;
};

// What a log line says, as fields: which application wrote it, the sample, the channel and the
// values with their units, and named texts (illuminant, method, class, elements, ...).
struct LogRecord {
  std::string application;  // "colour", "lightcolour", "concentration", ...
  std::string sampleId;
  int channel = 0;  // 0 when the result belongs to no channel
  std::vector<LogQuantity> values;
  std::vector<std::pair<std::string, std::string>> texts;
};

// Receives every log append after it reached its file. Called on the thread that wrote the log.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void OnLogAppended(const std::filesystem::path& file, const std::string& text,
                             const LogRecord& record) = 0;
};

// The process's sink; null (the default) when nothing is published.
void SetLogSink(LogSink* sink);
LogSink* CurrentLogSink();

// The application a log file belongs to, by its name ("ColorData.log" -> "colour"); "log" for
// a file of no application.
std::string ApplicationOfLog(const std::filesystem::path& file);

// The sample ID padded with blanks to at least 10 characters.
std::string PadSampleId(const std::string& id);

// dateTime + " [" + padded ID + "]" + rest: the one shape of every log line.
std::string LogLine(const std::string& dateTime, const std::string& id, const std::string& rest);

// Appends `line` and a line end to `file`, creating it when absent. Earlier lines are never
// rewritten. Throws std::runtime_error naming the file when it cannot be written.
void AppendLogLine(const std::filesystem::path& file, const std::string& line);
void AppendLogLine(const std::filesystem::path& file, const std::string& line,
                   const LogRecord& record);

// Appends `text` as it stands (a record of several lines with its own line ends); a new file
// starts with `newFileFirstLine`. Same guarantees and sink as AppendLogLine.
void AppendLogText(const std::filesystem::path& file, const std::string& text,
                   const LogRecord& record, const std::string& newFileFirstLine = {});

}  // namespace veridan::applications
