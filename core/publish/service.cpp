// The program's publishing service; see service.h.
#include "core/publish/service.h"

#include <algorithm>

#include "core/files/spectrum_data.h"
#include "core/files/spectrum_file.h"

namespace veridan::publish {

PublishingService::PublishingService(std::filesystem::path installDir)
    : installDir_(std::move(installDir)) {}

PublishingService::~PublishingService() {
  Stop(500);
}

// Replaces the running publisher. The old one must be gone first, since by default both use the
// same spool folder. An empty broker means publishing is off and is not an error; a failed
// construction leaves no publisher, and its text is kept for StatusLine.
std::string PublishingService::Configure(const MqttSettings& s) {
  Stop(1000);
  settings_ = s;
  spectrumCount_ = 0;
  configureError_.clear();
  if (s.broker.empty()) return {};
  PublisherOptions o = options_;
  o.settings = s;
  o.installDir = installDir_;
  try {
    publisher_ = std::make_unique<Publisher>(o);
  } catch (const std::exception& e) {
    configureError_ = e.what();
    return configureError_;
  }
  applications::SetLogSink(publisher_.get());
  // The list was remembered from an earlier SetInstruments, so a publisher created later still
  // names the instruments.
  if (!instruments_.empty()) publisher_->SetInstruments(instruments_);
  return {};
}

// The log sink is detached before the publisher is destroyed, or the next log line would call into
// a dead object. A sink belonging to someone else is left alone.
void PublishingService::Stop(int graceMs) {
  if (!publisher_) return;
  if (applications::CurrentLogSink() == publisher_.get()) applications::SetLogSink(nullptr);
  publisher_->Stop(graceMs);
  publisher_.reset();
}

SpectrumJob MakeSpectrumJob(const state::InstrumentState& st, int channel, const Spectrum& work) {
  SpectrumJob job;
  job.time = std::chrono::system_clock::now();
  job.channel = channel;
  switch (st.MeasurementMode) {
    case state::ModeAbsorbance:
      job.mode = "absorbance";
      job.unit = "absorbance";
      break;
    case state::ModeTransmission:
      job.mode = "transmission";
      job.unit = "percent";
      break;
    case state::ModeReference:
      job.mode = "reference";
      job.unit = "counts";
      break;
    case state::ModeRadiometric: {
      job.mode = "radiometric";
      const char* unit = files::UnitCodeName(files::RadUnitCode(st));
      // A radiometric unit without a name falls back to W/m2/nm.
      job.unit = *unit ? unit : "W/m2/nm";
      break;
    }
    default:
      job.mode = "scope";
      job.unit = "counts";
  }
  job.integrationMs = st.IntegrationMs;
  job.average = st.ScansToAverage;
  // Clamped only for the table lookups; job.channel keeps the number passed in. The axis is left
  // empty, so SpectrumJson writes the coefficients.
  const int c = std::clamp(channel, 0, kMaxChannels);
  const auto& k = st.Wavelength.Coefficients[c];
  job.coefficients = {k.C3, k.C1, k.C2, k.C4};
  job.unitName = st.Wavelength.UnitName[c];
  job.serial = st.Wavelength.UnitSerial[c];
  job.values.assign(work.begin(), work.end());
  return job;
}

void PublishingService::OnProcessedSpectrum(state::Context& ctx, int channel,
                                            const Spectrum& work) {
  if (!publisher_ || settings_.spectra <= 0) return;
  // With spectra = 10 the 1st, 11th and 21st spectrum are offered. Configure resets the counter,
  // so new settings publish the next spectrum at once. A spectrum refused by a full hand-over
  // still counts as its turn.
  if (spectrumCount_++ % settings_.spectra != 0) return;
  publisher_->OfferSpectrum(MakeSpectrumJob(ctx.state, channel, work));
}

// Channel 1 is listed even when ChannelCount is 0. The list is kept without a publisher too, so
// that Configure can pass it on.
void PublishingService::SetInstruments(const state::InstrumentState& st) {
  instruments_.clear();
  for (int ch = 1; ch <= std::clamp(st.ChannelCount, 1, kMaxChannels); ++ch) {
    instruments_.push_back({ch, st.Wavelength.UnitName[ch], st.Wavelength.UnitSerial[ch]});
  }
  if (publisher_) publisher_->SetInstruments(instruments_);
}

// A configuration error comes first, because no publisher exists then to report it.
std::string PublishingService::StatusLine() const {
  if (!configureError_.empty()) return "MQTT: off: " + configureError_;
  return publisher_ ? publisher_->StatusLine() : std::string();
}

PublisherStatus PublishingService::Status() const {
  if (!publisher_) {
    PublisherStatus s;
    s.state = LinkState::Stopped;
    return s;
  }
  return publisher_->Status();
}

// Without a publisher there is nothing to wait for, which counts as success.
bool PublishingService::Flush(int timeoutMs, bool stopAtFailure) {
  return publisher_ ? publisher_->Flush(timeoutMs, stopAtFailure) : true;
}

}  // namespace veridan::publish

namespace veridan::publish {

// An empty password field means "unchanged" when keepPassword is set and "no password" otherwise.
// Checking comes before saving, so rejected settings do not reach the disk, and a failed save
// leaves the running publisher as it was. An error from Configure comes after the save, so those
// settings remain stored.
std::string ApplySettingsClick(PublishingService& service, const std::filesystem::path& installDir,
                               MqttSettings edited, bool keepPassword) {
  if (keepPassword && edited.password.empty()) {
    edited.password = LoadMqttSettings(installDir).password;
  }
  if (const std::string e = CheckSettings(edited); !e.empty()) return e;
  try {
    SaveMqttSettings(installDir, edited);
  } catch (const std::exception& e) {
    return e.what();
  }
  return service.Configure(edited);
}

std::string ConnectionStateText(const PublishingService& service) {
  if (!service.Active()) return "Off";
  // One snapshot feeds the whole text, so state and counts come from the same call. Unlike
  // StatusLine this text is not empty when all is well, and it lists waiting messages in each
  // state, connected or not.
  const PublisherStatus s = service.Status();
  const std::size_t waiting = s.spool.results + s.spool.spectra;
  std::string text;
  switch (s.state) {
    case LinkState::Connected:
      text = "Connected to " + s.broker + ", " + std::to_string(s.delivered) + " delivered";
      break;
    case LinkState::Connecting:
      text = "Connecting to " + s.broker;
      break;
    case LinkState::Retrying:
      text = "Not connected to " + s.broker + ": " + s.error + "; retry in " +
             std::to_string((s.retryInMs + 999) / 1000) + " s";
      break;
    case LinkState::Stopped:
      text = "Stopped";
      break;
  }
  if (waiting > 0) {
    text += "; waiting in the spool: " + std::to_string(s.spool.results) + " results, " +
            std::to_string(s.spool.spectra) + " spectra";
  }
  return text;
}

}  // namespace veridan::publish
