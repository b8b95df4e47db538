// PLS training, prediction, T2/Q and cross-validation against independent computations.
#include "toolbox/pls/pls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace veridan::pls {
namespace {

// Compares the PLS code with results reached another way: a Krylov least-squares solution,
// ordinary least squares, geometry that can be worked out by hand, and a leave-one-out loop
// written out in full. The small helpers train on every variable with a made-up axis and predict
// one matrix row at a time, so the tests deal only in matrices. Random data come from seeded
// generators in most tests, and the refusal tests match a fragment of the error text.
std::vector<int> Iota(int n) {
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) v[i] = i;
  return v;
}

std::vector<double> Axis(int n, double first = 500, double step = 1) {
  std::vector<double> a(n);
  for (int i = 0; i < n; ++i) a[i] = first + step * i;
  return a;
}

Model TrainPlain(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y, int k,
                 bool autoscale = false) {
  std::vector<std::string> labels;
  for (Eigen::Index j = 0; j < Y.cols(); ++j) labels.push_back("y" + std::to_string(j));
  return Train(X, Y, Axis(static_cast<int>(X.cols())), Iota(static_cast<int>(X.cols())), labels,
               {k, autoscale});
}

Eigen::VectorXd PredictRow(const Model& m, const Eigen::MatrixXd& X, Eigen::Index r) {
  // Eigen stores matrices by column, so a row is not contiguous in memory. The copy gives Predict
  // a plain run of doubles, and it must outlive the call that views it.
  const Eigen::VectorXd x = X.row(r).transpose();
  return Predict(m, {x.data(), static_cast<std::size_t>(x.size())}).y;
}

// PLS1 with k components is least squares of y on X restricted to the Krylov space
// span{X'y, (X'X)X'y, ...} (Helland 1988): a second way to the same coefficients.
Eigen::VectorXd KrylovPls1(const Eigen::MatrixXd& Xc, const Eigen::VectorXd& yc, int k) {
  Eigen::MatrixXd V(Xc.cols(), k);
  V.col(0) = Xc.transpose() * yc;
  for (int a = 1; a < k; ++a) V.col(a) = Xc.transpose() * (Xc * V.col(a - 1));
  const Eigen::MatrixXd XV = Xc * V;
  // Solves for k weights on the columns of XV, a small k by k system; multiplying by V then turns
  // them into one coefficient per variable of the centred data.
  const Eigen::VectorXd coef = (XV.transpose() * XV).ldlt().solve(XV.transpose() * yc);
  return V * coef;
}

TEST(PlsTrain, Pls1EqualsKrylovLeastSquaresAndOlsAtFullRank) {
  // A small fixed data set: 7 samples, 4 variables.
  Eigen::MatrixXd X(7, 4);
  X << 2.0, 1.0, 0.5, 3.1,  //
      1.5, 2.2, 0.7, 2.4,   //
      3.1, 0.4, 1.9, 1.0,   //
      0.8, 1.7, 2.5, 0.3,   //
      2.6, 2.9, 1.1, 1.8,   //
      1.2, 0.6, 3.0, 2.2,   //
      3.3, 1.4, 0.2, 0.9;
  Eigen::MatrixXd Y(7, 1);
  Y << 1.2, 0.7, 2.3, 1.9, 1.1, 2.8, 1.6;
  const Eigen::RowVectorXd mx = X.colwise().mean();
  const double my = Y.mean();
  const Eigen::MatrixXd Xc = X.rowwise() - mx;
  const Eigen::VectorXd yc = Y.col(0).array() - my;
  for (int k = 1; k <= 4; ++k) {
    const Model m = TrainPlain(X, Y, k);
    const Eigen::VectorXd b = KrylovPls1(Xc, yc, k);
    for (Eigen::Index r = 0; r < X.rows(); ++r) {
      // The Krylov coefficients apply to centred data, so the training means are taken off the row
      // and the mean of y is added back.
      const double expected = my + (X.row(r) - mx).dot(b);
      EXPECT_NEAR(PredictRow(m, X, r)(0), expected, 1e-10) << "k=" << k << " row " << r;
    }
  }
  // With all 4 components PLS is ordinary least squares with an intercept.
  Eigen::MatrixXd A(7, 5);
  // The column of ones supplies the intercept that mean-centring provides on the PLS side.
  A << Eigen::VectorXd::Ones(7), X;
  const Eigen::VectorXd ols = A.colPivHouseholderQr().solve(Y.col(0));
  const Model full = TrainPlain(X, Y, 4);
  for (Eigen::Index r = 0; r < 7; ++r) {
    EXPECT_NEAR(PredictRow(full, X, r)(0), A.row(r).dot(ols), 1e-10);
  }
}

