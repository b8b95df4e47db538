// The acquisition thread of the server and the units' shared state.
#include "core/server/unit_service.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

#include "core/instrument/eeprom.h"
#include "core/instrument/wavelength.h"

namespace veridan::server {

using platform::kScanReady;
using platform::kScanTimeout;

// Opens the device library, then runs the thread that polls it and keeps the spectra for the
// server. Open fills units_ and the lanes before Start creates that thread; from then on the mutex
// guards the latest spectra and the settings, while units_ is only read. Apply just records a
// change and raises a flag, and the acquisition thread sends it to the device in ApplyPending
// before its next poll. Stop joins the thread before it touches the device itself.
UnitService::UnitService(platform::DeviceApi& device, Log log)
    : device_(device), log_(std::move(log)) {}

UnitService::~UnitService() {
  Stop();
}

std::int64_t UnitService::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

std::string Digits(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 32 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string UnitService::Open(const Options& options, const state::InstrumentState& st) {
  for (const auto& id : options.ids)
    if (!AllDigits(id)) return "a device id must be 1 to 32 digits: \"" + id + "\"";
  try {
    device_.Init();
  } catch (const std::exception& e) {
    // Set even though Init threw, so Stop still calls Continuous(false) and Close.
    open_ = true;
    return std::string("the device library did not open: ") + e.what();
  }
  open_ = true;
  const int count = std::min(device_.DevCount(), kMaxChannels);
  if (count < 1)
    return "no spectrometer found (the interface is kv.ini's SpectroBus: 0/1 port digitizer, 2 "
           "USB, "
           "3 FERN-Line)";

  // The 100 only fills the integration time, which is set per channel below. Timing counts from 1
  // in the protocol and from 0 at the device, hence +1 here and -1 at XtRate.
  const UnitSettings shared =
      ClampSettings({100, st.XTimingLevel + 1, st.BoxcarLevel, st.ScansToAverage});
  xTiming_ = shared.xTiming;
  xSmooth_ = shared.xSmooth;
  scansToAvg_ = shared.scansToAvg;
  tempComp_ = st.TempCompensation;
  device_.XtRate(xTiming_ - 1);
  device_.Update(scansToAvg_, xSmooth_, tempComp_);

  std::vector<std::string> serialIds;
  for (int n = 1; n <= count; ++n) {
    Lane& lane = lanes_[n - 1];
    const int ms = st.ChannelIntegrationMs[n] > 0 ? st.ChannelIntegrationMs[n] : 100;
    lane.intTimeMs = ClampSettings({ms, 1, 0, 1}).intTimeMs;
    device_.RateOn(n, lane.intTimeMs);
    // The first spectrum also makes the unit the library's current one for the EEPROM.
    const auto budget = std::chrono::milliseconds(
        std::max<long long>(options.firstScanBudgetMs, 3LL * lane.intTimeMs * scansToAvg_ + 1000));
    // At 1000 ms with 10 averages the budget is 3 * 1000 * 10 + 1000 = 31000 ms; short exposures
    // get firstScanBudgetMs. A time-out from Scan is simply tried again until then.
    const auto end = std::chrono::steady_clock::now() + budget;
    bool first = false;
    while (!first && std::chrono::steady_clock::now() < end) {
      const float* s = nullptr;
      const int rc = device_.Scan(n, &s);
      if (rc == kScanReady && s) {
        std::copy(s, s + kServedValues, lane.latest.values.begin());
        lane.latest.frame = 1;
        lane.latest.timestampMs = NowMs();
        lane.generation = 1;
        first = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (!first)
      log_("unit on channel " + std::to_string(n) + " gave no first spectrum within " +
           std::to_string(budget.count()) + " ms; it is served and answers 503 until one comes");
    const auto identity = instrument::ReadUnitIdentity(
        device_, instrument::ProgramToUnitScale(st.Wavelength.Coefficients[n]));
    ServedUnit u;
    u.channel = n;
    u.coeffs = {identity.unitScale.C1, identity.unitScale.C2, identity.unitScale.C3,
                identity.unitScale.C4};
    u.fromUnit = identity.programmed;
    units_.push_back(u);
    serialIds.push_back(Digits(identity.serial));
  }
  // Units are named by their serial numbers; when one has none, or two share one, every unit
  // is named by its channel instead, so the names stay unique and stable.
  std::set<std::string> seen(serialIds.begin(), serialIds.end());
  // Serials such as A12 and B12 both reduce to 12, which makes the set smaller than the list and
  // switches the units to channel names.
  const bool bySerial = seen.size() == serialIds.size() && !seen.contains("");
  for (std::size_t i = 0; i < units_.size(); ++i)
    units_[i].id = i < options.ids.size() ? options.ids[i]
                   : bySerial             ? serialIds[i]
                                          : std::to_string(units_[i].channel);
  // Ids from the options replace by position and can clash with generated ones: option id 2 for
  // channel 1 meets channel 2 named 2. Find would then reach only the first, so Open fails
  // instead.
  std::set<std::string> ids;
  for (const auto& u : units_)
    if (!ids.insert(u.id).second) return "two units would be served as " + u.id;
  device_.Continuous(true);
  return "";
}

void UnitService::Start() {
  if (running_ || units_.empty()) return;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

// May be called again, as the destructor does after an explicit Stop: the joinable test and open_
// turn the second call into nothing. The join waits for the loop pass in progress.
void UnitService::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (open_) {
    device_.Continuous(false);
    device_.Close();
    open_ = false;
  }
}

int UnitService::Find(std::string_view id) const {
  for (std::size_t i = 0; i < units_.size(); ++i)
    if (units_[i].id == id) return static_cast<int>(i);
  return -1;
}

UnitSettings UnitService::Settings(int unit) const {
  std::lock_guard lock(m_);
  return {lanes_[unit].intTimeMs, xTiming_, xSmooth_, scansToAvg_};
}

// Unchanged values raise no flag, so repeating a PUT causes no device calls. A new timing, boxcar
// or averaging set through one unit shows in every unit's Settings at once.
void UnitService::Apply(int unit, const UnitSettings& s) {
  std::lock_guard lock(m_);
  Lane& lane = lanes_[unit];
  if (lane.intTimeMs != s.intTimeMs) {
    lane.intTimeMs = s.intTimeMs;
    lane.rateDirty = true;
  }
  if (xTiming_ != s.xTiming || xSmooth_ != s.xSmooth || scansToAvg_ != s.scansToAvg) {
    xTiming_ = s.xTiming;
    xSmooth_ = s.xSmooth;
    scansToAvg_ = s.scansToAvg;
    sharedDirty_ = true;
  }
}

bool UnitService::Latest(int unit, SpectrumSnapshot& out) const {
  std::lock_guard lock(m_);
  if (lanes_[unit].generation == 0) return false;
  // The whole snapshot is copied under the lock, so values, frame and timestamp belong to one
  // spectrum.
  out = lanes_[unit].latest;
  return true;
}

// Copies the settings and clears the flags under the lock, then calls the device after releasing
// it, so requests do not wait for device calls. A change made meanwhile raises its flag again and
// goes out on the next pass. A rate of 0 means nothing to send, as accepted times are at least 1.
void UnitService::ApplyPending() {
  bool shared = false;
  int xt = 0, sm = 0, avg = 0;
  std::array<int, 8> rates{};
  {
    std::lock_guard lock(m_);
    shared = sharedDirty_;
    sharedDirty_ = false;
    xt = xTiming_;
    sm = xSmooth_;
    avg = scansToAvg_;
    for (std::size_t i = 0; i < units_.size(); ++i) {
      if (lanes_[i].rateDirty || shared) rates[i] = lanes_[i].intTimeMs;
      lanes_[i].rateDirty = false;
    }
  }
  if (shared) {
    // The timing level changes what the unit is told for a given time, so every time is sent
    // again after it.
    device_.XtRate(xt - 1);
    device_.Update(avg, sm, tempComp_);
  }
  for (std::size_t i = 0; i < units_.size(); ++i)
    if (rates[i] > 0) device_.RateOn(units_[i].channel, rates[i]);
}

// Returns true when the channel's turn is over, by a spectrum or a time-out, and false while it is
// still pending. timedOut belongs to the acquisition thread alone, so it needs no lock; it limits
// an outage to one log line.
bool UnitService::Poll(int unit) {
  Lane& lane = lanes_[unit];
  const float* s = nullptr;
  const int rc = device_.Scan(units_[unit].channel, &s);
  if (rc == kScanReady && s) {
    {
      std::lock_guard lock(m_);
      std::copy(s, s + kServedValues, lane.latest.values.begin());
      ++lane.latest.frame;
      lane.latest.timestampMs = NowMs();
      // Raised in the same locked section as the copy, so a reader who sees the new number waits
      // in Latest for the finished spectrum.
      ++lane.generation;
    }
    if (lane.timedOut) log_("unit " + units_[unit].id + ": spectra again");
    lane.timedOut = false;
    return true;
  }
  if (rc >= kScanTimeout) {
    if (!lane.timedOut) log_("unit " + units_[unit].id + ": no spectrum within its time-out");
    lane.timedOut = true;
    return true;  // the next poll starts a new acquisition: the turn is over
  }
  return false;
}

void UnitService::Run() {
  const int n = static_cast<int>(units_.size());
  int turn = 0;
  while (running_) {
    ApplyPending();
    bool progressed = false;
    if (n == 1 || device_.ReadsAhead()) {
      // The |= does not short-circuit, so a ready first channel does not keep the others from
      // being polled.
      for (int i = 0; i < n; ++i) progressed |= Poll(i);
    } else if (Poll(turn)) {
      // Without read-ahead a poll of another channel abandons this one's exposure, so the
      // channels take turns, one spectrum each.
      progressed = true;
      turn = (turn + 1) % n;
    }
    if (!progressed) {
      // A spectrum takes its exposure (times the average) to come: a few polls in that time
      // find it soon enough without keeping a core busy between spectra.
      long long exposureUs = 60'000'000;
      {
        std::lock_guard lock(m_);
        for (int i = 0; i < n; ++i)
          exposureUs = std::min(exposureUs, 1000LL * lanes_[i].intTimeMs * scansToAvg_);
      }
      // The shortest exposure decides: 100 ms with one average sleeps 12.5 ms, 1 ms would give 125
      // us and is raised to 500, and from 160 ms up the sleep stays at 20 ms.
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::clamp(exposureUs / 8, 500LL, 20'000LL)));
    }
  }
}

}  // namespace veridan::server
