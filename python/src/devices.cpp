// Spectrometers from Python: the program's start-up over libkvdll.so (settings, first scans,
// EEPROM, gain tables) and then the library's own polls for every spectrum.
//
// The library is one per process and meant for one thread, so every call into it holds
// `g_library`; a thread waiting for a spectrum holds neither that lock nor the GIL while it
// sleeps, so other threads (and other units) go on. The lock is never taken with the GIL held
// by a thread that could block on it: each entry point lets the GIL go first.
#include <kvdll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/install_dir.h"
#include "core/acquisition/acquisition.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/startup.h"
#include "core/instrument/eeprom.h"
#include "core/instrument/gain.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"
#include "core/platform/unattended_dialogs.h"
#include "core/session/session.h"
#include "python/src/binding.h"

namespace veridan::python {

namespace {

using platform::MessageKind;

// The boxes the library and the start-up would show. Nobody is there to answer: each takes
// the unattended answer; the texts go to the exception of the failing call or to `logging`.
class MessageLog : public platform::UnattendedDialogs {
 public:
  struct Entry {
    MessageKind kind;
    std::string text;
  };
  platform::DialogResult Message(MessageKind kind, const std::string& caption,
                                 const std::string& text, platform::Buttons buttons) override {
    std::lock_guard lock(mutex_);
    entries_.push_back({kind, OneLine(caption.empty() ? text : caption + ": " + text)});
    return GoOnAnswer(buttons);
  }
  std::vector<Entry> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }
  static std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
      const char d = (c == '\r' || c == '\n') ? ' ' : c;
      if (!(d == ' ' && (out.empty() || out.back() == ' '))) out += d;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The program's engine without a window, from the composition root the window and the
// command line use.
struct Engine {
  explicit Engine(const std::filesystem::path& installDir)
      : session(Options(installDir, dialogs)),
        st(session.state),
        ctx(session.ctx),
        acq(session.acq),
        device(*session.ctx.device) {}
  static session::SessionOptions Options(const std::filesystem::path& installDir,
                                         MessageLog& dialogs) {
    session::SessionOptions o;
    o.installDir = installDir;
    o.dialogs = &dialogs;
    return o;
  }
  MessageLog dialogs;
  session::Session session;
  state::InstrumentState& st;
  state::Context& ctx;
  acquisition::Acquisition& acq;
  platform::DeviceApi& device;
  std::array<bool, kMaxChannels + 1> claimed{};
  int users = 0;
  int streams = 0;  // spectra() iterators running
};

std::mutex g_library;
std::unique_ptr<Engine> g_engine;
// Messages taken from an engine that is gone, still to be logged.
std::vector<MessageLog::Entry> g_orphanMessages;

// Texts of the error and warning boxes among `entries`, joined.
std::string ProblemText(const std::vector<MessageLog::Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (e.kind != MessageKind::Error && e.kind != MessageKind::Warning) continue;
    if (!out.empty()) out += "; ";
    out += e.text;
  }
  return out;
}

// Logs through the "veridan" logger; needs the GIL.
void Log(const std::vector<MessageLog::Entry>& entries) {
  if (entries.empty()) return;
  auto logger = py::module_::import("logging").attr("getLogger")("veridan");
  for (const auto& e : entries) {
    const int level = e.kind == MessageKind::Error ? 40 : e.kind == MessageKind::Warning ? 30 : 20;
    logger.attr("log")(level, "%s", e.text);
  }
}

// Takes the engine's messages (under g_library).
std::vector<MessageLog::Entry> TakeMessages() {
  auto out = std::exchange(g_orphanMessages, {});
  if (g_engine) {
    auto more = g_engine->dialogs.Take();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// Runs `body` with the GIL released and the library locked; what the boxes said during it is
// logged afterwards, or, when `body` throws one of ours, added to the exception's text. Bodies
// touch no Python object.
template <typename Body>
auto Locked(Body body) -> decltype(body()) {
  using R = decltype(body());
  constexpr bool kVoid = std::is_void_v<R>;
  std::optional<std::conditional_t<kVoid, int, R>> result;
  std::vector<MessageLog::Entry> messages;
  std::exception_ptr failure;
  {
    py::gil_scoped_release nogil;
    std::lock_guard lock(g_library);
    try {
      if constexpr (kVoid) {
        body();
        result.emplace(0);
      } else {
        result.emplace(body());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    messages = TakeMessages();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const DeviceFailure& e) {
      const std::string said = ProblemText(messages);
      std::vector<MessageLog::Entry> rest;
      for (auto& m : messages)
        if (m.kind != MessageKind::Error && m.kind != MessageKind::Warning) rest.push_back(m);
      Log(rest);
      const std::string text = said.empty() || std::string(e.what()).find(said) != std::string::npos
                                   ? e.what()
                                   : std::string(e.what()) + ": " + said;
      if (dynamic_cast<const NoSpectrometer*>(&e)) throw NoSpectrometer(text);
      if (dynamic_cast<const DeviceTimeout*>(&e)) throw DeviceTimeout(text);
      throw DeviceFailure(text);
    } catch (...) {
      Log(messages);
      throw;
    }
  }
  Log(messages);
  if constexpr (!kVoid) return std::move(*result);
}

void ShutDown() {
  if (!g_engine) return;
  // The library keeps its trigger mode across a close in the same process; the next open must
  // start as a fresh program does, with the library triggering.
  if (g_engine->acq.controls.ExternalTriggerOn)
    acquisition::eXternaltriggercapture1Click(g_engine->acq);
  acquisition::ShutdownProgram(g_engine->acq);
  auto rest = g_engine->dialogs.Take();
  g_orphanMessages.insert(g_orphanMessages.end(), rest.begin(), rest.end());
  g_engine.reset();
}

// Opens the library through the program's start-up sequence (under g_library).
void StartEngine(const std::string& installDirOverride) {
  const auto installDir = common::ResolveInstallDir(installDirOverride);
  std::error_code ec;
  std::filesystem::create_directories(installDir, ec);
  if (ec)
    throw DeviceFailure("cannot create the install folder " + installDir.string() + ": " +
                        ec.message());
  try {
    platform::SeedInstallFolder(installDir, DataDir());
  } catch (const std::exception& e) {
    throw DeviceFailure("cannot prepare the install folder " + installDir.string() + ": " +
                        e.what());
  }
  // The library reads its settings from the same folder.
  ::setenv("VERIDAN_HOME", installDir.c_str(), 1);
  g_engine = std::make_unique<Engine>(installDir);
  auto& e = *g_engine;
  // A script changes nothing the program keeps: settings and dark/reference memory stay.
  e.acq.startup.SaveSettingsAtExit = false;
  e.acq.startup.SaveMemoryAtExit = false;
  acquisition::StartDevice(e.acq);
  if (!e.acq.startup.SettingsProblems.empty()) {
    ShutDown();
    throw DeviceFailure("the settings in " + installDir.string() + " could not be used");
  }
  if (!e.st.ShuttingDown) acquisition::InitChannels(e.acq);
  if (e.st.ShuttingDown) {
    ShutDown();
    throw DeviceFailure("the spectrometer could not be started");
  }
  if (!e.st.DeviceReady) {
    ShutDown();
    throw NoSpectrometer(SimulatorSelected()
                             ? "no spectrometer found among the simulated units"
                             : "no spectrometer found: none is attached (or its udev rule is "
                               "missing) and no simulator is selected (veridan.simulator(...) "
                               "or KVD_SIM)");
  }
}

Engine& Running() {
  if (!g_engine) throw DeviceFailure("the spectrometer is closed");
  return *g_engine;
}

// Continuous acquisition while a second unit or an iterator needs it: with it on, polling
// one unit abandons no other unit's exposure.
void UpdateContinuous(Engine& e) {
  int open = 0;
  for (bool c : e.claimed) open += c ? 1 : 0;
  const bool wanted = open > 1 || e.streams > 0;
  if (e.st.ContinuousAcquisition == wanted) return;
  e.st.ContinuousAcquisition = wanted;
  acquisition::ApplyContinuousAcquisition(e.acq);
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class Spectrometer {
 public:
  Spectrometer(int channel, const std::string& installDir) : channel_(channel) {
    if (channel < 1 || channel > kMaxChannels)
      throw py::value_error("channel must be 1..8, not " + std::to_string(channel));
    Locked([&] {
      if (!g_engine) StartEngine(installDir);
      auto& e = *g_engine;
      if (channel > e.st.ChannelCount) {
        const int count = e.st.ChannelCount;
        if (e.users == 0) ShutDown();
        throw NoSpectrometer("no spectrometer on channel " + std::to_string(channel) + " (" +
                             std::to_string(count) + (count == 1 ? " unit" : " units") + " found)");
      }
      if (e.claimed[channel])
        throw DeviceFailure("channel " + std::to_string(channel) + " is already open");
      e.claimed[channel] = true;
      ++e.users;
      UpdateContinuous(e);
    });
    open_ = true;
  }
  ~Spectrometer() {
    try {
      if (open_) Close();
    } catch (...) {
    }
  }

  void Close() {
    if (!open_) return;
    open_ = false;
    Locked([&] {
      if (!g_engine) return;
      auto& e = *g_engine;
      e.claimed[channel_] = false;
      if (--e.users <= 0) {
        ShutDown();
      } else {
        UpdateContinuous(e);
      }
    });
  }
  bool IsOpen() const { return open_; }
  int Channel() const { return channel_; }

  int IntegrationMs() {
    return Locked([&] { return Use().st.ChannelIntegrationMs[channel_]; });
  }
  void SetIntegrationMs(int ms) {
    if (ms < 1 || ms > 65500)
      throw py::value_error("integration time must be 1..65500 ms, not " + std::to_string(ms));
    Locked([&] {
      auto& e = Use();
      // The shortest time the unit's detector clock allows, as the integration dialog keeps.
      ms = std::max(
          ms, acquisition::MinimumIntegrationMs(e.st, e.st.ChannelDetectorType[channel_] >= 5));
      e.st.ChannelIntegrationMs[channel_] = ms;
      if (e.st.CurrentChannel == channel_) e.st.IntegrationMs = ms;
      e.device.RateOn(channel_, ms);
    });
  }
  int ScansToAverage() {
    return Locked([&] { return Use().st.ScansToAverage; });
  }
  void SetScansToAverage(int n) {
    if (n < 1 || n > 1000)
      throw py::value_error("scans to average must be 1..1000, not " + std::to_string(n));
    Locked([&] {
      auto& e = Use();
      e.st.ScansToAverage = n;
      SendUpdate(e);
    });
  }
  int Boxcar() {
    return Locked([&] { return Use().st.BoxcarLevel; });
  }
  void SetBoxcar(int level) {
    if (level < 0 || level > 4)
      throw py::value_error("boxcar level must be 0..4, not " + std::to_string(level));
    Locked([&] {
      auto& e = Use();
      e.st.BoxcarLevel = level;
      SendUpdate(e);
    });
  }
  std::string TriggerMode() {
    return Locked([&] {
      return std::string(Use().acq.controls.ExternalTriggerOn ? "external" : "software");
    });
  }
  void SetTriggerMode(const std::string& mode) {
    if (mode != "external" && mode != "software")
      throw py::value_error("trigger mode must be 'software' or 'external', not '" + mode + "'");
    Locked([&] {
      auto& e = Use();
      if (e.acq.controls.ExternalTriggerOn != (mode == "external"))
        acquisition::eXternaltriggercapture1Click(e.acq);
    });
  }
  // Electronic gain level 1..5; None when the unit has no potentiometers.
  std::optional<int> Gain() {
    return Locked([&]() -> std::optional<int> {
      auto& e = Use();
      if (e.st.Gain.GainTableKind[channel_] <= 0) return std::nullopt;
      const int level = e.st.Gain.GainLevel[channel_];
      return level >= 1 ? level : e.st.Gain.CurrentGainLevel;
    });
  }
  void SetGain(int level) {
    if (level < 1 || level > 5)
      throw py::value_error("gain level must be 1..5, not " + std::to_string(level));
    Locked([&] {
      auto& e = Use();
      if (e.st.Gain.GainTableKind[channel_] <= 0)
        throw DeviceFailure("the unit on channel " + std::to_string(channel_) +
                            " has no electronic gain");
      // The potentiometer command reaches the unit polled last, so the program changes gain
      // only with one unit attached; the same holds here.
      if (e.st.Multigraph)
        throw DeviceFailure("electronic gain can be changed only with one unit attached");
      e.st.CurrentChannel = channel_;
      instrument::SelectGain(e.ctx, level);
      if (e.st.Gain.CurrentGainLevel != level)
        throw DeviceFailure("the gain could not be set (the unit is busy)");
    });
  }

  py::array_t<double> Wavelengths() {
    py::array_t<double> out(kSpectrumLength);
    double* d = out.mutable_data();
    Locked([&] {
      const auto& w = instrument::PixelWavelengths(Use().st, channel_);
      std::copy(w.begin(), w.end(), d);
    });
    return out;
  }

  // One spectrum in counts; `timeoutS` <= 0: as long as the library waits (for ever with an
  // external trigger).
  std::pair<double, py::array_t<double>> Next(double timeoutS) {
    py::array_t<double> out(kSpectrumLength);
    double* d = out.mutable_data();
    double stamp = 0;
    Wait(d, timeoutS, stamp);
    return {stamp, std::move(out)};
  }
  py::array_t<double> Intensities(double timeoutS) { return Next(timeoutS).second; }

  void BeginStream() {
    Locked([&] {
      auto& e = Use();
      ++e.streams;
      UpdateContinuous(e);
    });
  }
  void EndStream() {
    Locked([&] {
      if (!g_engine) return;
      auto& e = *g_engine;
      e.streams = std::max(0, e.streams - 1);
      UpdateContinuous(e);
    });
  }

  py::dict Eeprom() {
    std::string unitText;
    std::array<std::string, 4> coefficientTexts;
    state::WavelengthCoefficients unit{}, pixel{};
    int detector = 0;
    bool read = false;
    Locked([&] {
      auto& e = Use();
      pixel = e.st.Wavelength.Coefficients[channel_];
      unit = instrument::ProgramToUnitScale(pixel);
      detector = e.st.ChannelDetectorType[channel_];
      // The EEPROM calls reach the unit polled (or timed) last.
      e.device.RateOn(channel_, e.st.ChannelIntegrationMs[channel_]);
      instrument::EepromRecord r{};
      if (!e.device.EeRead(instrument::kUnitTextRecord, r.data())) return;
      unitText = instrument::RecordText(r);
      const std::uint16_t addresses[4] = {instrument::kC1Record, instrument::kC2Record,
                                          instrument::kC3Record, instrument::kC4Record};
      for (int i = 0; i < 4; ++i) {
        if (!e.device.EeRead(addresses[i], r.data())) return;
        coefficientTexts[i] = instrument::RecordText(r);
      }
      read = true;
    });
    if (!read)
      throw DeviceFailure("the EEPROM of the unit on channel " + std::to_string(channel_) +
                          " could not be read");
    const auto trim = [](std::string s) {
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    unitText = trim(unitText);
    // The unit text is "<model> #<serial> <options>".
    std::string model = unitText, serial;
    if (const auto hash = unitText.find('#'); hash != std::string::npos) {
      model = trim(unitText.substr(0, hash));
      const auto end = unitText.find(' ', hash);
      serial =
          unitText.substr(hash + 1, end == std::string::npos ? std::string::npos : end - hash - 1);
    }
    py::dict out;
    out["channel"] = channel_;
    out["model"] = model;
    out["serial"] = serial;
    out["text"] = unitText;
    out["coefficients"] = py::make_tuple(unit.C3, unit.C1, unit.C2, unit.C4);
    out["pixel_coefficients"] = py::make_tuple(pixel.C3, pixel.C1, pixel.C2, pixel.C4);
    py::list texts;
    for (auto& t : coefficientTexts) texts.append(trim(t));
    out["coefficient_records"] = texts;
    out["detector_type"] = detector;
    return out;
  }

 private:
  Engine& Use() {
    auto& e = Running();
    if (!open_ || !e.claimed[channel_]) throw DeviceFailure("the spectrometer is closed");
    return e;
  }
  void SendUpdate(Engine& e) {
    const int frames = e.acq.controls.ExternalTriggerOn ? 1 : e.st.ScansToAverage;
    e.device.Update(frames, e.st.BoxcarLevel, e.st.TempCompensation);
  }

  void Wait(double* out, double timeoutS, double& stamp) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (;;) {
      int pauseUs = 200;
      const bool done = Locked([&] {
        auto& e = Use();
        pauseUs = std::clamp(e.st.ChannelIntegrationMs[channel_] * 125, 100, 2000);
        const std::string before = KVDlastError();
        const float* p = nullptr;
        const int r = e.device.Scan(channel_, &p);
        if (r == platform::kScanReady && p) {
          std::copy(p, p + kSpectrumLength, out);
          stamp = WallSeconds();
          return true;
        }
        if (r == platform::kScanNotInit) throw DeviceFailure("the device library is not open");
        if (r == platform::kScanTimeout) {
          const std::string after = KVDlastError();
          throw DeviceTimeout("no spectrum from channel " + std::to_string(channel_) +
                              " within its read-out time" +
                              (after != before && !after.empty() ? ": " + after : ""));
        }
        return false;
      });
      if (done) return;
      if (timeoutS > 0 && Clock::now() - start > std::chrono::duration<double>(timeoutS))
        throw DeviceTimeout("no spectrum from channel " + std::to_string(channel_) + " within " +
                            std::to_string(timeoutS) + " s");
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      // Between polls neither the library nor the GIL is held.
      py::gil_scoped_release nogil;
      std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
    }
  }

  int channel_;
  bool open_ = false;
};

// Units the library finds, each as a dict; opens and closes the library when nothing is open.
py::list ListDevices(const std::string& installDir) {
  struct Unit {
    int channel;
    double firstNm, lastNm;
  };
  std::vector<Unit> units;
  Locked([&] {
    const bool opened = !g_engine;
    if (opened) {
      try {
        StartEngine(installDir);
      } catch (const NoSpectrometer&) {
        return;
      }
    }
    auto& e = *g_engine;
    for (int ch = 1; ch <= e.st.ChannelCount; ++ch) {
      const auto& w = instrument::PixelWavelengths(e.st, ch);
      units.push_back({ch, w[0], w[2047]});
    }
    if (opened) ShutDown();
  });
  py::list out;
  for (const auto& u : units) {
    py::dict d;
    d["channel"] = u.channel;
    d["first_nm"] = u.firstNm;
    d["last_nm"] = u.lastNm;
    out.append(d);
  }
  return out;
}

}  // namespace

bool LibraryOpen() {
  py::gil_scoped_release nogil;
  std::lock_guard lock(g_library);
  return g_engine != nullptr;
}

void BindDevices(py::module_& m) {
  m.def("list_devices", &ListDevices, py::arg("install_dir") = "");
  py::class_<Spectrometer>(m, "_Spectrometer")
      .def(py::init<int, const std::string&>(), py::arg("channel"), py::arg("install_dir"))
      .def("close", &Spectrometer::Close)
      .def_property_readonly("is_open", &Spectrometer::IsOpen)
      .def_property_readonly("channel", &Spectrometer::Channel)
      .def_property("integration_time_ms", &Spectrometer::IntegrationMs,
                    &Spectrometer::SetIntegrationMs)
      .def_property("scans_to_average", &Spectrometer::ScansToAverage,
                    &Spectrometer::SetScansToAverage)
      .def_property("boxcar", &Spectrometer::Boxcar, &Spectrometer::SetBoxcar)
      .def_property("trigger_mode", &Spectrometer::TriggerMode, &Spectrometer::SetTriggerMode)
      .def_property("gain", &Spectrometer::Gain, &Spectrometer::SetGain)
      .def("wavelengths", &Spectrometer::Wavelengths)
      .def("intensities", &Spectrometer::Intensities, py::arg("timeout") = 0.0)
      .def("next", &Spectrometer::Next, py::arg("timeout") = 0.0)
      .def("begin_stream", &Spectrometer::BeginStream)
      .def("end_stream", &Spectrometer::EndStream)
      .def("eeprom", &Spectrometer::Eeprom);
}

}  // namespace veridan::python
