// The process-wide simulated world: units, scene, clock, and the driver over them.
#include "simulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace veridan::sim {

namespace {

// One mutex guards all of this. The member functions take no lock themselves, so the caller must
// already hold it, through Locked or a lock_guard. units and rates run in parallel (unit u sits at
// index u - 1 in both) and must be cleared and filled together.
struct World {
  std::mutex mutex;
  bool active = false;
  SceneSettings scene;
  std::vector<std::unique_ptr<SimSpectrometer>> units;  // index = unit number - 1
  std::vector<std::unique_ptr<PixelRates>> rates;
  // Taken over as given by SetEnumerationOrder. A unit left out of it is not enumerated but keeps
  // its place in units.
  std::vector<int> order;  // attached units in enumeration order
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Added to the real elapsed time; AdvanceClock makes simulated time jump by raising it.
  std::chrono::milliseconds offset{0};
  std::map<int, int> handles;  // handle -> unit number
  // Light rates of the port/serial instruments' channels, by unit number, for `ratesSource`.
  std::map<int, std::unique_ptr<PixelRates>> instrumentRates;
  // The source the cached instrumentRates were computed for; RenderSceneFrame drops them when the
  // scene's source differs.
  Source ratesSource = Source::Halogen;
  std::string instrumentFault;
  // Not reset by Activate or Deactivate, so a handle kept from an earlier activation cannot match
  // a newly issued one.
  int nextHandle = 1;
  // Set when SelectAtStartup activated the simulator, until the start-up fault is chosen.
  bool selectedAtStartup = false;
  // A plan has up to two stages: it waits for the unit's frame count, then fires. Only "replug"
  // stays active after firing, to wait for its time to come back.
  struct Scheduled {
    bool active = false;
    std::string mode;
    int unit = 1;
    int afterFrames = 0;
    double replugMs = 0.0;
    bool started = false;
    // In milliseconds on the NowMsLocked clock, so AdvanceClock also shortens the wait for a
    // replug.
    double unpluggedAt = 0.0;
  } plan;

  double NowMsLocked() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start +
                                                     offset)
        .count();
  }
  // Gives nullptr for zero, negative or too large numbers, and for every number after Deactivate,
  // when units is empty.
  SimSpectrometer* Unit(int unit) {
    if (unit < 1 || unit > static_cast<int>(units.size())) return nullptr;
    return units[unit - 1].get();
  }
  void RecomputeRates() {
    for (std::size_t i = 0; i < units.size(); ++i) {
      ComputeSourceRates(units[i]->Optics(), scene.source, *rates[i]);
    }
  }
  // Removes the unit's handles as well as marking it gone, so the next request on an old handle
  // finds no unit.
  void Unplug(int unit) {
    SimSpectrometer* u = Unit(unit);
    if (u == nullptr) return;
    u->plugged = false;
    // Handles of a device that went away stay dead, even when it comes back.
    for (auto it = handles.begin(); it != handles.end();) {
      // erase returns the iterator after the removed entry; stepping on from the erased one would
      // use an invalid iterator.
      it = it->second == unit ? handles.erase(it) : std::next(it);
    }
  }
  // Does nothing for a unit that is still plugged, so PowerOn runs only on a real return. The
  // handles are not restored: the caller has to open the unit again.
  void Replug(int unit) {
    SimSpectrometer* u = Unit(unit);
    if (u == nullptr || u->plugged) return;
    u->plugged = true;
    u->PowerOn();
  }
  // Advances a scheduled fault; every driver call passes here, so it follows the frames a unit
  // delivered and the simulated clock.
  void Tick() {
    if (!plan.active) return;
    SimSpectrometer* u = Unit(plan.unit);
    if (u == nullptr) return;
    if (!plan.started) {
      // The cast needs afterFrames to be non-negative, which ScheduleFault ensures; -1 would turn
      // into a huge count. With afterFrames 3 the plan fires at the first Tick that finds
      // FramesSent() at 3 or more.
      if (u->FramesSent() < static_cast<std::uint64_t>(plan.afterFrames)) return;
      plan.started = true;
      // Modes without a branch here, such as "no-answer" or "garbled", leave the unit unchanged,
      // and the plan simply ends.
      if (plan.mode == "never-ready") u->fault = Fault::NeverReady;
      if (plan.mode == "bulk-fails") u->fault = Fault::BulkFails;
      if (plan.mode == "short-read") u->fault = Fault::ShortRead;
      if (plan.mode == "open-fails") u->fault = Fault::OpenFails;
      if (plan.mode == "access-denied") u->fault = Fault::AccessDenied;
      if (plan.mode == "unplug" || plan.mode == "replug") {
        Unplug(plan.unit);
        plan.unpluggedAt = NowMsLocked();
      }
      // Unplugging and replugging never share a Tick, so even a replugMs of 0 costs the unit its
      // open handles.
      if (plan.mode != "replug") plan.active = false;
      return;
    }
    // There is no timer. A unit unplugged at 5000 ms with replugMs 2000 returns at the first Tick
    // at or after 7000 ms, however late that is.
    if (NowMsLocked() >= plan.unpluggedAt + plan.replugMs) {
      Replug(plan.unit);
      plan.active = false;
    }
  }
  // Built anew for each call, so positions shift as units come and go. With order {1, 2, 3} and
  // unit 2 unplugged the list is {1, 3}, and device index 2 then means unit 3.
  std::vector<int> Attached() const {
    std::vector<int> list;
    for (int u : order) {
      if (u >= 1 && u <= static_cast<int>(units.size()) && units[u - 1]->plugged) list.push_back(u);
    }
    return list;
  }
};

