// --mqtt of the commands; see mqtt_option.h.
#include "cli/mqtt_option.h"

#include <CLI/CLI.hpp>

namespace veridan::cli {

// The options are bound by reference, so `o` must outlive the parse. Without `spectra` the flag is
// not registered and o.spectra keeps its default of false.
void AddMqttOptions(CLI::App* cmd, MqttOptions& o, bool spectra) {
  cmd->add_option("--mqtt", o.broker,
                  "Publish the results to this MQTT broker (HOST:PORT); default: [MQTT] Broker "
                  "of kv.ini. What cannot be delivered waits in the spool for the next run");
  cmd->add_option("--mqtt-wait", o.waitS,
                  "Seconds to wait at the end for the broker to take everything (default 10)")
      ->check(CLI::Range(0.0, 3600.0));
  cmd->add_option("--sample-id", o.sampleId,
                  "Sample ID of the published results (default: the spectrum file's name)");
  if (spectra) {
    cmd->add_flag("--mqtt-spectra", o.spectra, "Also publish every processed spectrum");
  }
}

// Keeps a reference to `o`, which must therefore outlive this object. A configuration error is
// stored and not thrown, so the command can still compute its results and Finish reports the
// problem.
CliPublishing::CliPublishing(const MqttOptions& o, const std::filesystem::path& installDir)
    : o_(o), service_(installDir) {
  publish::MqttSettings s = publish::LoadMqttSettings(installDir);
  // The command line wins over the stored broker.
  if (!o.broker.empty()) s.broker = o.broker;
  s.spectra = o.spectra ? 1 : 0;  // a command publishes spectra only when asked to
  // A short first retry: a command that runs for seconds should not sit out a long back-off.
  service_.options().firstRetryMs = 250;
  service_.options().maxRetryMs = 2000;
  service_.options().connectTimeoutMs = 5000;
  // Every spectrum of a fast unit: the hand-over may hold a second of them.
  service_.options().handover = 4096;
  error_ = service_.Configure(s);
}

void CliPublishing::Result(applications::LogRecord record, const std::string& text,
                           const std::string& logName, const std::string& defaultSampleId) {
  // Without a publisher a result is dropped here, so callers need not test active() first.
  if (!service_.publisher()) return;
  // The record's own ID comes first, then --sample-id, then the caller's default.
  if (record.sampleId.empty())
    record.sampleId = o_.sampleId.empty() ? defaultSampleId : o_.sampleId;
  service_.publisher()->OnLogAppended(logName, text, record);
}

// A code other than 0 is kept, so 1 stays 1 even when messages wait, while 0 becomes 4.
int CliPublishing::Finish(int code, const std::string& command, std::ostream& log) {
  if (!error_.empty()) {
    log << "veridan-cli " << command << ": mqtt: " << error_ << "\n";
    return code == 0 ? 4 : code;
  }
  if (!service_.Active()) return code;
  // Seconds become milliseconds: the default 10 gives 10000.
  const bool all = service_.Flush(static_cast<int>(o_.waitS * 1000), true);
  // Read before Stop, so the message describes the service as the flush left it.
  const auto status = service_.Status();
  service_.Stop(1000);
  if (all) return code;
  const std::size_t waiting = status.spool.results + status.spool.spectra;
  log << "veridan-cli " << command << ": mqtt: " << status.broker << ": "
      << (status.error.empty() ? "no answer in time" : status.error) << "; " << waiting
      << (waiting == 1 ? " message stays" : " messages stay") << " in the spool for the next run\n";
  return code == 0 ? 4 : code;
}

}  // namespace veridan::cli
