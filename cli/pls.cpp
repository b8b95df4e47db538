// veridan-cli pls train / predict.
#include "cli/pls.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>

#include "common/atomic_file.h"
#include "common/install_dir.h"
#include "common/output_file.h"
#include "core/files/spectrum_data.h"
#include "toolbox/pls/mat_model.h"

namespace veridan::cli {

namespace fs = std::filesystem;

namespace {

// Returns the exit status as well, so a step can report and leave in one statement.
int Fail(std::ostream& log, const std::string& command, const std::string& message) {
  log << "veridan-cli pls " << command << ": " << message << "\n";
  return 1;
}

// Carriage returns are removed at the end only, which is where getline leaves them in files with
// Windows line ends.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  return s.substr(b);
}

// Splits at every comma; quotes have no special meaning. Cells are trimmed, so "a , b" gives "a"
// and "b".
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream ss(line);
  std::string cell;
  while (std::getline(ss, cell, ',')) cells.push_back(Trimmed(cell));
  // getline yields nothing after a final comma, so the empty last cell is added here. "mix,1,"
  // then has three cells, and the missing value is noticed instead of the row looking one column
  // short.
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

// The whole cell must be a finite number. "1.5x" stops before the end and fails, an empty cell
// fails, and "nan" or "inf" parse but are turned down by isfinite. from_chars ignores the locale,
// so the decimal sign is a point everywhere.
bool ParseDouble(const std::string& s, double& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

}  // namespace

// The first line that is not blank is the header and every later one is a row. Problems are
// thrown, which RunPlsTrain turns into one line on the log.
PlsValues ParsePlsValues(const std::string& text, const std::string& path) {
  std::istringstream in(text);
  std::string line;
  PlsValues v;
  int lineNo = 0;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so the number in a message matches what an editor shows.
    ++lineNo;
    if (Trimmed(line).empty()) continue;
    const auto cells = SplitCsv(line);
    if (v.labels.empty()) {
      if (cells.size() < 2) throw std::runtime_error(path + ": the header needs file,label...");
      // The first header cell only heads the file column, so its text is not checked.
      v.labels.assign(cells.begin() + 1, cells.end());
      for (const auto& l : v.labels) {
        if (l.empty()) throw std::runtime_error(path + ": an output label is empty");
      }
      continue;
    }
    // One value per label is required, so the training step can fill each row of its Y matrix
    // without gaps.
    if (cells.size() != v.labels.size() + 1) {
      throw std::runtime_error(path + " line " + std::to_string(lineNo) + ": expected " +
                               std::to_string(v.labels.size() + 1) + " cells");
    }
    std::vector<double> row;
    for (std::size_t i = 1; i < cells.size(); ++i) {
      double d = 0;
      if (!ParseDouble(cells[i], d)) {
        throw std::runtime_error(path + " line " + std::to_string(lineNo) + ": '" + cells[i] +
                                 "' is not a number");
      }
      row.push_back(d);
    }
    // Only the file name is kept, to match the keys made by ReadPoints. "a/std1.abs" and
    // "b/std1.abs" therefore count as the same key, and the second is refused.
    const std::string key = fs::path(cells[0]).filename().string();
    if (!v.byFile.emplace(key, row).second) {
      throw std::runtime_error(path + ": " + key + " is listed twice");
    }
  }
  if (v.labels.empty()) throw std::runtime_error(path + " holds no header line");
  return v;
}

