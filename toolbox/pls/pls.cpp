// PLS by NIPALS with prediction, T2/Q and cross-validation.
#include "toolbox/pls/pls.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veridan::pls {

namespace {

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool AllFinite(const Eigen::MatrixXd& m) {
  return m.allFinite();
}

// What one run of Fit yields, before R or B exist. Train turns it into a Model, while
// CrossValidate uses it directly and derives its own R for each fold.
struct Fitted {
  Eigen::VectorXd xmean, xscale, ymean, scoreVar;
  Eigen::MatrixXd W, P, C;
};

// The NIPALS iterations on a copy of the data; u starts from the output column with the
// largest remaining variance so each component follows the strongest remaining relation.
Fitted Fit(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y, const TrainOptions& o) {
  const Eigen::Index n = X.rows(), p = X.cols(), m = Y.cols();
  const int k = o.components;
  Fitted f;
  f.xmean = X.colwise().mean().transpose();
  f.ymean = Y.colwise().mean().transpose();
  // Centred working copies. Each component is subtracted from them in turn, so later components
  // see only what earlier ones left over.
  Eigen::MatrixXd Xc = X.rowwise() - f.xmean.transpose();
  Eigen::MatrixXd Yc = Y.rowwise() - f.ymean.transpose();
  f.xscale = Eigen::VectorXd::Ones(p);
  if (o.autoscale) {
    for (Eigen::Index j = 0; j < p; ++j) {
      // The sample standard deviation: a column 1, 3 is centred to -1, 1 and gives sqrt(2 / 1),
      // about 1.414. It needs n of at least 2, which both callers guarantee.
      const double sd = std::sqrt(Xc.col(j).squaredNorm() / static_cast<double>(n - 1));
      // A constant variable carries nothing; leaving it unscaled keeps it at zero.
      f.xscale(j) = sd > 0 ? sd : 1.0;
      Xc.col(j) /= f.xscale(j);
    }
  }
  f.W.resize(p, k);
  f.P.resize(p, k);
  f.C.resize(m, k);
  f.scoreVar.resize(k);
  // The size of the relation between X and Y before any component is removed. It is the yardstick
  // for deciding below that nothing is left, so that test does not depend on the units of the
  // data.
  const double start = (Xc.transpose() * Yc).norm();
  if (!(start > 0)) throw PlsError("the output values do not vary with the spectra");
  Eigen::VectorXd w(p), t(n), tOld(n), c(m), u(n), ld(p);
  for (int a = 0; a < k; ++a) {
    Eigen::Index best = 0;
    Yc.colwise().squaredNorm().maxCoeff(&best);
    u = Yc.col(best);
    // With a zero start the first pass cannot count as converged for a nonzero t, so several
    // outputs get at least two passes.
    tOld.setZero();
    // The cap bounds the work when convergence is slow. Reaching it is not an error; the last t, w
    // and c are used.
    for (int it = 0; it < 500; ++it) {
      w.noalias() = Xc.transpose() * u;
      const double nw = w.norm();
      // Almost no relation is left, so normalising w would only amplify rounding noise. The
      // negated comparison also catches NaN. Since a counts from 0, it equals the number of
      // components already found.
      if (!(nw > 1e-12 * start)) {
        throw PlsError("the data support only " + std::to_string(a) + " components");
      }
      w /= nw;
      t.noalias() = Xc * w;
      c.noalias() = Yc.transpose() * t / t.squaredNorm();
      // With one output, the next u would be the same column times a positive factor, and the
      // normalised w would not change. One pass is exact.
      if (m == 1) break;
      u = Yc * c / c.squaredNorm();
      if ((t - tOld).norm() <= 1e-12 * t.norm()) break;
      tOld = t;
    }
    const double tt = t.squaredNorm();
    if (!(tt > 0)) throw PlsError("the data support only " + std::to_string(a) + " components");
    // The loading is the regression of the remaining X on t. Both ld and c must come from the data
    // before the subtraction below.
    ld.noalias() = Xc.transpose() * t / tt;
    // Removes the part of X that t explains. The remaining columns are orthogonal to t, so the
    // scores of later components are uncorrelated with these.
    Xc.noalias() -= t * ld.transpose();
    Yc.noalias() -= t * c.transpose();
    f.W.col(a) = w;
    f.P.col(a) = ld;
    f.C.col(a) = c;
    // t has mean zero because X was centred, so its sum of squares over n - 1 is its variance.
    // Predict divides by it to get T2.
    f.scoreVar(a) = tt / static_cast<double>(n - 1);
  }
  return f;
}

// Shared by Train and CrossValidate so that Fit can assume matching rows, finite values and at
// least two samples.
void CheckTrainingData(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y, const TrainOptions& o) {
  if (X.rows() != Y.rows()) {
    throw PlsError(std::to_string(X.rows()) + " spectra but " + std::to_string(Y.rows()) +
                   " rows of values");
  }
  if (X.rows() < 2) throw PlsError("at least 2 samples are needed");
  if (X.cols() < 1) throw PlsError("no wavelengths are included");
  if (Y.cols() < 1) throw PlsError("no output values");
  if (o.components < 1) throw PlsError("the number of components must be at least 1");
  // Centring uses up one degree of freedom, so 10 samples with 200 wavelengths support at most 9
  // components. Passing this limit is no promise: Fit can still find fewer in dependent data.
  const Eigen::Index limit = std::min(X.rows() - 1, X.cols());
  if (o.components > limit) {
    throw PlsError(std::to_string(o.components) + " components need more than " +
                   std::to_string(X.rows()) + " samples and " + std::to_string(X.cols()) +
                   " wavelengths");
  }
  if (!AllFinite(X)) throw PlsError("a spectrum value is not a finite number");
  if (!AllFinite(Y)) throw PlsError("an output value is not a finite number");
}

}  // namespace