// The first call creates the world; C++ makes this initialisation thread-safe, so it needs no lock
// of its own.
World& TheWorld() {
  // Never destroyed: the device library's own static state may close simulated devices while
  // the program exits, after this file's statics would have gone.
  static World* const world = new World;
  return *world;
}

// Holds no state: every instance works on the same world and the same handles. Methods lock first,
// and those that call Tick do so before looking up a unit or handle, so an unplug that is due
// already shows in the same call.
class SimUsbDriver : public kvdll::UsbDriver {
 public:
  int DeviceCount() override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.Tick();
    return static_cast<int>(w.Attached().size());
  }
  int OpenByIndex(int index) override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.Tick();
    const auto list = w.Attached();
    // Device indices count from 1, hence the index - 1 below.
    if (index < 1 || index > static_cast<int>(list.size())) return -1;
    return OpenLocked(w, list[index - 1]);
  }
  int OpenByPath(const std::string& path) override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.Tick();
    // Searches attached units only, so the path of an unplugged unit is not found.
    for (int u : w.Attached()) {
      if (w.Unit(u)->Path() == path) return OpenLocked(w, u);
    }
    return -1;
  }
  std::string DevicePath(int index) override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.Tick();
    const auto list = w.Attached();
    if (index < 1 || index > static_cast<int>(list.size())) return {};
    return w.Unit(list[index - 1])->Path();
  }
  void Close(int handle) override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.Tick();
    // Erasing an absent key does nothing, so a handle that Unplug has already dropped can still be
    // closed. The unit itself is not reset.
    w.handles.erase(handle);
  }
  // Time-outs do not apply: a simulated unit answers at once or fails at once.
  int VendorRequestOut(int handle, std::uint8_t request, const std::uint8_t* data, int length,
                       int /*timeoutMs*/) override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.Tick();
    SimSpectrometer* u = UnitOf(w, handle);
    return u == nullptr ? -1 : u->RequestOut(request, data, length, w.NowMsLocked());
  }
  int VendorRequestIn(int handle, std::uint8_t request, std::uint8_t* data, int length,
                      int /*timeoutMs*/) override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.Tick();
    SimSpectrometer* u = UnitOf(w, handle);
    return u == nullptr ? -1 : u->RequestIn(request, data, length, w.NowMsLocked());
  }
  // Runs no Tick, so asking for the ids does not advance a scheduled fault.
  Ids DeviceIds(int handle) override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    SimSpectrometer* u = UnitOf(w, handle);
    if (u == nullptr) return {};
    return {u->Model().vendorId, u->Model().productId};
  }
  int BulkRead(int handle, std::uint8_t* buffer, int length, int /*timeoutMs*/) override {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.Tick();
    SimSpectrometer* u = UnitOf(w, handle);
    // A dead handle reads as zero bytes here, whereas the vendor requests answer -1.
    if (u == nullptr) return 0;
    // Read once, so the milliseconds and the operating seconds passed below describe the same
    // moment.
    const double now = w.NowMsLocked();
    return u->BulkRead(buffer, length, now, w.scene, *w.rates[u->UnitNumber() - 1], now / 1000.0);
  }

 private:
  // The caller must hold the lock and pass an existing unit, since the result of Unit is used
  // unchecked; both callers take it from Attached. The fault checks come first, so a unit that is
  // already open still reports its fault rather than busy.
  static int OpenLocked(World& w, int unit) {
    if (w.Unit(unit)->fault == Fault::OpenFails) return kvdll::kOpenFailed;
    if (w.Unit(unit)->fault == Fault::AccessDenied) return kvdll::kOpenAccessDenied;
    // Interface claims are exclusive, as on Linux: a unit already open answers busy.
    for (const auto& [h, u] : w.handles) {
      if (u == unit) return kvdll::kOpenBusy;
    }
    const int h = w.nextHandle++;
    w.handles[h] = unit;
    return h;
  }
  // Gives nullptr for a closed or never issued handle, for one dropped by Unplug, and for every
  // handle while the simulator is inactive.
  static SimSpectrometer* UnitOf(World& w, int handle) {
    if (!w.active) return nullptr;
    const auto it = w.handles.find(handle);
    return it == w.handles.end() ? nullptr : w.Unit(it->second);
  }
};

