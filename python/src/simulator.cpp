// The simulated instruments from Python: which scene, units, sample, noise and fault the next
// open finds, and the light and sample while it is open.
#include <cstdlib>
#include <optional>

#include "kvsim.h"
#include "python/src/binding.h"

namespace veridan::python {

namespace {

// Environment selections would otherwise win over nothing at the next open.
void ClearSimulatorEnvironment() {
  // unsetenv succeeds for a name that isn't set, so this can run any number of times.
  for (const char* name : {"KVD_SIM", "KVD_SIM_DEVICES", "KVD_SIM_NOISE", "KVD_SIM_FAULT",
                           "KVD_SIM_FAULT_UNIT", "KVD_SIM_FAULT_AFTER", "KVD_SIM_SAMPLE"})
    ::unsetenv(name);
}

// "dye", "red", ..., "solution[:c]", "mixture[:c1,c2,c3]"; a ValueError for anything else.
void SelectSample(const std::string& name) {
  if (kvsim_set_sample(name.c_str()) != 0)
    throw py::value_error("unknown simulator sample '" + name +
                          "' (dye, red, green, blue, amber, solution[:c], mixture[:c1,c2,c3])");
}

// Selects the simulated instruments, or none when scene is empty, in which case the other
// arguments are ignored. Scene, unit count and fault unit are checked before anything changes, so
// a refusal at that stage leaves the current selection in place.
void Simulator(const std::optional<std::string>& scene, int units,
               const std::optional<std::string>& sample, bool noise,
               const std::optional<std::string>& fault, int faultUnit, int faultAfter,
               int replugMs) {
  // The library picks its units when it opens; a change now would pull them from under it.
  if (LibraryOpen())
    throw DeviceFailure("close every Spectrometer before choosing the simulated instruments");
  if (!scene) {
    ClearSimulatorEnvironment();
    kvsim_deactivate();
    return;
  }
  if (!kvsim_scene_known(scene->c_str()))
    throw py::value_error("unknown simulator scene '" + *scene +
                          "' (pattern, halogen, led, hgar, sun, uvlamp, raman, libs, mixture)");
  if (units < 1 || units > 8)
    throw py::value_error("units must be 1..8, not " + std::to_string(units));
  // Units count from 1, so with units = 2 a fault_unit of 3 or 0 is refused. Without a fault the
  // number isn't looked at.
  if (fault && (faultUnit < 1 || faultUnit > units))
    throw py::value_error("fault_unit must be one of the " + std::to_string(units) + " units");
  ClearSimulatorEnvironment();
  if (kvsim_activate(scene->c_str(), units, noise ? 1 : 0) != 0)
    throw py::value_error("the simulator refused the scene '" + *scene + "'");
  // The sample and the fault are applied after activation. When no sample is given, none is set
  // here.
  if (sample) SelectSample(*sample);
  if (fault) {
    if (kvsim_schedule_fault(fault->c_str(), faultUnit, faultAfter, replugMs) != 0)
      throw py::value_error("unknown simulator fault '" + *fault +
                            "' (never-ready, bulk-fails, short-read, open-fails, "
                            "access-denied, unplug, replug)");
  }
}

// Guards the calls that act on a running simulator: light, sample, plug and fire_trigger. The
// failure reaches Python as DeviceError, not ValueError, since the state is at fault and not an
// argument.
void RequireActive() {
  if (!kvsim_is_active())
    throw DeviceFailure("no simulator is selected (call veridan.simulator(...) first)");
}

}  // namespace

// True once a scene has been activated, or when KVD_SIM is set and not empty. The Python function
// simulator_active looks at the first condition only, so the two can differ while the choice rests
// on the environment.
bool SimulatorSelected() {
  const char* env = std::getenv("KVD_SIM");
  return kvsim_is_active() != 0 || (env && *env);
}

void BindSimulator(py::module_& m) {
  m.def("simulator", &Simulator, py::arg("scene"), py::arg("units"), py::arg("sample"),
        py::arg("noise"), py::arg("fault"), py::arg("fault_unit"), py::arg("fault_after"),
        py::arg("replug_ms"));
  m.def("simulator_active", [] { return kvsim_is_active() != 0; });
  m.def(
      "light",
      [](std::optional<bool> on) {
        RequireActive();
        // With None nothing is changed and the call just reads the state. Either way the return
        // value is asked of the simulator afterwards.
        if (on) kvsim_set_light(*on ? 1 : 0);
        return kvsim_light() != 0;
      },
      py::arg("on") = py::none());
  m.def(
      "sample",
      [](std::optional<bool> in, const std::optional<std::string>& name) {
        RequireActive();
        // The name is applied before the position, so an unknown name raises while the sample is
        // still in or out of the path as before. Both arguments are optional, and with neither the
        // call only reports the position.
        if (name) SelectSample(*name);
        if (in) kvsim_set_sample_in(*in ? 1 : 0);
        return kvsim_sample_in() != 0;
      },
      py::arg("in_path") = py::none(), py::arg("name") = py::none());
  m.def(
      "plug",
      [](int unit, bool plugged) {
        RequireActive();
        // The range of unit isn't checked here; the simulator's nonzero result is what turns into
        // the ValueError.
        if (kvsim_set_plugged(unit, plugged ? 1 : 0) != 0)
          throw py::value_error("no simulated unit " + std::to_string(unit));
      },
      py::arg("unit"), py::arg("plugged"));
  m.def("fire_trigger", [] {
    RequireActive();
    kvsim_fire_trigger();
  });
}

}  // namespace veridan::python
