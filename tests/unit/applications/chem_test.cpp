// Concentration methods: point counting and the line fit against hand calculations, the
// prediction with its smoothing, the method files, and the window's handlers with scripted
// dialogs and a recording instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/applications/chem/method.h"
#include "core/applications/feed.h"
#include "tests/unit/applications/colour_fixture.h"

namespace veridan::applications::chem {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using testing::ReadFile;

// Fills the tables from index 1, as the methods count their points, and leaves MethCNT and the
// other fields at their defaults; callers pass the count separately. There is no bounds check, so
// give at most kMaxPoints pairs.
Method Points(std::initializer_list<std::pair<float, float>> points) {
  Method m;
  int i = 1;
  for (auto [c, v] : points) {
    m.MethC[i] = c;
    m.MethV[i] = v;
    ++i;
  }
  return m;
}

TEST(ChemMethod, PointCounting) {
  struct Case {
    Method m;
    int n;
  } cases[] = {
      {Points({{0, 0.05f}, {1, 0.15f}, {2, 0.25f}}), 3},  // a blank with a reading counts
      {Points({{1, 0.15f}, {0, 0}, {2, 0.25f}}), 1},      // both 0 ends the list
      {Points({{1, 0.15f}, {-1, 0.3f}, {2, 0.25f}}), 1},  // a negative concentration ends it
      {Points({{0, 0}}), 0},
      {Points({{2, 0}, {3, 0}}), 2},  // a concentration without a reading still counts
  };
  // The count runs from item 1 to the first item that ends the list, so valid points behind that
  // item are ignored: the second and third cases give 1, not 2.
  for (const auto& c : cases) EXPECT_EQ(CountPoints(c.m), c.n);
  Method full;
  // Every slot is filled and no end mark is left, so the count has to stop at the table's own end
  // instead of reading past it.
  for (int i = 1; i <= kMaxPoints; ++i) full.MethC[i] = static_cast<float>(i);
  EXPECT_EQ(CountPoints(full), 50);
}

TEST(ChemMethod, LineFitThroughThreePoints) {
  // By hand: the slope is (0.25 - 0.05)/2 = 0.1 and the reading at concentration 0 is 0.05.
  const auto f = FitLine(Points({{0, 0.05f}, {1, 0.15f}, {2, 0.25f}}), 3);
  EXPECT_NEAR(f.A, 0.05, 1e-6);
  EXPECT_NEAR(f.B, 0.1, 1e-6);
  EXPECT_NEAR(f.R, 1, 1e-6);
  // A scattered set against the textbook least-squares formulas worked out here in double.
  const double c[4] = {1, 2, 3, 4}, v[4] = {0.12, 0.19, 0.33, 0.38};
  double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < 4; ++i) {
    sx += c[i], sy += v[i], sxy += c[i] * v[i], sxx += c[i] * c[i], syy += v[i] * v[i];
  }
  // With the sums 10, 1.02, 3.01 and 30 this gives b = (12.04 - 10.2)/(120 - 100) = 0.092 and a =
  // (1.02 - 0.92)/4 = 0.025.
  const double b = (4 * sxy - sx * sy) / (4 * sxx - sx * sx), a = (sy - b * sx) / 4;
  // About 0.984 here, clearly below 1, so a fit that always reported a perfect correlation would
  // fail.
  const double r = (4 * sxy - sx * sy) / std::sqrt((4 * sxx - sx * sx) * (4 * syy - sy * sy));
  const auto g = FitLine(Points({{1, 0.12f}, {2, 0.19f}, {3, 0.33f}, {4, 0.38f}}), 4);
  EXPECT_NEAR(g.A, a, 1e-5);
  EXPECT_NEAR(g.B, b, 1e-5);
  EXPECT_NEAR(g.R, r, 1e-5);
}

