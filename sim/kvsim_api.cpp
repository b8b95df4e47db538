// The C control functions of kvsim.h over the process-wide simulated world.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "common/c_boundary.h"
#include "kvsim.h"
#include "micronir_instrument.h"
#include "scene.h"
#include "simulator.h"

namespace {

using namespace veridan::sim;

// Puts a C face on the process-wide simulated world: names and numbers come in as plain C values,
// are checked, and become calls into the simulator and scene code. Names arrive through Text and
// text answers leave through CopyText. Most bodies run inside Guard, with the refusal or neutral
// answer as its second argument. The functions that take a scene, sample or model name parse it
// fully before they set anything, so a refused name changes nothing. No simulator state lives here
// except the MicroNIR handle, which the caller owns from start to stop.
int CopyText(const std::string& text, char* buffer, int size) {
  if (buffer != nullptr && size > 0)
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.c_str());
  // The full length goes back even when the text was cut: "halogen" into a buffer of 4 writes
  // "hal" and returns 7, so a caller can detect truncation and size a second call.
  return static_cast<int>(text.size());
}

// Constructing a std::string from a null pointer is undefined behaviour, so NULL becomes the empty
// name here.
std::string Text(const char* s) {
  return s == nullptr ? std::string() : std::string(s);
}

using veridan::common::Guard;

// "solution:<c>" and "mixture:<c1,c2,c3>" carry their concentrations; the rest is a bare kind.
bool ApplySample(const std::string& name) {
  std::string kind = name;
  // A bare "mixture" skips this branch and leaves SetMixture uncalled, whereas
  // kvsim_set_scene("mixture") goes through MixtureFromName and writes kDefaultMixture.
  if (name.rfind("mixture:", 0) == 0) {
    MixtureConcentrations c{};
    if (!MixtureFromName(name, c)) return false;
    SetMixture(c);
    kind = "mixture";
  } else if (name.rfind("solution:", 0) == 0) {
    // 9 is the length of "solution:", so "solution:2.5" leaves "2.5".
    const std::string number = name.substr(9);
    char* end = nullptr;
    const double c = std::strtod(number.c_str(), &end);
    // strtod stops at the first character it cannot use, so "2.5x" is caught by the end check.
    // Empty text passes that check and needs its own. The negated range test also refuses NaN,
    // which fails every comparison.
    if (number.empty() || *end != '\0' || !(c >= 0 && c < 1e6)) return false;
    SetSolutionConcentration(c);
    kind = "solution";
  }
  SampleKind sample{};
  if (!SampleFromName(kind, sample)) return false;
  SetSample(sample);
  return true;
}

}  // namespace

// The opaque handle of the C interface. It owns the instrument, so deleting it also ends the
// instrument's thread.
struct kvsim_micronir {
  std::unique_ptr<MicroNirInstrument> instrument;
};