TEST(PlsTrain, TrainingScoresGiveT2SumOfComponentsTimesNMinusOne) {
  // Each component's training scores have variance scorevar, so T2 summed over the training
  // set is k (n - 1) whatever the data; the same check with autoscaling.
  std::mt19937 rng(7);
  std::normal_distribution<double> g;
  Eigen::MatrixXd X(12, 9), Y(12, 2);
  for (Eigen::Index i = 0; i < X.size(); ++i) X.data()[i] = g(rng);
  for (Eigen::Index i = 0; i < Y.size(); ++i) Y.data()[i] = g(rng);
  for (bool autoscale : {false, true}) {
    const Model m = TrainPlain(X, Y, 3, autoscale);
    double sum = 0;
    for (Eigen::Index r = 0; r < X.rows(); ++r) {
      const Eigen::VectorXd x = X.row(r).transpose();
      sum += Predict(m, {x.data(), 9}).T2;
    }
    // 12 samples give n - 1 = 11, so three components sum to 33, with or without autoscaling.
    EXPECT_NEAR(sum, 3 * 11.0, 1e-9);
  }
}

TEST(PlsPredict, QIsTheSquaredDistanceOffTheModelPlane) {
  // Samples built from 2 loadings only: with 2 components they lie in the model plane (Q 0);
  // adding a direction orthogonal to the data adds exactly its squared length.
  Eigen::MatrixXd X(6, 5);
  Eigen::VectorXd a(5), b(5), d(5);
  a << 1, 0, 1, 0, 0;
  b << 0, 1, 0, 1, 0;
  d << 0, 0, 0, 0, 0.3;  // orthogonal to a and b
  const double ca[] = {0.1, 0.5, 0.9, 0.3, 0.7, 0.2}, cb[] = {0.4, 0.1, 0.6, 0.8, 0.2, 0.5};
  Eigen::MatrixXd Y(6, 1);
  for (int i = 0; i < 6; ++i) {
    X.row(i) = (ca[i] * a + cb[i] * b).transpose();
    // Y is the amount of loading a itself, an exact linear function of X, so two components can
    // predict it without error.
    Y(i, 0) = ca[i];
  }
  const Model m = TrainPlain(X, Y, 2);
  // A mixture that is not among the training rows. Centring keeps it in the plane of a and b,
  // because the training mean is also a combination of the two.
  Eigen::VectorXd inPlane = 0.45 * a + 0.35 * b;
  EXPECT_NEAR(Predict(m, {inPlane.data(), 5}).Q, 0.0, 1e-18);
  EXPECT_NEAR(Predict(m, {inPlane.data(), 5}).y(0), 0.45, 1e-12);
  Eigen::VectorXd off = inPlane + d;
  // d has length 0.3 and is orthogonal to the plane, so it adds 0.3 squared = 0.09 to Q.
  EXPECT_NEAR(Predict(m, {off.data(), 5}).Q, 0.09, 1e-12);
}

struct Mixtures {
  Eigen::MatrixXd X, Y;
};

// Beer-Lambert mixtures of three Gaussian bands over 120 wavelengths with a little noise.
Mixtures Simulate(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> conc(0, 10);
  std::normal_distribution<double> noise(0, 1e-3);
  const double centre[] = {530, 570, 600}, width[] = {15, 20, 10};
  Mixtures m{Eigen::MatrixXd(n, 120), Eigen::MatrixXd(n, 3)};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 3; ++j) m.Y(i, j) = conc(rng);
    for (int v = 0; v < 120; ++v) {
      const double wl = 500 + v;
      double a = 0.02;  // baseline
      for (int j = 0; j < 3; ++j) {
        // Absorbance is additive: a concentration of 10 adds at most 0.5 at its band centre,
        // against noise of 0.001.
        a += 0.05 * m.Y(i, j) * std::exp(-0.5 * std::pow((wl - centre[j]) / width[j], 2));
      }
      m.X(i, v) = a + noise(rng);
    }
  }
  return m;
}