TEST(ChemMethod, SpecialFits) {
  // One point: through the origin; a concentration of 0.01 or less gives no slope.
  auto one = FitLine(Points({{2, 0.5f}}), 1);
  // The line through the origin and (2, 0.5) has the slope 0.5/2 = 0.25.
  EXPECT_FLOAT_EQ(one.B, 0.25f);
  EXPECT_FLOAT_EQ(one.R, 1);
  EXPECT_FLOAT_EQ(FitLine(Points({{0.01f, 0.5f}}), 1).B, 0);
  // Equal concentrations, differing readings: origin fit B = sum V / sum C.
  auto same = FitLine(Points({{2, 0.4f}, {2, 0.5f}, {2, 0.6f}}), 3);
  // The ordinary slope formula has the denominator 3*12 - 6*6 = 0 for this set, which is why the
  // origin fit takes over.
  EXPECT_FLOAT_EQ(same.A, 0);
  EXPECT_NEAR(same.B, 1.5 / 6, 1e-7);
  EXPECT_FLOAT_EQ(same.R, 1);
  // Equal concentrations and readings within 0.1 %: the same origin fit, never a division by 0.
  auto alike = FitLine(Points({{2, 0.5f}, {2, 0.5002f}, {2, 0.5f}}), 3);
  EXPECT_FLOAT_EQ(alike.A, 0);
  EXPECT_NEAR(alike.B, 1.5002 / 6, 1e-6);
  EXPECT_FLOAT_EQ(alike.R, 1);
  // Readings that do not change with concentration: a flat line that predicts nothing.
  auto flat = FitLine(Points({{1, 0.5f}, {2, 0.5f}}), 2);
  // With equal readings the correlation formula would be 0/0; R is reported as 0, and a slope of 0
  // makes DoChem draw nothing.
  EXPECT_FLOAT_EQ(flat.B, 0);
  EXPECT_FLOAT_EQ(flat.R, 0);
  // Blanks only: no line at all.
  auto blanks = FitLine(Points({{0, 0.1f}, {0, 0.2f}}), 2);
  // Here even the origin fit has no divisor, because the concentrations add up to 0. The results
  // must still be finite, as they go on to text fields and files.
  EXPECT_TRUE(std::isfinite(blanks.A) && std::isfinite(blanks.B) && std::isfinite(blanks.R));
  EXPECT_FLOAT_EQ(blanks.B, 0);
}

TEST(ChemMethod, SmoothingAndText) {
  // The arguments are the previous value, the new one and the persist level. A step from 10 to 11
  // is 10 %, so it is taken over without smoothing.
  EXPECT_FLOAT_EQ(SmoothConcentration(10, 11, 2), 11);         // more than 6 %: at once
  // A step of 5 % is smoothed: 10 + 0.5*(10.5 - 10) = 10.25.
  EXPECT_FLOAT_EQ(SmoothConcentration(10, 10.5f, 2), 10.25f);  // d = 2/(2+2)
  EXPECT_EQ(ConcentrationText(1.5f), "1.500");
  // The text is cut to five characters, not rounded: two decimals would round to 12.35.
  EXPECT_EQ(ConcentrationText(12.3456f), "12.34");
  EXPECT_EQ(ConcentrationText(0), "0.000");
}

TEST(ChemMethod, NamesFromFiles) {
  EXPECT_EQ(MethodNameFromFile("/x/nitrate.MTD"), "nitrate");
  // The name ends at the first dot, not at the extension.
  EXPECT_EQ(MethodNameFromFile("/x/a.b.MTD"), "a");
  // The dot is the 22nd character here, beyond the 18 that are searched, and the result is an
  // empty name instead of a shortened one.
  EXPECT_EQ(MethodNameFromFile("/x/nitrate_in_water_long.MTD"), "");  // no "." in 18 characters
}