// Runs f under the world's lock and returns its result by value, copied before the lock is
// released. f must not call a function that locks the world again, such as SetMixture or IsActive:
// std::mutex is not recursive and the thread would block on itself.
template <typename F>
auto Locked(F f) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return f(w);
}

}  // namespace

// Rebuilds the world under a single lock, so no other thread sees it half built. Earlier handles,
// plans and scene settings are lost.
void Activate(const Options& options, const std::vector<std::string>& models) {
  Locked([&](World& w) {
    w.units.clear();
    w.rates.clear();
    w.order.clear();
    w.handles.clear();
    w.plan = {};
    w.instrumentFault.clear();
    w.selectedAtStartup = false;
    // Lifts a count of 0 to one unit, which is also what atoi yields for unreadable text in
    // KVD_SIM_DEVICES.
    const int n = std::clamp(options.devices, 1, kMaxUnits);
    Source source = Source::Halogen;
    if (!SourceFromName(options.scene, source)) {
      std::fprintf(stderr, "simulator: unknown scene '%s', using halogen\n", options.scene.c_str());
    }
    w.scene = SceneSettings{};
    w.scene.source = source;
    w.scene.noise = options.noise;
    // A mixture scene also selects the sample and its concentrations, but sampleIn stays false:
    // the cell enters the light path only after SetSampleIn(true).
    if (MixtureConcentrations c{}; MixtureFromName(options.scene, c)) {
      w.scene.sample = SampleKind::Mixture;
      w.scene.mixture = c;
    }
    for (int u = 1; u <= n; ++u) {
      const kvdll::ModelDescriptor* model = nullptr;
      // The list may be shorter than the number of units. With three units and one name, units 2
      // and 3 get the default model; surplus names are ignored.
      if (u <= static_cast<int>(models.size())) model = kvdll::ModelByName(models[u - 1]);
      w.units.push_back(std::make_unique<SimSpectrometer>(
          u, "usb:1-" + std::to_string(u), model != nullptr ? *model : kvdll::DefaultUsbModel()));
      w.rates.push_back(std::make_unique<PixelRates>());
      w.order.push_back(u);
    }
    // Must follow the loop, because it writes through rates[i] for each unit.
    w.RecomputeRates();
    // Simulated time restarts at zero, and with it the operating seconds that frames are rendered
    // with.
    w.start = std::chrono::steady_clock::now();
    w.offset = std::chrono::milliseconds(0);
    w.active = true;
    return 0;
  });
}

