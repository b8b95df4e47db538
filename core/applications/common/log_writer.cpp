// The application log writer.
#include "core/applications/common/log_writer.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace veridan::applications {

namespace {

// Appends text to the application logs and then hands the same text to one process-wide sink. Both
// append paths run Write first and Notify second; Write throws on failure, so the sink never hears
// of text whose write failed. The sink pointer is shared by all threads and is not owned here, so
// the sink must outlive its use.
std::atomic<LogSink*> g_sink{nullptr};

void Write(const std::filesystem::path& file, const std::string& text,
           const std::string& newFileFirstLine) {
  std::error_code ec;
  // Must be settled before the open below, because opening for append creates the file. An empty
  // first line skips the check altogether.
  const bool fresh = !newFileFirstLine.empty() && !std::filesystem::exists(file, ec);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) {
    throw std::runtime_error("Cannot open " + file.string() +
                             " for writing: " + std::strerror(errno));
  }
  if (fresh) out << newFileFirstLine;
  out << text;
  // Small writes sit in the stream's buffer, so a full disk may show only once they are flushed;
  // the check after it depends on this.
  out.flush();
  if (!out) throw std::runtime_error("Cannot write " + file.string());
}

void Notify(const std::filesystem::path& file, const std::string& text, const LogRecord& record) {
  LogSink* sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  // The caller's record is const, so a copy gets the application name derived from the file name.
  if (record.application.empty()) {
    LogRecord named = record;
    named.application = ApplicationOfLog(file);
    sink->OnLogAppended(file, text, named);
  } else {
    sink->OnLogAppended(file, text, record);
  }
}

}  // namespace

void SetLogSink(LogSink* sink) {
  // Pairs with the acquire loads: a thread that sees the new pointer also sees everything done to
  // the sink before it was set.
  g_sink.store(sink, std::memory_order_release);
}

LogSink* CurrentLogSink() {
  return g_sink.load(std::memory_order_acquire);
}

std::string ApplicationOfLog(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "colordata.log") return "colour";
  if (name == "lightdata.log") return "lightcolour";
  if (name == "chemdata.log") return "concentration";
  if (name == "solardata.log" || name == "uvdata.log") return "lightmonitor";
  if (name == "specidata.log") return "spectralid";
  if (name == "cmdata.log") return "analyzer";
  return "log";
}

std::string PadSampleId(const std::string& id) {
  std::string padded = id;
  // "sample1" has 7 characters and gets 3 blanks; an ID of 10 or more is neither padded nor cut.
  if (padded.size() < 10) padded.append(10 - padded.size(), ' ');
  return padded;
}

std::string LogLine(const std::string& dateTime, const std::string& id, const std::string& rest) {
  return dateTime + " [" + PadSampleId(id) + "]" + rest;
}

void AppendLogLine(const std::filesystem::path& file, const std::string& line) {
  AppendLogLine(file, line, LogRecord{});
}

void AppendLogLine(const std::filesystem::path& file, const std::string& line,
                   const LogRecord& record) {
  // CR LF like the logs the program always wrote; the viewer reads either line end.
  Write(file, line + "\r\n", {});
  // The sink gets the line without the CR LF that went to the file.
  Notify(file, line, record);
}

void AppendLogText(const std::filesystem::path& file, const std::string& text,
                   const LogRecord& record, const std::string& newFileFirstLine) {
  Write(file, text, newFileFirstLine);
  Notify(file, text, record);
}

}  // namespace veridan::applications
