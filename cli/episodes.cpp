/*
 * Exports an episodic capture file as a matrix or as time traces, in CSV, JCAMP-DX or HDF5.
 * AddEpisodesCommand binds the command line to an EpisodesOptions, and RunEpisodes turns that into
 * an ExportRequest for the episodic library, which does the reading and writing. The options are
 * checked and the output path is settled before the export starts, so a bad request ends without
 * touching the capture. Problems go to `log` with exit code 1, and the summary goes to `out`.
 */
#include "cli/episodes.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "common/output_file.h"
#include "common/text.h"
#include "core/episodic/export.h"

namespace veridan::cli {
namespace {

using common::Lower;

}  // namespace

CLI::App* AddEpisodesCommand(CLI::App& app, EpisodesOptions& o) {
  auto* cmd = app.add_subcommand(
      "episodes",
      "Export an episodic capture file (.EP1 ...) as a matrix: first column wavelength, one "
      "column per episode headed by its elapsed time; or as time series of chosen wavelengths. "
      "The capture is streamed: memory stays bounded whatever its size, and a progress line is "
      "shown on a terminal");
  cmd->add_option("file", o.input, "The episodic capture file of one channel (e.g. run.EP1)")
      ->required();
  cmd->add_option("--skip", o.skip, "Episodes to leave out at the start")
      ->check(CLI::NonNegativeNumber);
  // No check is attached here; RunEpisodes tests the value, ignoring case, and refuses unknown
  // names.
  cmd->add_option("--to", o.to,
                  "Output format: csv (matrix), jcamp (JCAMP-DX: a link block and one spectrum "
                  "block per episode) or hdf5 (datasets wavelength_nm, elapsed_ms and "
                  "spectra[episode][pixel] with their units; attributes mode, start_time, "
                  "channel, integration_ms, delay_ms)")
      ->required();
  cmd->add_option("--trace", o.trace,
                  "Comma-separated wavelengths in nm (e.g. 520,610): write their values against "
                  "elapsed time, interpolated between the two nearest pixels (csv: one column "
                  "per wavelength; hdf5: datasets trace_wavelength_nm and traces added)");
  cmd->add_option("--integration-ms", o.integrationMs,
                  "Integration time the capture was taken with, recorded in the HDF5 file (the "
                  "capture file does not hold it; NaN when not given)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("-o,--output", o.output,
                  "Output file (default: the input name with .csv, .jdx or .h5)");
  cmd->add_flag("--force", o.force, "Replace an output file that already exists");
  return cmd;
}

int RunEpisodes(const EpisodesOptions& o, std::ostream& out, std::ostream& log, bool terminal,
                std::function<std::int64_t()> nowMs) {
  // Returns the exit code as well as logging, so that each error path is a single return
  // statement.
  const auto fail = [&](const std::string& text) {
    log << "veridan-cli: " << text << "\n";
    return 1;
  };
  const std::string to = Lower(o.to);
  episodic::ExportRequest request;
  if (to == "csv") {
    request.format = episodic::ExportFormat::Csv;
  } else if (to == "jcamp") {
    request.format = episodic::ExportFormat::Jcamp;
  } else if (to == "hdf5") {
    request.format = episodic::ExportFormat::Hdf5;
  } else {
    return fail("--to " + o.to + " is not one of csv, jcamp, hdf5");
  }
  if (!o.trace.empty()) {
    if (request.format == episodic::ExportFormat::Jcamp)
      return fail("--trace writes csv or hdf5, not jcamp");
    // Text that cannot be parsed and a list without entries are both refused, since an empty
    // traceNm would carry no wavelengths to trace.
    const auto list = episodic::ParseTraceList(o.trace);
    if (!list || list->empty()) return fail("--trace " + o.trace + " is not a list of wavelengths");
    request.traceNm = *list;
  }
  request.skip = o.skip;
  // Copied only when given, so the request otherwise keeps its own default.
  if (o.integrationMs) request.integrationMs = *o.integrationMs;
  std::filesystem::path output = o.output;
  if (output.empty()) {
    output = o.input;
    // The extension is replaced, not appended as in ConvertedName: run.EP1 gives run.csv.
    // Exporting run.EP2 from the same folder leads to the same name, so it needs -o or --force.
    output.replace_extension(to == "csv" ? ".csv" : to == "jcamp" ? ".jdx" : ".h5");
  }
  if (auto refusal = common::OutputRefusal(output, {o.input}, o.force); !refusal.empty())
    return fail(refusal);
  // An empty function selects the steady clock, which does not jump when the system time is
  // changed; a caller can pass its own clock instead.
  if (!nowMs) {
    nowMs = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  episodic::ProgressLine progress(log, "veridan-cli: exporting " + o.input, nowMs);
  // The callback is attached only for a terminal, which keeps progress updates out of redirected
  // logs. It refers to `progress` by reference, so `progress` must live until the export returns.
  if (terminal)
    request.progress = [&](std::int64_t d, std::int64_t t) { return progress.Update(d, t); };
  episodic::ExportSummary summary;
  try {
    summary = episodic::ExportEpisodeFile(o.input, output, request);
  } catch (const std::exception& e) {
    // Finish is called on the failure path and on the success path, in both cases before the next
    // message is written.
    progress.Finish();
    return fail(e.what());
  }
  progress.Finish();
  out << output.string() << ": " << summary.episodes << " episodes\n";
  return 0;
}

}  // namespace veridan::cli
