// The "pls" command of veridan-cli: training a PLS model from saved standard spectra with
// cross-validation, and predicting saved spectra with a model file.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace CLI {
class App;
}

#include "cli/mqtt_option.h"

namespace veridan::cli {

struct PlsOptions {
  // train
  std::vector<std::string> spectra;
  std::string values;  // CSV: file,label1,label2,...
  int components = 1;
  bool autoscale = false;
  std::string range;  // "FIRST:LAST" nm
  double step = 0;    // 0: the standards' own axis when they share one, else 1 nm
  int folds = 0;      // 0: leave-one-out
  std::string output;
  bool force = false;     // replace an existing model file
  double excitation = 0;  // nm, for Raman-shift spectra (train and predict)
  // predict
  std::string model;
  std::vector<std::string> inputs;
  MqttOptions mqtt;
};

// The known values of the standards: a CSV with the header "file,LABEL1,LABEL2,..." and one
// row per spectrum file. Throws std::runtime_error naming `path` and the line on bad input.
struct PlsValues {
  std::vector<std::string> labels;
  std::map<std::string, std::vector<double>> byFile;  // key: file name without folder
};
PlsValues ParsePlsValues(const std::string& text, const std::string& path);

CLI::App* AddPlsCommand(CLI::App& app, PlsOptions& options);
int RunPls(const CLI::App& plsCommand, const PlsOptions& options, std::ostream& out,
           std::ostream& log);

// The training and prediction steps, also used by tests.
int RunPlsTrain(const PlsOptions& options, std::ostream& out, std::ostream& log);
int RunPlsPredict(const PlsOptions& options, std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