// Used both for models read from a file and for freshly trained ones. Predict and
// ResampleOntoModel index and multiply without repeating these checks, so a model must pass here
// first, and again after its fields change.
void Finish(Model& m) {
  const int v = static_cast<int>(m.axisscale.size());
  // The expected shapes come from three sources: include gives the variables, labels the outputs
  // and the columns of W the components. The other matrices are measured against these.
  const int p = m.Variables(), n = m.Outputs(), k = static_cast<int>(m.W.cols());
  if (v < 2) throw PlsError("model axisscale needs at least 2 wavelengths");
  for (int i = 0; i < v; ++i) {
    if (!std::isfinite(m.axisscale[i])) throw PlsError("model axisscale is not finite");
    // Strictly rising, so equal neighbours are refused as well.
    if (i > 0 && !(m.axisscale[i] > m.axisscale[i - 1])) {
      throw PlsError("model axisscale does not rise");
    }
  }
  if (p < 1) throw PlsError("model includes no variables");
  for (int i = 0; i < p; ++i) {
    // ResampleOntoModel uses these values directly as indices into axisscale. The rising order
    // tested next also rules out duplicates.
    if (m.include[i] < 0 || m.include[i] >= v) throw PlsError("model include index out of range");
    if (i > 0 && m.include[i] <= m.include[i - 1]) throw PlsError("model include does not rise");
  }
  if (n < 1) throw PlsError("model has no outputs");
  if (k < 1) throw PlsError("model has no components");
  // A component takes one direction of the variables' space: more cannot be, and the
  // component-square products below would be sized by a forged count.
  if (k > p) {
    throw PlsError("model has " + std::to_string(k) + " components, more than its " +
                   std::to_string(p) + " variables");
  }
  // Vectors go through the same check as matrices with one column. Sizes are compared before
  // values, so the message names the more basic fault first.
  const auto shape = [](const Eigen::MatrixXd& a, Eigen::Index r, Eigen::Index c,
                        const char* name) {
    if (a.rows() != r || a.cols() != c) {
      throw PlsError(std::string("model ") + name + " is " + std::to_string(a.rows()) + "x" +
                     std::to_string(a.cols()) + ", expected " + std::to_string(r) + "x" +
                     std::to_string(c));
    }
    if (!a.allFinite()) throw PlsError(std::string("model ") + name + " is not finite");
  };
  shape(m.xmean, p, 1, "xmean");
  shape(m.xscale, p, 1, "xscale");
  shape(m.ymean, n, 1, "ymean");
  shape(m.W, p, k, "W");
  shape(m.P, p, k, "P");
  shape(m.C, n, k, "C");
  shape(m.B, p, n, "B");
  shape(m.scoreVar, k, 1, "scorevar");
  // Dividing by a subnormal scale or variance overflows for ordinary data.
  constexpr double kSmallest = std::numeric_limits<double>::min();
  if (!(m.xscale.array() >= kSmallest).all()) {
    throw PlsError("model xscale must be positive normal numbers");
  }
  if (!(m.scoreVar.array() >= kSmallest).all()) {
    throw PlsError("model scorevar must be positive normal numbers");
  }
  // W applies to data reduced component by component, whereas R gives the same scores from the
  // full preprocessed x in one product. With one component, w = (0.6, 0.8) and p = (0.5, 1), P'W
  // is 0.3 + 0.8 = 1.1 and R is w / 1.1, about (0.545, 0.727).
  const Eigen::MatrixXd pw = m.P.transpose() * m.W;
  Eigen::FullPivLU<Eigen::MatrixXd> lu(pw);
  if (!lu.isInvertible()) throw PlsError("model loadings and weights are degenerate");
  m.R = m.W * lu.inverse();
  // A matrix can count as invertible and still have an inverse so large that the product
  // overflows, hence the second test.
  if (!m.R.allFinite()) throw PlsError("model loadings and weights are degenerate");
}