// Drops the units and their handles but keeps the scene, so getters such as LightOn still answer
// with the last settings.
void Deactivate() {
  Locked([](World& w) {
    w.active = false;
    w.units.clear();
    w.rates.clear();
    w.order.clear();
    w.handles.clear();
    w.plan = {};
    w.instrumentFault.clear();
    w.selectedAtStartup = false;
    return 0;
  });
}

bool IsActive() {
  return Locked([](World& w) { return w.active; });
}

// Splits at commas and trims spaces around each name. models is assigned only when every name is
// known; on failure it stays as it was and unknown holds the first name that did not match.
bool ParseModels(const std::string& list, std::vector<std::string>& models, std::string& unknown) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // An empty last item is skipped, so an empty list gives no names and a trailing comma is
    // accepted. An empty item before a comma is looked up like any other name.
    if (!name.empty() || end < list.size()) {
      if (kvdll::ModelByName(name) == nullptr) {
        unknown = name;
        return false;
      }
      names.push_back(name);
    }
    start = end + 1;
  }
  models = std::move(names);
  return true;
}

// Returns whether the simulator is active afterwards. A non-empty KVD_SIM replaces the settings as
// a group: scene, devices and noise then come from the environment or its defaults, not from the
// arguments. The model list is chosen separately, so KVD_SIM_MODEL also applies to a scene from
// the settings.
bool SelectAtStartup(const std::string& settingsScene, int settingsDevices, bool settingsNoise,
                     const std::string& settingsModels) {
  if (IsActive()) return true;
  Options o;
  const char* modelEnv = std::getenv("KVD_SIM_MODEL");
  const std::string modelList =
      modelEnv != nullptr && *modelEnv != '\0' ? modelEnv : settingsModels;
  std::vector<std::string> models;
  if (std::string unknown; !ParseModels(modelList, models, unknown)) {
    std::fprintf(stderr, "simulator: unknown model '%s', using the default model\n",
                 unknown.c_str());
    models.clear();
  }
  const char* env = std::getenv("KVD_SIM");
  if (env != nullptr && *env != '\0') {
    o.scene = env;
    const char* devices = std::getenv("KVD_SIM_DEVICES");
    o.devices = devices != nullptr ? std::atoi(devices) : 1;
    const char* noise = std::getenv("KVD_SIM_NOISE");
    // Only the exact text "0" turns noise off; "false" leaves it on.
    o.noise = !(noise != nullptr && std::string(noise) == "0");
  } else if (!settingsScene.empty()) {
    o.scene = settingsScene;
    o.devices = settingsDevices;
    o.noise = settingsNoise;
  } else {
    return false;
  }
  Activate(o, models);
  // Has to come after Activate, which clears this flag.
  Locked([](World& w) { return w.selectedAtStartup = true; });
  return true;
}

// Replaces any plan still pending. A rejected mode or unit leaves the earlier plan in place.
bool ScheduleFault(const FaultPlan& plan) {
  static const char* const kModes[] = {"never-ready",   "bulk-fails",  "short-read", "open-fails",
                                       "access-denied", "unplug",      "replug",     "no-answer",
                                       "garbled",       "short-frame", "link-drop"};
  const bool known = std::find(std::begin(kModes), std::end(kModes), plan.mode) != std::end(kModes);
  return Locked([&](World& w) {
    if (!known || w.Unit(plan.unit) == nullptr) {
      std::fprintf(stderr, "simulator: unknown fault '%s' on unit %d, none scheduled\n",
                   plan.mode.c_str(), plan.unit);
      return false;
    }
    const bool plug = plan.mode == "unplug" || plan.mode == "replug";
    w.plan = {};
    w.plan.active = true;
    w.plan.mode = plan.mode;
    w.plan.unit = plan.unit;
    // A negative afterFrames asks for the default: 3 frames for "unplug" and "replug", 0 for the
    // rest. An explicit 0 is kept.
    w.plan.afterFrames = plan.afterFrames >= 0 ? plan.afterFrames : (plug ? 3 : 0);
    w.plan.replugMs = std::max(0, plan.replugMs);
    // Lets a plan that waits for no frames act before this returns, so "open-fails" already holds
    // for the very next open.
    w.Tick();
    return true;
  });
}

