// Shared pieces of the veridan extension: the exceptions it raises and the parts it binds.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace veridan::python {

namespace py = pybind11;

// Raised as veridan.DeviceError, veridan.TimeoutError and veridan.NoSpectrometerError.
struct DeviceFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct DeviceTimeout : DeviceFailure {
  using DeviceFailure::DeviceFailure;
};
struct NoSpectrometer : DeviceFailure {
  using DeviceFailure::DeviceFailure;
};

// The installation data this extension belongs to: <prefix>/share/veridan when the package is
// installed under <prefix>, else what the programs use (VERIDAN_SHARE, the source tree).
std::filesystem::path DataDir();

// A float64 copy of `n` floats.
py::array_t<double> ToArray(const float* values, std::size_t n);

// True when the next open finds simulated units (selected here or by KVD_SIM).
bool SimulatorSelected();
// True while a Spectrometer holds the device library open.
bool LibraryOpen();

void BindDevices(py::module_& m);
void BindSimulator(py::module_& m);
void BindFiles(py::module_& m);
void BindArithmetic(py::module_& m);

}  // namespace veridan::python
