// The "radiometry" command of veridan-cli.
#include "cli/radiometry.h"

#include <CLI/CLI.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "common/install_dir.h"
#include "common/number_format.h"
#include "core/files/spectrum_data.h"
#include "core/platform/paths.h"
#include "core/radiometry/radiometry.h"
#include "core/radiometry/saved_readout.h"

namespace veridan::cli {

namespace fs = std::filesystem;

namespace {

int Fail(std::ostream& log, const std::string& message) {
  log << "veridan-cli radiometry: " << message << "\n";
  return 1;
}

}  // namespace

// The options are bound to fields of o by reference and filled when the app parses, so o has to
// outlive the parse. An option left out keeps the field's initial value, which is how the unit
// stays watt.
CLI::App* AddRadiometryCommand(CLI::App& app, RadiometryOptions& o) {
  auto* c = app.add_subcommand(
      "radiometry",
      "Integrated readouts of a saved irradiance spectrum (.IRR) as the main window shows them: "
      "W/m2 or uW/cm2 over the watt range, PAR with YPF and PPE, lux or footcandles.");
  c->add_option("input", o.input, "Irradiance spectrum file (.IRR)")->required();
  // The five names here are also the keys of kNames in RunRadiometry, and ReadoutUnitFromName has
  // to know them too. A new unit needs all three places.
  c->add_option("--unit", o.unit, "Readout unit: watt, uwatt, umol, lux or fc (default watt)")
      ->check(CLI::IsMember({"watt", "uwatt", "umol", "lux", "fc"}));
  c->add_option("--range", o.range,
                "Watt range A,B in whole nm for watt, uwatt and umol (default 400,700); lux "
                "spans the photopic table within the spectrum");
  c->add_option("--install-dir", o.installDir,
                "Install folder holding photopic.dat and KVRQE.dat (default as the program "
                "finds it, else the shipped data)");
  c->add_flag("--json", o.json, "Print one JSON object");
  AddMqttOptions(c, o.mqtt);
  return c;
}

int RunRadiometry(const RadiometryOptions& o, std::ostream& out, std::ostream& log) {
  radiometry::SavedReadoutRequest request;
  const auto unit = radiometry::ReadoutUnitFromName(o.unit);
  if (!unit) return Fail(log, "unknown unit \"" + o.unit + "\"");
  request.unit = *unit;
  if (!o.range.empty()) {
    const auto comma = o.range.find(',');
    // For "400,700" the comma is at index 3, so the parts parsed are "400" and "700". Without a
    // comma both values stay empty and the one check below reports it.
    const auto a =
        comma == std::string::npos ? std::nullopt : common::ParseInteger(o.range.substr(0, comma));
    const auto b =
        comma == std::string::npos ? std::nullopt : common::ParseInteger(o.range.substr(comma + 1));
    // Equal ends such as 500,500 are refused as well as reversed ones. Since A is below B, testing
    // A against 0 and B against 100000 bounds both values, so the casts to int below cannot
    // overflow.
    if (!a || !b || *a >= *b || *a < 0 || *b > 100000) {
      return Fail(log, "--range wants two whole wavelengths A,B with A below B");
    }
    request.startNm = static_cast<int>(*a);
    request.endNm = static_cast<int>(*b);
  }
  const fs::path install = common::ResolveInstallDir(o.installDir);
  std::error_code ec;
  // photopic.dat alone decides which folder serves as tablesDir. The error_code form does not
  // throw, and a folder that cannot be examined counts as one without the table.
  request.tablesDir =
      fs::exists(install / "photopic.dat", ec) ? install : platform::ShippedDataDir();
  const auto read = files::ReadSpectrumData(o.input);
  if (!read.data) return Fail(log, o.input + ": " + read.error);
  if (read.data->kind != files::SpectrumKind::Irradiance) {
    return Fail(log, o.input + " is not an irradiance spectrum (.IRR)");
  }
  std::string error;
  const auto r = radiometry::SavedSpectrumReadout(*read.data, request, error);
  if (!r) return Fail(log, o.input + ": " + error);
  using common::FormatFixed;
  int code = 0;
  {
    // The readout as a result, named and in the unit it was asked in.
    static const std::map<std::string, std::pair<const char*, const char*>> kNames = {
        {"watt", {"irradiance", "W/m2"}},
        {"uwatt", {"irradiance", "uW/cm2"}},
        {"umol", {"PAR", "umol/m2/s"}},
        {"lux", {"illuminance", "lx"}},
        {"fc", {"illuminance", "fc"}}};
    // at() throws for a name that is not in the table, so the keys have to cover every unit
    // accepted above.
    const auto& [name, unitName] = kNames.at(o.unit);
    // The result is handed over before anything is printed, but a non-zero code from Finish does
    // not stop the printing: the readout still appears on out and the code becomes the exit
    // status. The braces end the publisher's life before the output starts.
    CliPublishing mqtt(o.mqtt, common::ResolveInstallDir(o.installDir));
    mqtt.Result(radiometry::ReadoutLogRecord(r->label, name, r->value, unitName, r->ypf, r->ppe),
                r->label + " " + FormatFixed(r->value, 1, 4), "radiometer",
                fs::path(o.input).filename().string());
    code = mqtt.Finish(0, "radiometry", log);
  }
  if (o.json) {
    nlohmann::json j = {{"file", o.input}, {"label", r->label},      {"value", r->value},
                        {"unit", o.unit},  {"first_nm", r->firstNm}, {"last_nm", r->lastNm}};
    // The requested range is left out for lux and footcandles, which do not use it. The
    // wavelengths covered are in first_nm and last_nm for every unit.
    if (request.unit != radiometry::ReadoutUnit::Lux &&
        request.unit != radiometry::ReadoutUnit::Footcandle) {
      j["range_nm"] = {request.startNm, request.endNm};
    }
    // A value that could not be computed has no key at all, rather than a null or a zero that
    // could pass for a measurement.
    if (r->ypf) j["ypf"] = *r->ypf;
    if (r->ppe) j["ppe"] = *r->ppe;
    out << j.dump() << "\n";
    return code;
  }
  out << r->label << " " << FormatFixed(r->value, 1, 4) << "\n";
  // The line needs both values. The hint below is kept for umol, because the other units have no
  // YPF or PPE to miss.
  if (r->ypf && r->ppe) {
    out << "YPF: " << FormatFixed(*r->ypf, 1, 4) << "  PPE: " << FormatFixed(*r->ppe, 1, 4) << "\n";
  } else if (request.unit == radiometry::ReadoutUnit::Umol) {
    out << "YPF and PPE need the spectrum to span 350..800.5 nm\n";
  }
  return code;
}

}  // namespace veridan::cli