// Gives each test its own directory and removes it afterwards with everything the test has left in
// it.
class ChemFiles : public ::testing::Test {
 protected:
  ChemFiles() {
    // The process id and the test name keep test programs that run side by side out of each
    // other's files.
    dir = std::filesystem::temp_directory_path() /
          ("veridan_chem_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~ChemFiles() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(ChemFiles, MethodFileRoundTrip) {
  Method m = Points({{0, 0.05f}, {1, 0.15f}, {2, 0.25f}});
  m.MethNAME = "dye";
  // 520.25 is exact in a float and in the four decimals of the file, so the round trip loses
  // nothing.
  m.MethWAVE = 520.25f;
  m.MethA = 0.05f;
  m.MethB = 0.1f;
  m.MethR = 1;
  MethodSetup s;
  s.XTrate = 1;
  s.DataSampleFreq = 250;
  s.SpectroMode = 2;
  s.umoles = true;
  s.Persist = 3;
  const auto file = dir / "dye.MTD";
  // The count is an argument of its own: Points does not set MethCNT, and the 3 read back below
  // comes from here.
  WriteMethodFile(file, m, 3, s);
  const std::string text = ReadFile(file);
  // The text itself is pinned, with key order, four decimals and CRLF line ends, because reading
  // it back would not notice a change made to writer and reader alike.
  EXPECT_NE(text.find("[Run]\r\nMethNAME=dye\r\nMethWAVE=520.2500\r\nMethA=0.0500\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Cal]\r\nMethCNT=3\r\nMethC1=0.0000\r\nMethV1=0.0500\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("[Setup]\r\nXTrate=1\r\nDataSampleFreq=250\r\n"), std::string::npos);
  EXPECT_NE(text.find("umoles=1\r\nlux=0\r\nPersist=3\r\n"), std::string::npos);
  const Method back = ReadMethodFile(file, nullptr);
  EXPECT_EQ(back.MethNAME, "dye");
  EXPECT_FLOAT_EQ(back.MethWAVE, 520.25f);
  EXPECT_EQ(back.MethCNT, 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FLOAT_EQ(back.MethC[i], m.MethC[i]);
    EXPECT_FLOAT_EQ(back.MethV[i], m.MethV[i]);
  }
  // The environment is read from the same file by a separate function, so a method can be loaded
  // without touching it.
  const MethodSetup bs = ReadMethodSetup(file);
  EXPECT_EQ(bs.DataSampleFreq, 250);
  EXPECT_EQ(bs.SpectroMode, 2);
  EXPECT_TRUE(bs.umoles);
  EXPECT_EQ(bs.Persist, 3);
}

TEST_F(ChemFiles, UnconvertibleNumbersReadAsZero) {
  const auto file = dir / "bad.MTD";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is read.
  std::ofstream(file) << "[Run]\nMethWAVE=abc\nMethA=0.1\nMethB=1,5\n[Cal]\nMethCNT=80\n"
                         "MethC1=1\nMethV1=x\nMethC50=5\n[Setup]\nDataSampleFreq=fast\n";
  std::vector<std::string> problems;
  const Method m = ReadMethodFile(file, &problems);
  EXPECT_FLOAT_EQ(m.MethWAVE, 0);
  EXPECT_FLOAT_EQ(m.MethA, 0.1f);
  // A comma is not a decimal point: "1,5" is rejected as a whole and does not become 1.
  EXPECT_FLOAT_EQ(m.MethB, 0);
  EXPECT_EQ(m.MethCNT, 50);  // the table holds 50
  EXPECT_FLOAT_EQ(m.MethC[1], 1);
  EXPECT_FLOAT_EQ(m.MethV[1], 0);
  EXPECT_FLOAT_EQ(m.MethC[50], 5);
  // One entry each for MethWAVE, MethB and MethV1; the count of 80 is limited without being
  // reported.
  EXPECT_EQ(problems.size(), 3u);
  // In the setup section an unconvertible number falls back to 100, not to 0 as in the method
  // itself.
  EXPECT_EQ(ReadMethodSetup(file).DataSampleFreq, 100);
  // A missing file is an error for the caller, unlike a bad number within a file.
  EXPECT_THROW(ReadMethodFile(dir / "missing.MTD", nullptr), std::runtime_error);
}

// Records the calls of a method's environment and the texts drawn on the window.
struct RecordingInstrument : MethodInstrument {
  // One list for all calls, so that the order between different kinds of call can be checked as
  // well.
  std::vector<std::string> log;
  void SetTimingLevel(int l) override { log.push_back("Timing(" + std::to_string(l) + ")"); }
  void Rate(int ms) override { log.push_back("KVDrate(" + std::to_string(ms) + ")"); }
  void Update(int a, int s, int t) override {
    log.push_back("KVDupdate(" + std::to_string(a) + "," + std::to_string(s) + "," +
                  std::to_string(t) + ")");
  }
  void SetScanTimerInterval(int ms) override { log.push_back("Timer(" + std::to_string(ms) + ")"); }
  void DarkCapture() override { log.push_back("Dark"); }
  void ReferenceCapture() override { log.push_back("Reference"); }
};

// Keeps each text with its position as "x,y:text", so one comparison covers both.
struct TextCanvas : testing::NullCanvas {
  std::vector<std::string> texts;
  void Text(int x, int y, const std::string& t) override {
    texts.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + t);
  }
};
// Hands out the same canvas each time, so texts pile up over several draws and an empty list means
// that nothing was drawn since the test began.
struct TextView : ApplicationView {
  TextCanvas canvas;
  graph::Canvas& Canvas() override { return canvas; }
  void SetStatusText(const std::string&) override {}
};

// The window under test with scripted dialogs, a recording instrument and a drawing surface, in
// absorbance mode. Method files go to dir itself and the sample log to dir/data.
class ChemWindowTest : public ChemFiles {
 protected:
  ChemWindowTest() {
    std::filesystem::create_directories(dir / "data");
    host.dataDir = dir / "data";
    // The initializer of ctx leaves the directory empty, so it is filled in here.
    ctx.installDir = dir;
    st.AllocateStores(false);
    app.instrument = &instrument;
    app.view = &view;
    st.MeasurementMode = state::ModeAbsorbance;
  }
  // Fills the whole spectrum with one value, so the reading is the same at whatever wavelength the
  // method uses.
  void Reading(float v) { st.WorkSpectrum->fill(v); }
  // Writes a method whose stored line, 0.05 + 0.1*c, fits its three points exactly. MethNAME stays
  // unset, so the name a test sees after opening comes from the file name.
  std::filesystem::path ThreePointMethod(const std::string& name, float wave) {
    Method m = Points({{0, 0.05f}, {1, 0.15f}, {2, 0.25f}});
    m.MethWAVE = wave;
    m.MethA = 0.05f;
    m.MethB = 0.1f;
    m.MethR = 1;
    MethodSetup s;
    s.XTrate = 1;
    s.DataSampleFreq = 200;
    // The averaging, smoothing and temperature values 3, 2 and 0 differ, so that swapped arguments
    // would show in the recorded KVDupdate(3,2,0).
    s.ScansToAvg = 3;
    s.PixSmoothing = 2;
    s.TempComp = 0;
    s.DiffMode = 1;
    s.SpectroMode = 2;
    s.Persist = 2;
    const auto file = dir / name;
    WriteMethodFile(file, m, 3, s);
    return file;
  }

  // The order of these members matters: ctx is built from st, dialogs and clock, apps from ctx and
  // host, and app refers into apps. They are destroyed in reverse order.
  state::InstrumentState st;
  testing::ScriptedDialogs dialogs;
  testing::VirtualClock clock;
  state::Context ctx{st, dialogs, clock, {}, nullptr, nullptr};
  testing::FixedHost host;
  ApplicationSet apps{ctx, host};
  ChemApplication& app = apps.chem;
  RecordingInstrument instrument;
  TextView view;
};

TEST_F(ChemWindowTest, OpenMethodAppliesItsEnvironmentThenPredicts) {
  const auto file = ThreePointMethod("dye.MTD", 500);
  dialogs.ExpectOpenFile(file);
  dialogs.ExpectMessage(MessageKind::Confirmation, "Apply method environment setup [default=Yes] ?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  dialogs.ExpectMessage(MessageKind::Confirmation, "Can we take new DARK reference now ?",
                        platform::kOk | platform::kCancel, DialogResult::Ok);
  dialogs.ExpectMessage(MessageKind::Confirmation, "Can we take new ZERO reference now ?",
                        platform::kOk | platform::kCancel, DialogResult::Ok);
  OpenMethodClick(app);
  // The new timing and averaging must be in force before the dark and then the reference are
  // captured, since both belong to these settings.
  EXPECT_EQ(instrument.log, (std::vector<std::string>{"Timing(1)", "KVDrate(200)", "Timer(200)",
                                                      "KVDupdate(3,2,0)", "Dark", "Reference"}));
  EXPECT_EQ(st.DerivativeOrder, 1);
  EXPECT_EQ(st.PersistLevel, 2);
  EXPECT_EQ(st.MeasurementMode, state::ModeAbsorbance);
  EXPECT_TRUE(app.MethodReady);
  EXPECT_EQ(app.method.MethNAME, "dye");
  EXPECT_EQ(app.fields.wave, "500.0");

  // A reading of 0.20 predicts (0.20 - 0.05)/0.1 = 1.5.
  Reading(0.20f);
  apps.DoChem();
  EXPECT_EQ(app.ConcText, "1.500");
  ASSERT_FALSE(view.canvas.texts.empty());
  EXPECT_EQ(view.canvas.texts.back(), "18,11: 1.500 ");
  // 1.5 -> 1.55 is within 6 %: smoothed with d = 0.5 (Persist 2).
  Reading(0.205f);
  apps.DoChem();
  EXPECT_NEAR(app.Smoothed, 1.525, 1e-5);
  // A reading below the intercept shows 0.
  Reading(0.01f);
  // The line gives (0.01 - 0.05)/0.1 = -0.4, which is shown as 0. The drop from 1.525 is far more
  // than 6 %, so smoothing does not hold the old value.
  apps.DoChem();
  EXPECT_EQ(app.ConcText, "0.000");

  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", "unknown1", "sample1");
  SaveSampleClick(app);
  // The line carries the concentration last shown and the method's file name, and goes to the
  // host's data directory, not to the one with the methods.
  EXPECT_EQ(ReadFile(dir / "data" / "ChemData.log"),
            "unknown1  : 0.000%  dye.MTD 15/12/2026 10:00:00\r\n");
}

TEST_F(ChemWindowTest, NoPredictionWithoutPositiveSlope) {
  app.method = Points({{1, 0.2f}});
  app.method.MethWAVE = 500;
  app.method.MethB = -0.1f;
  // Marked ready and with a wavelength in range, so that the slope is the only reason left for not
  // predicting.
  app.MethodReady = true;
  Reading(0.5f);
  apps.DoChem();
  // A slope of 0 would divide by 0 and a negative one would give -5 for this reading; both are
  // skipped without drawing.
  app.method.MethB = 0;
  apps.DoChem();
  EXPECT_TRUE(view.canvas.texts.empty());
  EXPECT_EQ(app.ConcText, "");
}

TEST_F(ChemWindowTest, RangeAndCancel) {
  const auto file = ThreePointMethod("far.MTD", 3000);
  // Only the range error is scripted: the question about the environment must not come up for a
  // method that cannot be used.
  dialogs.ExpectOpenFile(file);
  dialogs.ExpectMessage(MessageKind::Error,
                        "Spectrometer range does not cover\rmethod (far) wavelength at 3000.0nm",
                        platform::kOk, DialogResult::Ok);
  OpenMethodClick(app);
  // The refused method leaves no trace in the window, and the empty log shows that its settings
  // did not reach the instrument.
  EXPECT_FALSE(app.MethodReady);
  EXPECT_EQ(app.method.MethNAME, "");
  EXPECT_TRUE(instrument.log.empty());
  dialogs.ExpectOpenFile(std::nullopt);
  OpenMethodClick(app);
  EXPECT_FALSE(app.MethodReady);
  // After the cancelled choice the count is 1, not the 3 of the file refused before.
  EXPECT_EQ(app.method.MethCNT, 1);
}

TEST_F(ChemWindowTest, RestartQuestionOnActivation) {
  app.method.MethNAME = "dye";
  // A method with a name leads to this question first; the answer No opens no file dialog.
  dialogs.ExpectMessage(MessageKind::Confirmation, "Re-starting [dye] - Open new method ?",
                        platform::kYes | platform::kNo, DialogResult::No);
  ChemActivate(app);
  // No method name, a wavelength the channel does not reach.
  app.method.MethNAME.clear();
  app.method.MethWAVE = 2500;
  app.MethodReady = true;
  dialogs.ExpectMessage(MessageKind::Error,
                        "Spectrometer range does not cover\rmethod () wavelength at 2500.0nm",
                        platform::kOk, DialogResult::Ok);
  ChemActivate(app);
  // The ready mark is withdrawn on activation too, so a method that was usable before cannot
  // predict on a channel that does not cover it.
  EXPECT_FALSE(app.MethodReady);
}

TEST_F(ChemWindowTest, EditReadAndSaveMethod) {
  // The same button enters and leaves the edit mode; on leaving, it fits the points and offers to
  // save them.
  EditMethodClick(app);
  ASSERT_TRUE(app.EditMode);
  app.fields.wave = "500";
  // Item 1: a blank read from the spectrum; items 2 and 3 typed in.
  app.fields.concentration = "0";
  Reading(0.05f);
  // In edit mode this button only asks for a reading; the value reaches the field with the next
  // DoChem.
  SaveSampleClick(app);  // "Read Spectro"
  apps.DoChem();
  EXPECT_EQ(app.fields.spectro, "0.0500");
  // Stepping on stores the fields of the item being left before the next one is shown.
  ItemStep(app, +1);
  app.fields.concentration = "1";
  app.fields.spectro = "0.15";
  ItemStep(app, +1);
  app.fields.concentration = "2";
  app.fields.spectro = "0.25";
  dialogs.ExpectMessage(MessageKind::Information,
                        "Method cal points = 3\rLinear Correlation Coeff R = 1", platform::kOk,
                        DialogResult::Ok);
  dialogs.ExpectSaveFile(std::nullopt);  // cancelled: the fit stays in the window
  // Item 3 was not stepped past, so leaving the edit mode has to store it from the fields itself;
  // otherwise the count would be 2.
  EditMethodClick(app);
  EXPECT_FALSE(app.EditMode);
  EXPECT_EQ(app.fields.a, "0.0500");
  EXPECT_EQ(app.fields.b, "0.1000");
  EXPECT_TRUE(app.MethodReady);
  EXPECT_FALSE(st.ScanBusy);

  // Nothing is typed this time: the three points must have survived the cancelled save and give
  // the same fit.
  EditMethodClick(app);
  dialogs.ExpectMessage(MessageKind::Information,
                        "Method cal points = 3\rLinear Correlation Coeff R = 1", platform::kOk,
                        DialogResult::Ok);
  // Chosen without an extension; .MTD is added to the file, and the method takes its name from the
  // choice.
  dialogs.ExpectSaveFile(dir / "blue");
  EditMethodClick(app);
  EXPECT_EQ(app.method.MethNAME, "blue");
  const Method saved = ReadMethodFile(dir / "blue.MTD", nullptr);
  EXPECT_EQ(saved.MethCNT, 3);
  // The file keeps four decimals, so the tolerance is that of the text and not of the fit.
  EXPECT_NEAR(saved.MethB, 0.1, 1e-4);
  EXPECT_FLOAT_EQ(saved.MethWAVE, 500);
}

}  // namespace
}  // namespace veridan::applications::chem