extern "C" {

KVSIM_API int kvsim_api_version(void) {
  return KVSIM_API_VERSION;
}

KVSIM_API int kvsim_activate(const char* scene, int units, int noise) {
  return kvsim_activate_models(scene, units, noise, nullptr);
}

KVSIM_API int kvsim_activate_models(const char* scene, int units, int noise, const char* models) {
  return Guard(
      [&] {
        // NULL means the halogen lamp, but an empty string is looked up like any name and refused.
        const std::string name = scene == nullptr ? "halogen" : scene;
        if (!kvsim_scene_known(name.c_str())) return -1;
        Options o;
        std::vector<std::string> list;
        std::string unknown;
        // NULL and "" both reach ParseModels as an empty list. This check must stay ahead of
        // Activate, which replaces the attached units.
        if (!ParseModels(Text(models), list, unknown)) return -1;
        o.scene = name;
        o.devices = units;
        o.noise = noise != 0;
        Activate(o, list);
        return 0;
      },
      -1);
}

KVSIM_API void kvsim_deactivate(void) {
  // The comma operator gives the lambda an int result of the same type as the fallback, whatever
  // the call itself returns. The other setters use the same form.
  Guard([] { return Deactivate(), 0; }, 0);
}

KVSIM_API int kvsim_is_active(void) {
  return Guard([] { return IsActive() ? 1 : 0; }, 0);
}

KVSIM_API int kvsim_scene_known(const char* name) {
  return Guard(
      [&] {
        const std::string s = Text(name);
        // "libs:..." names the plasma's elements as a side effect of parsing; checking a name
        // must not change the scene.
        if (s == "libs" || s.rfind("libs:", 0) == 0) return 1;
        // The remaining names touch nothing but this local variable; a mixture's concentrations
        // are parsed into a temporary and dropped.
        Source source{};
        return SourceFromName(s, source) ? 1 : 0;
      },
      0);
}

KVSIM_API int kvsim_set_scene(const char* name) {
  return Guard(
      [&] {
        const std::string s = Text(name);
        Source source{};
        if (!SourceFromName(s, source)) return -1;
        // SourceFromName has already accepted the name and mapped a mixture to the halogen lamp.
        // The second parse is there to obtain the concentrations, which that call discards.
        if (MixtureConcentrations c{}; MixtureFromName(s, c)) {
          SetMixture(c);
          SetSample(SampleKind::Mixture);
        }
        SetSource(source);
        return 0;
      },
      -1);
}

KVSIM_API int kvsim_scene(char* buffer, int size) {
  return Guard([&] { return CopyText(SourceName(CurrentSource()), buffer, size); }, -1);
}

KVSIM_API void kvsim_set_light(int on) {
  Guard([&] { return SetLight(on != 0), 0; }, 0);
}
KVSIM_API int kvsim_light(void) {
  return Guard([] { return LightOn() ? 1 : 0; }, 0);
}
KVSIM_API void kvsim_set_sample_in(int in) {
  Guard([&] { return SetSampleIn(in != 0), 0; }, 0);
}
KVSIM_API int kvsim_sample_in(void) {
  return Guard([] { return SampleIn() ? 1 : 0; }, 0);
}

KVSIM_API int kvsim_set_sample(const char* name) {
  return Guard([&] { return ApplySample(Text(name)) ? 0 : -1; }, -1);
}

KVSIM_API int kvsim_sample(char* buffer, int size) {
  return Guard([&] { return CopyText(SampleName(CurrentSample()), buffer, size); }, -1);
}

KVSIM_API void kvsim_set_noise(int on) {
  Guard([&] { return SetNoise(on != 0), 0; }, 0);
}
KVSIM_API int kvsim_noise(void) {
  return Guard([] { return NoiseOn() ? 1 : 0; }, 0);
}

KVSIM_API int kvsim_unit_count(void) {
  return Guard([] { return UnitCount(); }, 0);
}

KVSIM_API int kvsim_unit_path(int unit, char* buffer, int size) {
  return Guard([&] { return CopyText(UnitPath(unit), buffer, size); }, -1);
}

KVSIM_API int kvsim_unit_model(int unit, char* buffer, int size) {
  return Guard(
      [&] {
        // A unit without a model is no error: it yields an empty text and the answer 0.
        const veridan::kvdll::ModelDescriptor* m = ModelOf(unit);
        return CopyText(m != nullptr ? std::string(m->name) : std::string(), buffer, size);
      },
      -1);
}

// The pointer refers to the model table, so the caller must not free it. Counting up from 0 until
// NULL lists the models.
KVSIM_API const char* kvsim_model_name(int index) {
  const auto models = veridan::kvdll::Models();
  if (index < 0 || index >= static_cast<int>(models.size())) return nullptr;
  // Names are string views into the table's literals, which end in a NUL.
  return models[static_cast<std::size_t>(index)].name.data();
}

KVSIM_API int kvsim_set_plugged(int unit, int plugged) {
  return Guard(
      [&] {
        // Units are numbered from 1, so 0 is refused as well.
        if (unit < 1 || unit > UnitCount()) return -1;
        SetPlugged(unit, plugged != 0);
        return 0;
      },
      -1);
}

KVSIM_API int kvsim_get_unit_state(int unit, kvsim_unit_state* state) {
  return Guard(
      [&] {
        if (state == nullptr || unit < 1 || unit > UnitCount()) return -1;
        // One snapshot feeds every field, and the caller's struct stays untouched when the call is
        // refused.
        const UnitSnapshot snap = Inspect(unit);
        state->integration_ms = snap.integrationMs;
        state->divisor = snap.divisor;
        state->triggers = snap.triggers;
        state->frames_sent = snap.framesSent;
        state->external_mode = snap.externalMode ? 1 : 0;
        state->fifo_depth = snap.fifoDepth;
        state->plugged = snap.plugged ? 1 : 0;
        return 0;
      },
      -1);
}

KVSIM_API int kvsim_schedule_fault(const char* mode, int unit, int after_frames, int replug_ms) {
  return Guard(
      [&] {
        FaultPlan plan;
        plan.mode = Text(mode);
        plan.unit = unit;
        plan.afterFrames = after_frames;
        plan.replugMs = replug_ms;
        // The unit and mode are not checked here; ScheduleFault decides, and its verdict becomes 0
        // or -1.
        return ScheduleFault(plan) ? 0 : -1;
      },
      -1);
}

KVSIM_API void kvsim_fire_trigger(void) {
  Guard([] { return FireExternalTrigger(), 0; }, 0);
}

KVSIM_API int kvsim_waiting_for_trigger(int unit) {
  return Guard([&] { return WaitingForTrigger(unit) ? 1 : 0; }, 0);
}

KVSIM_API void kvsim_fire_flash(double peak_counts) {
  Guard([&] { return FireFlash(peak_counts), 0; }, 0);
}

KVSIM_API void kvsim_advance_ms(long long ms) {
  Guard([&] { return AdvanceClock(std::chrono::milliseconds(ms)), 0; }, 0);
}

KVSIM_API double kvsim_now_ms(void) {
  return Guard([] { return NowMs(); }, 0.0);
}

KVSIM_API kvsim_micronir* kvsim_micronir_start_selected(const char* settings_scene,
                                                        const char* settings_fault) {
  return Guard(
      [&]() -> kvsim_micronir* {
        auto instrument = StartMicroNirSimulator(Text(settings_scene), Text(settings_fault));
        // NULL means that no simulator is selected. An instrument that could not open its terminal
        // still gets a handle.
        if (!instrument) return nullptr;
        return new kvsim_micronir{std::move(instrument)};
      },
      static_cast<kvsim_micronir*>(nullptr));
}

KVSIM_API const char* kvsim_micronir_path(const kvsim_micronir* instrument) {
  // The pointer is into the instrument's own string, which is set in its constructor and dies with
  // the handle. A NULL handle gives an empty text.
  return instrument == nullptr ? "" : instrument->instrument->Path().c_str();
}

KVSIM_API void kvsim_micronir_stop(kvsim_micronir* instrument) {
  // Deleting NULL does nothing. Otherwise the call blocks until the instrument's thread has ended.
  delete instrument;
}

}  // extern "C"
