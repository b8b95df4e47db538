// The "acquire" command of veridan-cli: the program's core run headlessly against the device
// library (hardware or simulator), ending in a spectrum file.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/convert.h"
#include "cli/mqtt_option.h"
#include "cli/options.h"
#include "core/files/spectrum_data.h"
#include "core/files/spectrum_file.h"
#include "core/platform/clock.h"
#include "core/state/context.h"

namespace CLI {
class App;
}

namespace veridan::cli {

struct AcquireOptions {
  std::string installDir;
  std::string simScene;  // empty: no simulator unless the settings or KVD_SIM select one
  int simDevices = 1;
  std::string simModel;  // the simulated units' models, comma separated; empty: the default
  bool simNoNoise = false;
  bool light = true;
  bool sampleIn = false;
  std::optional<int> integrationMs;
  std::optional<int> average;
  std::optional<int> boxcar;
  std::optional<int> savGol;
  bool captureDark = false;
  bool captureReference = false;
  std::string mode = "scope";
  int scans = 1;
  std::string grid;  // "START,INC,END" in nm; empty writes one line per pixel
  std::string output;
  std::string format = "ssm";  // ssm (the program's text format), csv, spc, jcamp
  int timeoutS = 60;
  std::string unit = "watt";  // radiometric unit: watt, uwatt, umol, lux, fc
  bool saveSettings = false;  // kv.ini is left as it was unless asked
  bool force = false;         // replace output files that exist
  bool json = false;
  bool verbose = false;
  // Episodic capture: --episodes N writes N episodes per channel to -o NAME (NAME1, NAME2 ...).
  int episodes = 0;
  int episodeDelayMs = 0;
  // --rate S: measure the sustained acquisition rate for S seconds (continuous acquisition)
  // and print it instead of saving a spectrum.
  double rateSeconds = 0;
  // --trigger external: the LIBS window's capture (dark, trigger armed, `shots` spectra
  // accumulated); --fire N: the simulated laser fires those N shots.
  std::string trigger = "none";
  int fire = 0;
  std::string server;  // HOST:PORT of a network spectrometer server; empty: the device library
  // The simulated instrument family for this run only (usb, pb300, ib300, fernline, micronir).
  std::string instrument;
  // Not an option: the clock the run waits on (null: the system clock). Tests give one that
  // moves the simulator's time on instead of sleeping.
  platform::Clock* clock = nullptr;
  MqttOptions mqtt;  // --mqtt: the radiometric readout as a result; --mqtt-spectra: spectra
};

// Default file name of a mode: veridan.SSM, .ABS, .TRM or .IRR.
std::string DefaultOutputName(int mode);
// Default file name for a format: the mode's name for the text format, else veridan.csv,
// veridan.spc or veridan.jdx.
std::string DefaultOutputName(int mode, const std::string& format);

// Name of channel n's file in a multi-channel save, as the program names it: "-c" + n before
// the first point of the file name ("run.SSM" -> "run-c2.SSM"; no point: "-c2run").
std::filesystem::path ChannelFileName(const std::filesystem::path& path, int channel);

// Why `path`'s folder cannot take a new file; empty when it can.
std::string DestinationProblem(const std::filesystem::path& path);

// Writes the current channel's work spectrum to `path` in `format`: the program's text format
// through the spectrum file writer (the export grid when it is on), else CSV, SPC or JCAMP-DX
// of the same points. The local and the server acquisitions both save through it.
void WriteWorkSpectrum(state::Context& ctx, files::FileState& fs, files::FileHost* host,
                       OutputFormat format, files::SpectrumKind kind,
                       const std::filesystem::path& path);

// Adds the "acquire" subcommand filling `options`; the caller runs RunAcquire when parsed.
CLI::App* AddAcquireCommand(CLI::App& app, AcquireOptions& options);

// Runs the acquisition; messages go to `log`, one line each. 0 on success, 1 when refused
// before measuring (settings, options, destination), 2 without a device, 3 when the
// acquisition failed; nothing is written in the requested file's place on failure.
int RunAcquire(const AcquireOptions& options, std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
