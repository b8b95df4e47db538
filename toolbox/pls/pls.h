// Partial least squares: the model the toolbox predicts with, its training by NIPALS, the
// prediction with Hotelling T2 and Q, and cross-validation. No Qt, no files (see mat_model.h).
#pragma once

#include <Eigen/Dense>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace veridan::pls {

// A refusal that is reported to the user as it stands (bad data, bad model, bad request).
class PlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One PLS model over the included variables of a wavelength axis. x is preprocessed as
// (x - xmean) / xscale (xscale all ones without autoscaling); y is centred only.
struct Model {
  std::string modelType = "PLS";
  std::vector<std::string> labels;  // one per output
  std::vector<double> axisscale;    // the full wavelength axis, nm, rising
  std::vector<int> include;         // 0-based indices into axisscale, rising
  Eigen::VectorXd xmean, xscale;    // per included variable
  Eigen::VectorXd ymean;            // per output
  Eigen::MatrixXd W;                // weights, variables x components
  Eigen::MatrixXd P;                // x loadings, variables x components
  Eigen::MatrixXd C;                // y loadings, outputs x components
  Eigen::MatrixXd B;                // regression coefficients, variables x outputs
  Eigen::VectorXd scoreVar;         // variance of each component's training scores
  bool autoscale = false;
  // Derived by Finish(): scores of preprocessed x are x * R.
  Eigen::MatrixXd R;

  int Variables() const { return static_cast<int>(include.size()); }
  int Outputs() const { return static_cast<int>(labels.size()); }
  int Components() const { return static_cast<int>(W.cols()); }
};

// Checks every size and value and derives R; throws PlsError naming the first fault.
void Finish(Model& model);

struct Prediction {
  Eigen::VectorXd y;  // one per output
  double T2 = 0;
  double Q = 0;
};

// Prediction from the included variables (already on the model's axis, not preprocessed).
Prediction Predict(const Model& model, std::span<const double> included);

// Linear interpolation of (axis, values) onto the model's included wavelengths. The axis must
// rise strictly and cover them; values must be finite. Throws PlsError otherwise.
Eigen::VectorXd ResampleOntoModel(const Model& model, std::span<const double> axis,
                                  std::span<const double> values);

struct TrainOptions {
  int components = 1;
  bool autoscale = false;
};

// Fits a model to X (samples x included variables) and Y (samples x outputs) by NIPALS.
// axis/include/labels are taken over as they are. Throws PlsError for data that cannot
// support the request (too few samples, more components than the data's rank, non-finite).
Model Train(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y, std::vector<double> axisscale,
            std::vector<int> include, std::vector<std::string> labels, const TrainOptions& options);

// Root mean squared error of cross-validated predictions, [components - 1][output].
struct CrossValidation {
  std::vector<std::vector<double>> rmsecv;
  int folds = 0;
};

// folds 0 (or >= samples) is leave-one-out; otherwise samples i go to fold i % folds.
CrossValidation CrossValidate(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y,
                              const TrainOptions& options, int folds);

}  // namespace veridan::pls
