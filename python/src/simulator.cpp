// The simulated instruments from Python: which scene, units, sample, noise and fault the next
// open finds, and the light and sample while it is open.
#include <cstdlib>
#include <optional>

#include "python/src/binding.h"
#include "sim/scene.h"
#include "sim/simulator.h"

namespace veridan::python {

namespace {

// Environment selections would otherwise win over nothing at the next open.
void ClearSimulatorEnvironment() {
  for (const char* name : {"KVD_SIM", "KVD_SIM_DEVICES", "KVD_SIM_NOISE", "KVD_SIM_FAULT",
                           "KVD_SIM_FAULT_UNIT", "KVD_SIM_FAULT_AFTER", "KVD_SIM_SAMPLE"})
    ::unsetenv(name);
}

// "dye", "red", ..., "solution[:c]", "mixture[:c1,c2,c3]"; a ValueError for anything else.
void SelectSample(const std::string& name) {
  const auto colon = name.find(':');
  const std::string kindName = name.substr(0, colon);
  sim::SampleKind kind{};
  if (!sim::SampleFromName(kindName, kind))
    throw py::value_error("unknown simulator sample '" + name +
                          "' (dye, red, green, blue, amber, solution[:c], mixture[:c1,c2,c3])");
  if (colon != std::string::npos) {
    if (kind == sim::SampleKind::Mixture) {
      sim::MixtureConcentrations c{};
      if (!sim::MixtureFromName(name, c))
        throw py::value_error("unreadable mixture concentrations in '" + name + "'");
      sim::SetMixture(c);
    } else if (kind == sim::SampleKind::Solution) {
      const std::string number = name.substr(colon + 1);
      char* end = nullptr;
      const double c = std::strtod(number.c_str(), &end);
      if (end == number.c_str() || *end != '\0' || !(c >= 0 && c < 1e6))
        throw py::value_error("unreadable solution concentration in '" + name + "'");
      sim::SetSolutionConcentration(c);
    } else {
      throw py::value_error("the sample '" + kindName + "' takes no concentration");
    }
  }
  sim::SetSample(kind);
}

void Simulator(const std::optional<std::string>& scene, int units,
               const std::optional<std::string>& sample, bool noise,
               const std::optional<std::string>& fault, int faultUnit, int faultAfter,
               int replugMs) {
  // The library picks its units when it opens; a change now would pull them from under it.
  if (LibraryOpen())
    throw DeviceFailure("close every Spectrometer before choosing the simulated instruments");
  if (!scene) {
    ClearSimulatorEnvironment();
    sim::Deactivate();
    return;
  }
  sim::Source source{};
  if (!sim::SourceFromName(*scene, source))
    throw py::value_error("unknown simulator scene '" + *scene +
                          "' (pattern, halogen, led, hgar, sun, uvlamp, raman, libs, mixture)");
  if (units < 1 || units > 8)
    throw py::value_error("units must be 1..8, not " + std::to_string(units));
  if (fault && (faultUnit < 1 || faultUnit > units))
    throw py::value_error("fault_unit must be one of the " + std::to_string(units) + " units");
  ClearSimulatorEnvironment();
  sim::Options options;
  options.scene = *scene;
  options.devices = units;
  options.noise = noise;
  sim::Activate(options);
  if (sample) SelectSample(*sample);
  if (fault) {
    sim::FaultPlan plan;
    plan.mode = *fault;
    plan.unit = faultUnit;
    plan.afterFrames = faultAfter;
    plan.replugMs = replugMs;
    if (!sim::ScheduleFault(plan))
      throw py::value_error("unknown simulator fault '" + *fault +
                            "' (never-ready, bulk-fails, short-read, open-fails, "
                            "access-denied, unplug, replug)");
  }
}

void RequireActive() {
  if (!sim::IsActive())
    throw DeviceFailure("no simulator is selected (call veridan.simulator(...) first)");
}

}  // namespace

bool SimulatorSelected() {
  const char* env = std::getenv("KVD_SIM");
  return sim::IsActive() || (env && *env);
}

void BindSimulator(py::module_& m) {
  m.def("simulator", &Simulator, py::arg("scene"), py::arg("units"), py::arg("sample"),
        py::arg("noise"), py::arg("fault"), py::arg("fault_unit"), py::arg("fault_after"),
        py::arg("replug_ms"));
  m.def("simulator_active", [] { return sim::IsActive(); });
  m.def("light", [](std::optional<bool> on) {
    RequireActive();
    if (on) sim::SetLight(*on);
    return sim::LightOn();
  }, py::arg("on") = py::none());
  m.def("sample", [](std::optional<bool> in, const std::optional<std::string>& name) {
    RequireActive();
    if (name) SelectSample(*name);
    if (in) sim::SetSampleIn(*in);
    return sim::SampleIn();
  }, py::arg("in_path") = py::none(), py::arg("name") = py::none());
  m.def("unplug", [](int unit, bool plugged) {
    RequireActive();
    if (unit < 1 || unit > sim::UnitCount())
      throw py::value_error("no simulated unit " + std::to_string(unit));
    sim::SetPlugged(unit, plugged);
  }, py::arg("unit"), py::arg("plugged"));
  m.def("fire_trigger", [] {
    RequireActive();
    sim::FireExternalTrigger();
  });
}

}  // namespace veridan::python
