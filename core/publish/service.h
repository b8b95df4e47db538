// The publisher as the program uses it: started from [MQTT] (or a broker given on the command
// line), installed as the log sink so every application's log lines are published, and the
// scan cycle's spectrum listener (every Nth processed spectrum). One object for the run; the
// settings dialog reconfigures it. GUI and command line use the same.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/acquisition/ports.h"
#include "core/publish/publisher.h"

namespace veridan::publish {

class PublishingService : public acquisition::SpectrumListener {
 public:
  explicit PublishingService(std::filesystem::path installDir);
  ~PublishingService() override;

  // Stops any running publisher and starts one for `s` (none when its broker is empty).
  // Returns what is wrong when it cannot start; publishing is off then.
  std::string Configure(const MqttSettings& s);
  bool Active() const { return publisher_ != nullptr; }
  const MqttSettings& settings() const { return settings_; }

  void OnProcessedSpectrum(state::Context& ctx, int channel, const Spectrum& work) override;
  // Names the connected spectrometers in the retained status.
  void SetInstruments(const state::InstrumentState& st);

  std::string StatusLine() const;
  PublisherStatus Status() const;
  // See Publisher::Flush; true when nothing is active.
  bool Flush(int timeoutMs, bool stopAtFailure);
  void Stop(int graceMs = 1000);
  Publisher* publisher() { return publisher_.get(); }

  // Options for tests and the benchmark (retry times, hand-over size).
  PublisherOptions& options() { return options_; }

 private:
  std::filesystem::path installDir_;
  MqttSettings settings_;
  PublisherOptions options_;
  std::unique_ptr<Publisher> publisher_;
  std::string configureError_;
  std::vector<InstrumentInfo> instruments_;  // why the settings could not start publishing
  long long spectrumCount_ = 0;
};

// The settings dialog's OK: checks the settings, writes [MQTT] of kv.ini and restarts
// publishing with them. An empty password with `keepPassword` keeps the stored one. Returns
// what is wrong ("" when applied); nothing is saved then.
std::string ApplySettingsClick(PublishingService& service, const std::filesystem::path& installDir,
                               MqttSettings edited, bool keepPassword);

// The dialog's connection state: "Off", "Connecting to ...", "Connected to ...", or why not.
std::string ConnectionStateText(const PublishingService& service);

// The JSON fields of the spectrum the scan cycle just processed on `channel`.
SpectrumJob MakeSpectrumJob(const state::InstrumentState& st, int channel, const Spectrum& work);

}  // namespace veridan::publish
