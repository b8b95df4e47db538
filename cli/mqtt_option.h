// --mqtt for every command that produces results: publish them (and, for acquire, spectra)
// to a broker through the program's spool, as the windows do.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "core/applications/common/log_writer.h"
#include "core/publish/service.h"

namespace CLI {
class App;
}

namespace veridan::cli {

struct MqttOptions {
  std::string broker;    // HOST:PORT; empty: [MQTT] Broker of kv.ini, if set
  std::string sampleId;  // empty: the spectrum file's name
  bool spectra = false;  // acquire: publish every processed spectrum
  double waitS = 10;     // how long to wait for the broker at the end of the run
};

// Adds --mqtt, --mqtt-wait and --sample-id (and --mqtt-spectra with `spectra`).
void AddMqttOptions(CLI::App* cmd, MqttOptions& o, bool spectra = false);

// One run's publishing: started when --mqtt is given or kv.ini names a broker; what the run
// could not deliver stays in the install folder's spool and goes first next time.
class CliPublishing {
 public:
  CliPublishing(const MqttOptions& o, const std::filesystem::path& installDir);
  // Empty when publishing could start or is off; else why not.
  const std::string& error() const { return error_; }
  bool active() const { return service_.Active(); }
  publish::PublishingService& service() { return service_; }

  // A result as the window's log would have it: `text` is the log line's text.
  void Result(applications::LogRecord record, const std::string& text, const std::string& logName,
              const std::string& defaultSampleId);
  // Waits for the broker to take everything (at most --mqtt-wait). `code` unchanged when all
  // went, else one line on `log` and exit code 4 (the results are safe in the spool).
  int Finish(int code, const std::string& command, std::ostream& log);

 private:
  const MqttOptions& o_;
  publish::PublishingService service_;
  std::string error_;
};

}  // namespace veridan::cli
