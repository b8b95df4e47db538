// The extension module veridan._veridan; the package's __init__ re-exports what users call.
#include <dlfcn.h>

#include <cstdlib>

#include "python/src/binding.h"

namespace veridan::python {

// Finds the data folder by trying three places in turn: the environment variable, the install
// prefix worked out from the module's own location, and the source tree.
std::filesystem::path DataDir() {
  // A variable that is set but empty counts as unset. A set one is returned without checking that
  // the folder exists.
  if (const char* share = std::getenv("VERIDAN_SHARE"); share && *share) return share;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&DataDir), &info) != 0 && info.dli_fname) {
    // Installed: <prefix>/lib/python3/dist-packages/veridan/_veridan...so.
    std::error_code ec;
    auto prefix = std::filesystem::canonical(info.dli_fname, ec).parent_path();
    // From /usr/lib/python3/dist-packages/veridan, four steps up reach /usr, which gives
    // /usr/share/veridan. If canonical() failed, ec is set, the loop doesn't run and the test
    // below skips the folder.
    for (int up = 0; up < 4 && !ec; ++up) prefix = prefix.parent_path();
    const auto installed = prefix / "share" / "veridan";
    if (!ec && std::filesystem::is_directory(installed, ec)) return installed;
  }
  // In the build tree: the source tree's data, as the programs use it there.
  return VERIDAN_SOURCE_DATA_DIR;
}

// Copies and widens to double, so the array owns its data and outlives the source buffer. With n
// zero, values is never read.
py::array_t<double> ToArray(const float* values, std::size_t n) {
  py::array_t<double> out(static_cast<py::ssize_t>(n));
  double* d = out.mutable_data();
  for (std::size_t i = 0; i < n; ++i) d[i] = values[i];
  return out;
}

}  // namespace veridan::python

PYBIND11_MODULE(_veridan, m) {
  namespace vp = veridan::python;
  m.doc() = "Compiled part of the veridan package; import veridan instead.";
  // The exception objects are static because the translator below has no captures and still needs
  // them after this function returns. deviceError must come first, as the other two use it as a
  // base.
  static vp::py::exception<vp::DeviceFailure> deviceError(m, "DeviceError", PyExc_RuntimeError);
  static vp::py::exception<vp::DeviceTimeout> timeoutError(
      m, "TimeoutError", vp::py::make_tuple(deviceError, vp::py::handle(PyExc_TimeoutError)));
  static vp::py::exception<vp::NoSpectrometer> noSpectrometer(m, "NoSpectrometerError",
                                                              deviceError);
  deviceError.doc() =
      "A spectrometer or the device library failed; the text is the library's or the program's.";
  timeoutError.doc() = "A spectrum did not arrive in time (also a builtin TimeoutError).";
  noSpectrometer.doc() = "No spectrometer was found: neither hardware nor a selected simulator.";
  vp::py::register_exception_translator([](std::exception_ptr p) {
    try {
      // An exception that matches no handler leaves this lambda, and pybind11 offers it to its
      // other translators, so a py::value_error still arrives as ValueError.
      if (p) std::rethrow_exception(p);
    } catch (const vp::NoSpectrometer& e) {
      PyErr_SetString(noSpectrometer.ptr(), e.what());
    } catch (const vp::DeviceTimeout& e) {
      PyErr_SetString(timeoutError.ptr(), e.what());
    } catch (const vp::DeviceFailure& e) {
      PyErr_SetString(deviceError.ptr(), e.what());
    }
  });
  vp::BindDevices(m);
  vp::BindSimulator(m);
  vp::BindFiles(m);
  vp::BindArithmetic(m);
}