// The values must be in the order of include, as ResampleOntoModel returns them. Centring and
// scaling happen here, so the caller must not do them beforehand.
Prediction Predict(const Model& m, std::span<const double> included) {
  const Eigen::Index p = m.Variables();
  if (static_cast<Eigen::Index>(included.size()) != p) {
    throw PlsError("data has " + std::to_string(included.size()) + " values, the model " +
                   std::to_string(p));
  }
  Eigen::Map<const Eigen::VectorXd> x(included.data(), p);
  if (!x.allFinite()) throw PlsError("data values must be finite numbers");
  const Eigen::VectorXd xs = (x - m.xmean).cwiseQuotient(m.xscale);
  Prediction r;
  const Eigen::VectorXd t = m.R.transpose() * xs;
  // The outputs come straight from B, while the scores t serve only T2 and Q.
  r.y = m.ymean + m.B.transpose() * xs;
  // Each squared score is measured against its variance in training: scores (2, 1) with variances
  // (4, 1) give 4/4 + 1/1 = 2.
  r.T2 = (t.array().square() / m.scoreVar.array()).sum();
  // P * t rebuilds x from its scores. Q is the squared length of what the components cannot
  // explain, in preprocessed units.
  r.Q = (xs - m.P * t).squaredNorm();
  // A model whose numbers overflow for these data predicts nothing that can be used.
  if (!xs.allFinite() || !r.y.allFinite() || !std::isfinite(r.T2) || !std::isfinite(r.Q)) {
    throw PlsError("model gives no finite prediction for these data (check the model file)");
  }
  return r;
}

Eigen::VectorXd ResampleOntoModel(const Model& m, std::span<const double> axis,
                                  std::span<const double> values) {
  if (axis.size() != values.size()) {
    throw PlsError("data has " + std::to_string(values.size()) + " values but " +
                   std::to_string(axis.size()) + " wavelengths");
  }
  if (axis.size() < 2) throw PlsError("data needs at least 2 points");
  for (std::size_t i = 0; i < axis.size(); ++i) {
    if (!std::isfinite(axis[i]) || !std::isfinite(values[i])) {
      throw PlsError("data values and wavelengths must be finite numbers");
    }
    if (i > 0 && !(axis[i] > axis[i - 1])) throw PlsError("data wavelengths must rise");
  }
  // The analyzer's wavelength list may stop just short of the model's last wavelength (it
  // steps from a whole number); up to one end spacing beyond the data is extrapolated.
  const std::size_t last = axis.size() - 1;
  // One end spacing of slack, with a tiny margin for rounding. An axis that starts 400, 402
  // accepts model wavelengths down to about 398.
  const double below = axis.front() - (axis[1] - axis[0]) * (1 + 1e-9);
  const double above = axis[last] + (axis[last] - axis[last - 1]) * (1 + 1e-9);
  Eigen::VectorXd out(m.Variables());
  for (int i = 0; i < m.Variables(); ++i) {
    const double wl = m.axisscale[m.include[i]];
    if (wl < below || wl > above) {
      throw PlsError("data do not cover the model wavelength " + Num(wl) + " nm");
    }
    // Finds the first data point at or above wl. The two corrections below move to the nearest end
    // pair, so j - 1 and j are valid indices even when wl lies outside the data.
    auto hi = std::lower_bound(axis.begin(), axis.end(), wl);
    if (hi == axis.end()) --hi;
    if (hi == axis.begin()) ++hi;
    const std::size_t j = static_cast<std::size_t>(hi - axis.begin());
    const double x0 = axis[j - 1], x1 = axis[j];
    // The position between the two points, below 0 or above 1 when extrapolating. For points 400
    // and 402 with values 1 and 3, 401 gives f = 0.5 and the value 2; 403 gives f = 1.5 and the
    // value 4.
    const double f = (wl - x0) / (x1 - x0);
    out(i) = values[j - 1] + (values[j] - values[j - 1]) * f;
  }
  return out;
}