// Acts only once after SelectAtStartup has activated the simulator. The flag is read and cleared
// under one lock, so a second call returns without touching the faults.
void SelectFaultAtStartup(const FaultPlan& fromSettings) {
  const bool fresh = Locked([](World& w) {
    const bool was = w.selectedAtStartup;
    w.selectedAtStartup = false;
    return was;
  });
  if (!fresh) return;
  FaultPlan plan = fromSettings;
  const char* env = std::getenv("KVD_SIM_FAULT");
  if (env != nullptr && *env != '\0') {
    // Starts from a fresh plan, so unit and timing from the settings do not mix with a mode from
    // the environment.
    plan = FaultPlan{};
    plan.mode = env;
    if (const char* v = std::getenv("KVD_SIM_FAULT_UNIT")) plan.unit = std::atoi(v);
    if (const char* v = std::getenv("KVD_SIM_FAULT_AFTER")) plan.afterFrames = std::atoi(v);
    if (const char* v = std::getenv("KVD_SIM_REPLUG_MS")) plan.replugMs = std::atoi(v);
  }
  // Stored even when empty, which clears an earlier instrument fault. ScheduleFault takes the lock
  // itself and therefore has to be called outside this lambda.
  Locked([&](World& w) { return w.instrumentFault = plan.mode; });
  if (!plan.mode.empty()) ScheduleFault(plan);
}

// Shifts the calibration by unit number so that instruments differ: unit 2 gets c3 = 352 and c1 =
// 0.302, which puts its pixel 0 at 352 nm. The remaining fields keep their defaults.
UnitOptics InstrumentOptics(int unit) {
  UnitOptics o;
  o.unitNumber = unit;
  o.c3 = 350.0 + unit;
  o.c1 = 0.3 + 0.001 * unit;
  return o;
}

// Renders from the shared scene and clock without needing an active simulator. Rates are cached by
// unit number alone, so a unit must keep the same optics between calls while the source stays the
// same.
void RenderSceneFrame(const UnitOptics& optics, double integrationMs, std::uint64_t frame,
                      std::uint16_t* words, int dummyWords) {
  Locked([&](World& w) {
    if (w.ratesSource != w.scene.source) {
      w.instrumentRates.clear();
      w.ratesSource = w.scene.source;
    }
    // operator[] inserts an empty pointer on first use, which the check below takes as the sign to
    // compute the rates.
    auto& rates = w.instrumentRates[optics.unitNumber];
    if (!rates) {
      rates = std::make_unique<PixelRates>();
      ComputeSourceRates(optics, w.scene.source, *rates);
    }
    const double now = w.NowMsLocked();
    RenderFrame(optics, w.scene, *rates, integrationMs, now / 1000.0, frame, words, dummyWords);
    return 0;
  });
}

void SetInstrumentFault(const std::string& mode) {
  Locked([&](World& w) { return w.instrumentFault = mode; });
}

std::string InstrumentFault() {
  return Locked([](World& w) { return w.instrumentFault; });
}

// Needs no new rates: they describe the light before the sample, and the scene is handed over with
// each read or rendered frame.
void SetLight(bool on) {
  Locked([&](World& w) { return w.scene.lightOn = on; });
}
bool LightOn() {
  return Locked([](World& w) { return w.scene.lightOn; });
}
void SetSampleIn(bool in) {
  Locked([&](World& w) { return w.scene.sampleIn = in; });
}
bool SampleIn() {
  return Locked([](World& w) { return w.scene.sampleIn; });
}
void SetSource(Source source) {
  Locked([&](World& w) {
    w.scene.source = source;
    // Brings the USB units up to date at once; the instrument rates follow at their next
    // RenderSceneFrame.
    w.RecomputeRates();
    return 0;
  });
}
Source CurrentSource() {
  return Locked([](World& w) { return w.scene.source; });
}
void SetNoise(bool on) {
  Locked([&](World& w) { return w.scene.noise = on; });
}
bool NoiseOn() {
  return Locked([](World& w) { return w.scene.noise; });
}