namespace {

struct Points {
  std::vector<double> x, y;
  std::string key;  // the row of the known values: the file name, "-N" for spectrum N of several
};

Points Rising(Points p, const std::string& what) {
  // Spectra stored from high to low are turned round: 700, 600, 500 becomes 500, 600, 700, with y
  // moved along so that each value stays with its wavelength.
  if (p.x.size() >= 2 && p.x.front() > p.x.back()) {
    std::reverse(p.x.begin(), p.x.end());
    std::reverse(p.y.begin(), p.y.end());
  }
  for (std::size_t i = 1; i < p.x.size(); ++i) {
    // The negated comparison refuses equal neighbours and also NaN, for which a plain "less or
    // equal" test would be false and let it pass.
    if (!(p.x[i] > p.x[i - 1])) throw std::runtime_error(what + ": the wavelengths do not rise");
  }
  return p;
}

// Every spectrum of a file: one for the program's files, each subfile of a multi-spectrum SPC
// file (each block of a JCAMP-DX LINK file, each column of a table) for other programs'.
std::vector<Points> ReadPoints(const std::string& file, double excitation) {
  const std::string name = fs::path(file).filename().string();
  const auto whole = files::ReadWholeFile(file);
  // A read error is not reported here: control falls through to ReadSpectrumData, whose error is
  // thrown with the file's path.
  if (whole.error.empty() && files::IsForeignSpectrumFile(whole.text, name)) {
    files::ForeignReadOptions options;
    // 0 means that --excitation was not given, so the reader's own default stays.
    if (excitation > 0) options.excitationNm = excitation;
    const auto f = files::ReadForeignSpectra(file, options);
    if (!f.ok()) throw std::runtime_error(f.error);
    std::vector<Points> out;
    for (std::size_t k = 0; k < f.spectra.size(); ++k) {
      const auto d = files::ToSpectrumData(f.spectra[k]);
      // Numbers start at 1 and appear only when the file holds several spectra: three in mix.spc
      // give mix.spc-1 to mix.spc-3, while a single one keeps the bare name. The rows of the
      // values file must use the same names.
      Points p{{d.x.begin(), d.x.end()},
               {d.y.begin(), d.y.end()},
               f.spectra.size() > 1 ? name + "-" + std::to_string(k + 1) : name};
      out.push_back(Rising(std::move(p), file));
    }
    return out;
  }
  const auto r = files::ReadSpectrumData(file);
  if (!r.data) throw std::runtime_error(file + ": " + r.error);
  Points p{{r.data->x.begin(), r.data->x.end()}, {r.data->y.begin(), r.data->y.end()}, name};
  return {Rising(std::move(p), file)};
}

// Six significant digits, so 1234.5678 prints as 1234.57.
std::string G(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

// Both nested commands fill the same PlsOptions, and --excitation of either writes the same field.
// That works because exactly one of them can be given per run.
CLI::App* AddPlsCommand(CLI::App& app, PlsOptions& o) {
  auto* pls = app.add_subcommand(
      "pls", "PLS models for the chemometric analyzer: train one from standards, predict spectra.");
  pls->require_subcommand(1);
  auto* train = pls->add_subcommand(
      "train",
      "Train a PLS model (NIPALS) from standard spectra and their known values, report the "
      "cross-validated error per component count and write the model as a MAT file.");
  train
      ->add_option("--spectra", o.spectra,
                   "Standard spectrum files (e.g. .ABS; also JCAMP-DX, SPC, text tables, where "
                   "each spectrum of a multi-spectrum file is one standard)")
      ->required()
      ->expected(1, -1);
  train
      ->add_option("--values", o.values,
                   "CSV of known values: header 'file,LABEL1,LABEL2,...', then one row per "
                   "spectrum file (named without its folder; spectrum N of a file of several "
                   "as NAME-N, e.g. mix.spc-3)")
      ->required();
  train
      ->add_option("--excitation", o.excitation,
                   "Excitation (laser) wavelength in nm of Raman standards")
      ->check(CLI::PositiveNumber);
  train->add_option("--components", o.components, "Number of PLS components")
      ->required()
      ->check(CLI::Range(1, 50));
  train->add_flag("--autoscale", o.autoscale,
                  "Scale every wavelength to unit variance after mean centring");
  train->add_option("--range", o.range,
                    "Included wavelengths FIRST:LAST in nm (default: all the spectra share)");
  train
      ->add_option("--step", o.step,
                   "Spacing of the model's wavelength axis in nm (default: the spectra's own "
                   "axis when they all share it, else 1)")
      ->check(CLI::Range(0.01, 100.0));
  train
      ->add_option("--folds", o.folds,
                   "Cross-validation folds (sample i goes to fold i mod N); 0 = leave one out")
      ->check(CLI::Range(0, 100000));
  train->add_option("-o,--output", o.output, "Model file to write (e.g. KVModel.mat)")->required();
  train->add_flag("--force", o.force, "Replace a model file that already exists");
  auto* predict = pls->add_subcommand(
      "predict", "Predict every output with T2 and Q for saved spectra with a model file.");
  predict->add_option("--model", o.model, "Model file (.mat)")->required();
  predict
      ->add_option("spectra", o.inputs,
                   "Spectrum files to predict (each spectrum of a multi-spectrum file, "
                   "printed as NAME-N)")
      ->required();
  predict
      ->add_option("--excitation", o.excitation,
                   "Excitation (laser) wavelength in nm of Raman spectra")
      ->check(CLI::PositiveNumber);
  AddMqttOptions(predict, o.mqtt);
  return pls;
}

namespace {

// The wavelengths every standard shares point for point (rising), or empty.
std::vector<double> SharedAxis(const std::vector<Points>& spectra) {
  // The first spectrum is the reference for all others. An empty result sends the caller to an
  // evenly spaced grid.
  if (spectra.empty() || spectra.front().x.size() < 2) return {};
  const auto& x = spectra.front().x;
  for (const auto& s : spectra) {
    if (s.x.size() != x.size()) return {};
    for (std::size_t i = 0; i < x.size(); ++i) {
      // The tolerance is relative, with a floor for small values: at 500 nm points may differ by
      // 0.0005 nm, and below 1 by 0.000001.
      if (std::fabs(s.x[i] - x[i]) > 1e-6 * std::max(1.0, std::fabs(x[i]))) return {};
    }
  }
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (!(x[i] > x[i - 1])) return {};
  }
  return std::vector<double>(x.begin(), x.end());
}

}  // namespace

// Reads the known values and the standards, settles one wavelength axis, resamples each standard
// onto it, reports the cross-validated errors and then writes a model. Any failure gives one log
// line and status 1.
int RunPlsTrain(const PlsOptions& o, std::ostream& out, std::ostream& log) {
  const std::string cmd = "train";
  {
    // The output path is checked before anything is read, so a refusal does not come after a long
    // training.
    std::vector<fs::path> inputs(o.spectra.begin(), o.spectra.end());
    inputs.emplace_back(o.values);
    if (auto refusal = common::OutputRefusal(o.output, inputs, o.force); !refusal.empty())
      return Fail(log, cmd, refusal);
  }
  try {
    const PlsValues values =
        ParsePlsValues(common::ReadWholeFile(o.values, 16u * 1024u * 1024u), o.values);
    std::vector<Points> spectra;
    // lo and hi close in on the range that all standards cover: 400 to 800 and 450 to 900 leave
    // 450 to 800. Taking front and back as the limits relies on ReadPoints returning rising
    // wavelengths.
    double lo = -1e300, hi = 1e300;
    for (const auto& f : o.spectra) {
      for (auto& p : ReadPoints(f, o.excitation)) {
        if (p.x.empty()) return Fail(log, cmd, f + ": no points");
        lo = std::max(lo, p.x.front());
        hi = std::min(hi, p.x.back());
        if (!values.byFile.count(p.key))
          return Fail(log, cmd, o.values + " has no row for " + p.key);
        spectra.push_back(std::move(p));
      }
    }
    if (spectra.size() < 2) return Fail(log, cmd, "a model needs at least 2 standards");
    // Each spectrum has found its row by now, so more rows than spectra means known values for a
    // spectrum that was not given.
    if (values.byFile.size() != spectra.size()) {
      return Fail(log, cmd, o.values + " has rows for files not given with --spectra");
    }
    // Standards measured on one axis train on it as they are: resampling them onto another
    // grid would change the data the model is fitted to.
    std::vector<double> axis = o.step > 0 ? std::vector<double>{} : SharedAxis(spectra);
    double step = 0;
    if (!axis.empty()) {
      // The mean spacing, used only in the closing message; the axis itself may be uneven.
      step = (axis.back() - axis.front()) / static_cast<double>(axis.size() - 1);
    } else {
      step = o.step > 0 ? o.step : 1.0;
      // The grid starts at the first multiple of the step inside the range: lo 400.3 with step 0.5
      // gives 400.5. The small subtraction keeps a lo that is a multiple already from being
      // rounded up by a whole step.
      const double first = std::ceil(lo / step - 1e-9) * step;
      // Each point is computed from its index, so rounding errors do not add up along the axis.
      // The slack on hi keeps a last point that lands a hair above it.
      for (int i = 0; first + i * step <= hi + 1e-9 * std::abs(hi); ++i) {
        axis.push_back(std::round((first + i * step) * 1e6) / 1e6);
      }
    }
    // Standards that do not overlap have lo above hi, so the loop above may add nothing.
    if (axis.size() < 2) return Fail(log, cmd, "the spectra share no wavelength range");
    double from = axis.front(), to = axis.back();
    if (!o.range.empty()) {
      // Both parts are parsed straight into from and to, replacing the full-axis defaults. Equal
      // or reversed limits are refused.
      const auto colon = o.range.find(':');
      if (colon == std::string::npos || !ParseDouble(Trimmed(o.range.substr(0, colon)), from) ||
          !ParseDouble(Trimmed(o.range.substr(colon + 1)), to) || !(from < to)) {
        return Fail(log, cmd, "--range must be FIRST:LAST with FIRST below LAST");
      }
    }
    // Holds positions in axis, counted from 0, not wavelengths. The axis itself keeps its full
    // length.
    std::vector<int> include;
    for (std::size_t i = 0; i < axis.size(); ++i) {
      if (axis[i] >= from - 1e-9 && axis[i] <= to + 1e-9) include.push_back(static_cast<int>(i));
    }
    if (include.size() < 2) {
      return Fail(log, cmd,
                  "the range holds fewer than 2 wavelengths the spectra share (" + G(axis.front()) +
                      " to " + G(axis.back()) + " nm)");
    }
    // A model with the target axis only, to resample every standard the way predictions do.
    pls::Model grid;
    grid.axisscale = axis;
    grid.include = include;
    const Eigen::Index n = static_cast<Eigen::Index>(spectra.size());
    // One row per standard, and one column per included wavelength only.
    Eigen::MatrixXd X(n, static_cast<Eigen::Index>(include.size()));
    Eigen::MatrixXd Y(n, static_cast<Eigen::Index>(values.labels.size()));
    for (Eigen::Index r = 0; r < n; ++r) {
      X.row(r) = pls::ResampleOntoModel(grid, spectra[r].x, spectra[r].y).transpose();
      // The lookup cannot fail, since every key was checked while reading.
      const auto& row = values.byFile.at(spectra[r].key);
      for (std::size_t j = 0; j < row.size(); ++j) Y(r, static_cast<Eigen::Index>(j)) = row[j];
    }
    pls::TrainOptions options{o.components, o.autoscale};
    // For the report only: the number of components stays the one asked for, whatever the errors
    // show.
    const auto cv = pls::CrossValidate(X, Y, options, o.folds);
    out << "cross-validation: "
        << (cv.folds == n ? std::string("leave one out") : std::to_string(cv.folds) + " folds")
        << "\ncomponents";
    for (const auto& l : values.labels) out << "  RMSECV(" << l << ")";
    out << "\n";
    for (std::size_t a = 0; a < cv.rmsecv.size(); ++a) {
      // Entry 0 belongs to one component, hence the added 1.
      out << a + 1;
      for (double e : cv.rmsecv[a]) out << "  " << G(e);
      out << "\n";
    }
    // The final model uses all standards; folds play no part in it.
    const auto model = pls::Train(X, Y, axis, include, values.labels, options);
    pls::WriteModelFile(o.output, model);
    out << "wrote " << o.output << ": " << model.Components() << " components, " << model.Outputs()
        << " outputs, " << model.Variables() << " wavelengths " << G(axis[include.front()])
        << " to " << G(axis[include.back()]) << " nm, step " << G(step) << " nm\n";
    // Just a note: the model has been written and the run still succeeds.
    if (model.Outputs() > 6) out << "note: the analyzer window shows models of 1 to 6 outputs\n";
    return 0;
  } catch (const std::exception& e) {
    return Fail(log, cmd, e.what());
  }
}

// Prints one line per spectrum and hands the same numbers to publishing.
int RunPlsPredict(const PlsOptions& o, std::ostream& out, std::ostream& log) {
  const std::string cmd = "predict";
  try {
    const auto model = pls::ReadModelFile(o.model);
    if (model.modelType != "PLS")
      return Fail(log, cmd, "model type " + model.modelType + " cannot predict");
    // Created after the model has been read and accepted, so an unusable model file ends the run
    // before publishing starts.
    CliPublishing mqtt(o.mqtt, common::ResolveInstallDir());
    for (const auto& f : o.inputs) {
      const auto all = ReadPoints(f, o.excitation);
      for (const Points& p : all) {
        const Eigen::VectorXd x = pls::ResampleOntoModel(model, p.x, p.y);
        // Predict gets a view of x's memory, so x must live until the call returns.
        const auto r = pls::Predict(model, {x.data(), static_cast<std::size_t>(x.size())});
        // Spectrum 3 of data/mix.spc prints as data/mix.spc-3; a single spectrum prints the path
        // as it was given.
        out << (all.size() > 1 ? (fs::path(f).parent_path() / p.key).string() : f);
        for (int j = 0; j < model.Outputs(); ++j)
          out << "  " << model.labels[j] << " " << G(r.y(j));
        out << "  T2 " << G(r.T2) << "  Q " << G(r.Q) << "\n";
        // As the analyzer window logs a prediction.
        applications::LogRecord rec;
        rec.application = "analyzer";
        // Unlike the printed line, the record carries the name without its folder. It also serves
        // as the default sample ID.
        const std::string name =
            all.size() > 1 ? p.key : std::filesystem::path(f).filename().string();
        std::string text = name;
        for (int j = 0; j < model.Outputs(); ++j) {
          rec.values.push_back({model.labels[j], r.y(j), ""});
          text += "  " + model.labels[j] + " " + G(r.y(j));
        }
        rec.values.push_back({"T2", r.T2, ""});
        rec.values.push_back({"Q", r.Q, ""});
        rec.texts.emplace_back("model", std::filesystem::path(o.model).filename().string());
        mqtt.Result(rec, text + "  T2 " + G(r.T2) + "  Q " + G(r.Q), "CMData.log", name);
      }
    }
    // The predictions are already printed here, so a broker that does not answer changes only the
    // exit status and the log.
    return mqtt.Finish(0, cmd, log);
  } catch (const std::exception& e) {
    return Fail(log, cmd, e.what());
  }
}

int RunPls(const CLI::App& pls, const PlsOptions& o, std::ostream& out, std::ostream& log) {
  // The parser demands one of the two nested commands, so anything but train is predict.
  if (pls.got_subcommand("train")) return RunPlsTrain(o, out, log);
  return RunPlsPredict(o, out, log);
}

}  // namespace veridan::cli