TEST(PlsTrain, RecoversConcentrationsOfHeldOutMixtures) {
  // Different seeds make the test mixtures independent of the training ones, so a model that
  // merely memorised its samples would fail.
  const Mixtures train = Simulate(40, 1), test = Simulate(20, 2);
  for (bool autoscale : {false, true}) {
    const Model m = TrainPlain(train.X, train.Y, 4, autoscale);
    for (int j = 0; j < 3; ++j) {
      double ssRes = 0, ssTot = 0;
      const double mean = test.Y.col(j).mean();
      for (Eigen::Index r = 0; r < test.X.rows(); ++r) {
        ssRes += std::pow(PredictRow(m, test.X, r)(j) - test.Y(r, j), 2);
        ssTot += std::pow(test.Y(r, j) - mean, 2);
      }
      // One minus the residual share of the variance, computed per output so that a poor one
      // cannot hide behind the others.
      EXPECT_GT(1 - ssRes / ssTot, 0.99) << "output " << j << " autoscale " << autoscale;
    }
  }
}

TEST(PlsCrossValidate, LeaveOneOutMatchesRefittingWithoutEachSample) {
  const Mixtures d = Simulate(9, 3);
  // Zero folds asks for leave-one-out, which gives nine folds for nine samples.
  const auto cv = CrossValidate(d.X, d.Y, {3, false}, 0);
  ASSERT_EQ(cv.folds, 9);
  for (int k = 1; k <= 3; ++k) {
    Eigen::VectorXd sse = Eigen::VectorXd::Zero(3);
    for (int out = 0; out < 9; ++out) {
      Eigen::MatrixXd Xt(8, d.X.cols()), Yt(8, 3);
      // t advances only for kept rows, so the eight remaining samples fill Xt and Yt without a
      // gap.
      for (int r = 0, t = 0; r < 9; ++r) {
        if (r == out) continue;
        Xt.row(t) = d.X.row(r);
        Yt.row(t++) = d.Y.row(r);
      }
      // Refitting from the eight rows recomputes the means as well; reusing those of all nine
      // would let the omitted sample influence its own prediction.
      const Model m = TrainPlain(Xt, Yt, k);
      sse += (PredictRow(m, d.X, out) - d.Y.row(out).transpose()).array().square().matrix();
    }
    for (int j = 0; j < 3; ++j) {
      // Row k - 1 holds the error with k components. The squared errors are divided by all 9
      // samples, with no correction for degrees of freedom.
      EXPECT_NEAR(cv.rmsecv[k - 1][j], std::sqrt(sse(j) / 9), 1e-9) << k << "," << j;
    }
  }
  // Fewer folds, same definition: samples i go to fold i % folds.
  EXPECT_EQ(CrossValidate(d.X, d.Y, {2, false}, 3).folds, 3);
}