void SetSample(SampleKind sample) {
  Locked([&](World& w) { return w.scene.sample = sample; });
}
SampleKind CurrentSample() {
  return Locked([](World& w) { return w.scene.sample; });
}
void SetSolutionConcentration(double concentration) {
  // Negative values become 0. There is no upper limit here; the 1e6 bound applies only to text
  // read by SelectSampleAtStartup.
  Locked([&](World& w) { return w.scene.solutionConcentration = std::max(0.0, concentration); });
}
double SolutionConcentration() {
  return Locked([](World& w) { return w.scene.solutionConcentration; });
}
void SetMixture(const MixtureConcentrations& concentrations) {
  Locked([&](World& w) {
    for (std::size_t k = 0; k < concentrations.size(); ++k) {
      // Each component is limited on its own: {-5, 20, 1200} is stored as {0, 20, 1000}.
      w.scene.mixture[k] = std::clamp(concentrations[k], 0.0, kMaxMixtureConcentration);
    }
    return 0;
  });
}
MixtureConcentrations Mixture() {
  return Locked([](World& w) { return w.scene.mixture; });
}
// Calls the public setters one after another, each with its own lock, so it must not itself run
// inside Locked. A non-empty KVD_SIM_SAMPLE wins over the setting.
void SelectSampleAtStartup(const std::string& settingsSample) {
  if (const char* fade = std::getenv("KVD_SIM_DYE_FADE_S")) {
    const double seconds = std::max(0.0, std::atof(fade));
    Locked([&](World& w) { return w.scene.dyeFadeSeconds = seconds; });
  }
  const char* env = std::getenv("KVD_SIM_SAMPLE");
  const std::string name = env != nullptr && *env != '\0' ? std::string(env) : settingsSample;
  // Keeps the sample that Activate chose, which matters for a mixture scene.
  if (name.empty()) return;
  SampleKind sample = SampleKind::Dye;
  std::string kind = name;
  // Tested before the general colon case, whose single-number parse would reject a list such as
  // "10,20,30".
  if (name.rfind("mixture:", 0) == 0) {
    MixtureConcentrations c{};
    if (MixtureFromName(name, c)) {
      SetMixture(c);
    } else {
      std::fprintf(stderr, "kvsim: unknown mixture \"%s\", keeping the concentrations\n",
                   name.c_str());
    }
    // The mixture is selected even when its list was rejected, with the concentrations it already
    // had.
    kind = "mixture";
  } else if (const auto colon = name.find(':'); colon != std::string::npos) {
    // Splits "solution:2.5" into the kind "solution" and the concentration 2.5.
    kind = name.substr(0, colon);
    char* end = nullptr;
    const std::string number = name.substr(colon + 1);
    const double c = std::strtod(number.c_str(), &end);
    // The first test rejects an empty number and the second trailing text such as "2x". The range
    // also excludes NaN, which fails every comparison, and infinity.
    if (end != number.c_str() && *end == '\0' && c >= 0 && c < 1e6) {
      SetSolutionConcentration(c);
    } else {
      std::fprintf(stderr, "kvsim: unknown concentration \"%s\", keeping %g\n", number.c_str(),
                   SolutionConcentration());
    }
  }
  if (!SampleFromName(kind, sample)) {
    std::fprintf(stderr, "kvsim: unknown sample \"%s\", using the dye filter\n", name.c_str());
  }
  SetSample(sample);
}

int UnitCount() {
  return Locked([](World& w) { return static_cast<int>(w.units.size()); });
}

std::string UnitPath(int unit) {
  return Locked([&](World& w) {
    SimSpectrometer* u = w.Unit(unit);
    return u ? u->Path() : std::string();
  });
}

void SetUnitPath(int unit, const std::string& path) {
  Locked([&](World& w) {
    SimSpectrometer* u = w.Unit(unit);
    if (u) u->SetPath(path);
    return 0;
  });
}

void SetEnumerationOrder(const std::vector<int>& units) {
  Locked([&](World& w) {
    w.order = units;
    return 0;
  });
}