Model Train(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y, std::vector<double> axisscale,
            std::vector<int> include, std::vector<std::string> labels, const TrainOptions& o) {
  CheckTrainingData(X, Y, o);
  // Ties each column of X to one index in include. Finish later checks the indices themselves
  // against the axis.
  if (static_cast<Eigen::Index>(include.size()) != X.cols()) {
    throw PlsError("included wavelengths and spectrum columns differ");
  }
  if (static_cast<Eigen::Index>(labels.size()) != Y.cols()) {
    throw PlsError("output labels and value columns differ");
  }
  Fitted f = Fit(X, Y, o);
  Model m;
  m.labels = std::move(labels);
  m.axisscale = std::move(axisscale);
  m.include = std::move(include);
  m.xmean = f.xmean;
  m.xscale = f.xscale;
  m.ymean = f.ymean;
  m.W = f.W;
  m.P = f.P;
  m.C = f.C;
  m.scoreVar = f.scoreVar;
  m.autoscale = o.autoscale;
  m.B.resize(m.W.rows(), m.C.rows());
  // B needs R, and R comes from Finish, which insists on a finite B of the right shape. Zeros
  // satisfy that check until the real coefficients can be computed.
  m.B.setZero();
  Finish(m);
  // Scores are x * R and outputs are scores * C', so the two products merge into one coefficient
  // matrix. This must follow Finish.
  m.B = m.R * m.C.transpose();
  return m;
}

CrossValidation CrossValidate(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y,
                              const TrainOptions& o, int folds) {
  CheckTrainingData(X, Y, o);
  const Eigen::Index n = X.rows(), m = Y.cols();
  const int k = o.components;
  // Leave-one-out is the case of as many folds as samples.
  if (folds <= 0 || folds > n) folds = static_cast<int>(n);
  if (folds < 2) throw PlsError("cross-validation needs at least 2 folds");
  Eigen::MatrixXd sse = Eigen::MatrixXd::Zero(k, m);
  for (int fold = 0; fold < folds; ++fold) {
    std::vector<Eigen::Index> train, test;
    // Samples are dealt out in turn: with 7 samples and 3 folds, fold 0 tests samples 0, 3 and 6
    // and trains on the other four. Neighbouring samples, such as repeat measurements, therefore
    // land in different folds.
    for (Eigen::Index i = 0; i < n; ++i) (i % folds == fold ? test : train).push_back(i);
    if (test.empty()) continue;
    const Eigen::Index nt = static_cast<Eigen::Index>(train.size());
    // The limit is tested again because each fold trains on fewer samples: 10 samples in 5 folds
    // leave 8, which allow at most 7 components. It also gives Fit the two samples it needs.
    if (k > std::min<Eigen::Index>(nt - 1, X.cols())) {
      throw PlsError(std::to_string(k) + " components need more samples per fold");
    }
    Eigen::MatrixXd Xt(nt, X.cols()), Yt(nt, m);
    for (Eigen::Index r = 0; r < nt; ++r) {
      Xt.row(r) = X.row(train[r]);
      Yt.row(r) = Y.row(train[r]);
    }
    // Means and scales come from the training samples alone, so the samples held out have no
    // influence on the model that predicts them.
    const Fitted f = Fit(Xt, Yt, o);
    const Eigen::MatrixXd pw = f.P.transpose() * f.W;
    const Eigen::MatrixXd R = f.W * pw.inverse();
    for (Eigen::Index i : test) {
      const Eigen::VectorXd xs = (X.row(i).transpose() - f.xmean).cwiseQuotient(f.xscale);
      const Eigen::VectorXd t = R.transpose() * xs;
      Eigen::VectorXd y = f.ymean;
      for (int a = 0; a < k; ++a) {
        // Adds one component at a time, so after step a, y is the prediction of a model with a + 1
        // components. A single fit with k components thus yields the errors for every smaller
        // model too.
        y += t(a) * f.C.col(a);
        sse.row(a) += (y - Y.row(i).transpose()).array().square().matrix().transpose();
      }
    }
  }
  CrossValidation cv;
  cv.folds = folds;
  cv.rmsecv.assign(k, std::vector<double>(m));
  for (int a = 0; a < k; ++a) {
    // Each sample is tested in exactly one fold, so the squared errors are averaged over all n
    // samples. A sum of 1 over 4 samples gives 0.5.
    for (Eigen::Index j = 0; j < m; ++j) cv.rmsecv[a][j] = std::sqrt(sse(a, j) / n);
  }
  return cv;
}

}  // namespace veridan::pls