TEST(PlsTrain, RefusesDataThatCannotSupportTheModel) {
  Eigen::MatrixXd X = Eigen::MatrixXd::Random(5, 4), Y = Eigen::MatrixXd::Random(5, 1);
  Eigen::MatrixXd Xnan = X;
  Xnan(2, 1) = std::nan("");
  // Each case breaks one requirement: 5 components from 5 samples of 4 variables, a single sample,
  // a NaN in X, 4 rows of Y against 5 of X, and a Y that is constant.
  struct Case {
    Eigen::MatrixXd X, Y;
    int k;
    const char* text;
  } cases[] = {
      {X, Y, 5, "components need more"},
      {X.topRows(1), Y.topRows(1), 1, "at least 2 samples"},
      {Xnan, Y, 1, "not a finite number"},
      {X, Eigen::MatrixXd::Random(4, 1), 1, "rows of values"},
      {X, Eigen::MatrixXd::Constant(5, 1, 2.0), 1, "do not vary"},
  };
  for (const auto& c : cases) {
    try {
      TrainPlain(c.X, c.Y, c.k);
      // Reached only when training returned instead of throwing.
      ADD_FAILURE() << c.text;
    } catch (const PlsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

TEST(PlsResample, InterpolatesOntoTheModelAxisAndRefusesBadData) {
  Model m;
  m.axisscale = {500, 501, 502, 503};
  // The indices are zero-based, so the points wanted are 501, 502 and 503, and 500 is left out.
  m.include = {1, 2, 3};
  const std::vector<double> axis = {499.5, 501.5, 502.5};
  const std::vector<double> values = {1.0, 3.0, 5.0};
  // Worked through: 1 + 0.75 * 2 = 2.5 at 501, 3 + 0.5 * 2 = 4 at 502, and 5 + 0.5 * 2 = 6 at 503.
  const auto r = ResampleOntoModel(m, axis, values);
  // 501 lies at a quarter of 499.5..501.5; 502 halfway 501.5..502.5; 503 half a step beyond
  // the last point, extrapolated along the end segment.
  EXPECT_DOUBLE_EQ(r(0), 2.5);
  EXPECT_DOUBLE_EQ(r(1), 4.0);
  EXPECT_DOUBLE_EQ(r(2), 6.0);
  // The last two cases bound the extrapolation: above, 503 was accepted half an end step past the
  // data, while here 503 and 502 lie two end steps past the last point and are refused.
  struct Case {
    std::vector<double> axis, values;
    const char* text;
  } cases[] = {
      {{500, 501}, {1, 2, 3}, "values but"},
      {{500, 502, 501}, {1, 2, 3}, "must rise"},
      {{500, 501, 502}, {1, std::nan(""), 3}, "finite"},
      {{501, 501.5, 502}, {1, 2, 3}, "do not cover"},
      {{490, 500.5, 501}, {1, 2, 3}, "do not cover the model wavelength 502"},
  };
  for (const auto& c : cases) {
    try {
      ResampleOntoModel(m, c.axis, c.values);
      ADD_FAILURE() << c.text;
    } catch (const PlsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace veridan::pls

namespace veridan::pls {
namespace {

// Forged models: a component count above the variable count (which would size a square of
// components x components), subnormal scales and variances, and a model whose numbers
// overflow for ordinary data. Each is refused with a model message, never a bad_alloc or an
// "X inf" answer.
TEST(PlsModel, ForgedModelsAreRefused) {
  Eigen::MatrixXd X(4, 2), Y(4, 1);
  X << 1, 2, 2, 1, 3, 5, 4, 3;
  Y << 1, 2, 3, 4;
  const Model good = TrainPlain(X, Y, 1);
  struct Case {
    const char* what;
    std::function<void(Model&)> forge;
    const char* text;
  } cases[] = {
      {"16000 components of 2 variables",
       [](Model& m) {
         m.W = Eigen::MatrixXd::Constant(2, 16000, 0.5);
         m.P = m.W;
         m.C = Eigen::MatrixXd::Constant(1, 16000, 0.5);
         m.scoreVar = Eigen::VectorXd::Constant(16000, 1.0);
       },
       "16000 components, more than its 2 variables"},
      {"subnormal xscale", [](Model& m) { m.xscale(0) = 1e-308; }, "xscale must be positive"},
      {"zero xscale", [](Model& m) { m.xscale(1) = 0; }, "xscale must be positive"},
      {"subnormal scorevar", [](Model& m) { m.scoreVar(0) = 4e-320; }, "scorevar must be"},
  };
  for (const auto& c : cases) {
    Model m = good;
    c.forge(m);
    try {
      Finish(m);
      ADD_FAILURE() << c.what;
    } catch (const PlsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  // A normal but tiny scale passes the checks; 1 / 1e-300 times a difference of 1e10
  // overflows, and that prediction is refused.
  Model tiny = good;
  tiny.xscale(0) = 1e-300;
  Finish(tiny);
  const double x[] = {1e10, 1};
  try {
    Predict(tiny, {x, 2});
    ADD_FAILURE() << "an overflowing prediction was given";
  } catch (const PlsError& e) {
    EXPECT_NE(std::string(e.what()).find("no finite prediction"), std::string::npos) << e.what();
  }
  const double ordinary[] = {2, 2};
  EXPECT_TRUE(std::isfinite(Predict(good, {ordinary, 2}).T2));
}

}  // namespace
}  // namespace veridan::pls