// Takes effect at once. A scheduled plan that fires later can overwrite it.
void SetFault(int unit, Fault fault) {
  Locked([&](World& w) {
    if (SimSpectrometer* u = w.Unit(unit)) u->fault = fault;
    return 0;
  });
}

// If a unit waiting in a "replug" plan is plugged in by hand, the plan's own Replug later finds it
// plugged and does not power it on again.
void SetPlugged(int unit, bool plugged) {
  Locked([&](World& w) {
    if (plugged) {
      w.Replug(unit);
    } else {
      w.Unplug(unit);
    }
    return 0;
  });
}

// Reaches all units, including unplugged ones. Pulse and flash carry the same time, and every unit
// receives the pulse before any flash.
void FireExternalTrigger() {
  Locked([](World& w) {
    const double now = w.NowMsLocked();
    for (auto& u : w.units) u->ExternalPulse(now);
    // In the plasma scene the trigger is the laser shot: the plasma flashes at once.
    if (w.scene.source == Source::LibsPlasma) {
      for (auto& u : w.units) u->Flash(now, kPlasmaFlashCounts);
    }
    return 0;
  });
}

bool WaitingForTrigger(int unit) {
  return Locked([&](World& w) {
    SimSpectrometer* u = w.Unit(unit);
    return u != nullptr && u->WaitingForTrigger(w.NowMsLocked());
  });
}

void FireFlash(double peakCounts) {
  Locked([&](World& w) {
    const double now = w.NowMsLocked();
    for (auto& u : w.units) u->Flash(now, peakCounts);
    return 0;
  });
}

void SetEepromImage(int unit, EepromImage image) {
  Locked([&](World& w) {
    if (SimSpectrometer* u = w.Unit(unit)) u->LoadEepromImage(image);
    return 0;
  });
}

void SetEepromFailure(int unit, int address, EepromFailure failure) {
  Locked([&](World& w) {
    if (SimSpectrometer* u = w.Unit(unit)) u->SetEepromFailure(address, failure);
    return 0;
  });
}

// Runs no Tick: a replug that falls due through the jump happens at the next driver call.
void AdvanceClock(std::chrono::milliseconds step) {
  Locked([&](World& w) {
    w.offset += step;
    return 0;
  });
}

double NowMs() {
  return Locked([](World& w) { return w.NowMsLocked(); });
}

// Uses the wall clock plus the simulated offset, unlike NowMs, which counts from activation. At
// 10:59:50 an offset of 15 s gives 3605 % 3600 = 5.
int SecondOfHour() {
  return Locked([](World& w) {
    const auto now = std::chrono::system_clock::now() + w.offset;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return static_cast<int>(s % 3600);
  });
}

// Copies everything under one lock, so the fields belong to the same moment. An unknown unit gives
// a default snapshot.
UnitSnapshot Inspect(int unit) {
  return Locked([&](World& w) {
    UnitSnapshot snap;
    SimSpectrometer* u = w.Unit(unit);
    if (u == nullptr) return snap;
    snap.integrationMs = u->IntegrationMs();
    snap.divisor = u->Divisor();
    snap.triggers = u->TriggerCount();
    snap.framesSent = u->FramesSent();
    snap.externalMode = u->ExternalMode();
    snap.fifoDepth = u->FifoDepth();
    snap.plugged = u->plugged;
    snap.commands = u->Commands();
    snap.eeprom = u->Eeprom();
    return snap;
  });
}

const kvdll::ModelDescriptor* ModelOf(int unit) {
  return Locked([&](World& w) -> const kvdll::ModelDescriptor* {
    SimSpectrometer* u = w.Unit(unit);
    return u ? &u->Model() : nullptr;
  });
}

// An unknown unit gives the default optics rather than an error.
UnitOptics OpticsOf(int unit) {
  return Locked([&](World& w) {
    SimSpectrometer* u = w.Unit(unit);
    return u ? u->Optics() : UnitOptics{};
  });
}

// Drivers made here share one world, so a handle opened through one also works through another.
std::unique_ptr<kvdll::UsbDriver> MakeUsbDriver() {
  return std::make_unique<SimUsbDriver>();
}

}  // namespace veridan::sim
