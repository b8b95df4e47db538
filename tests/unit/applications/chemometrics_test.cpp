// The chemometric analyzer's handlers with scripted dialogs, a virtual clock, a recording
// instrument and toolboxes that are either scripted or the real command session in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/applications/chemometrics/analyzer.h"
#include "core/files/spectrum_file.h"
#include "core/instrument/wavelength.h"
#include "tests/unit/applications/colour_fixture.h"
#include "toolbox/pls/mat_model.h"
#include "toolbox/script.h"

namespace veridan::applications::chemometrics {
namespace {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;

// Answers by the start of the command; everything else gets "".
class ScriptedLibrary : public ToolboxLibrary {
 public:
  // 0 lets the start succeed; the failure case sets 1.
  int startResult = 0;
  std::map<std::string, std::string> answers;
  // Filled before the lookup, so commands that get the empty answer are recorded too.
  std::vector<std::string> sent;
  int Start(const std::string&) override { return startResult; }
  std::string Issue(const std::string& c) override {
    sent.push_back(c);
    // A key matches wherever it occurs in the command. The map is walked in key order, so when two
    // keys occur in one command, the one that sorts first gives the answer.
    for (const auto& [key, answer] : answers) {
      if (c.find(key) != std::string::npos) return answer;
    }
    return {};
  }
};

// Hands out a ScriptedLibrary, or the chosen load error and no library. A new library is made at
// each load, so answers are given through setUp and not set on an existing object.
class FakeLoader : public ToolboxLoader {
 public:
  ToolboxLoadError error = ToolboxLoadError::None;
  // Not owned: the caller of Load holds the library, and this pointer is good only as long as the
  // caller keeps it.
  ScriptedLibrary* last = nullptr;
  std::function<void(ScriptedLibrary&)> setUp;
  std::unique_ptr<ToolboxLibrary> Load(const fs::path&, ToolboxLoadError& e) override {
    e = error;
    if (error != ToolboxLoadError::None) return nullptr;
    auto lib = std::make_unique<ScriptedLibrary>();
    // Runs before the library is handed over, so its answers are in place for the very first
    // command.
    if (setUp) setUp(*lib);
    last = lib.get();
    return lib;
  }
};

// The real command session, without dlopen.
class SessionLoader : public ToolboxLoader {
  // Each Lib has a Session of its own, so variables left by one loaded library do not reach the
  // next.
  class Lib : public ToolboxLibrary {
   public:
    toolbox::Session session;
    int Start(const std::string& c) override { return toolbox::StartCommand(c); }
    std::string Issue(const std::string& c) override { return session.Issue(c); }
  };

 public:
  std::unique_ptr<ToolboxLibrary> Load(const fs::path&, ToolboxLoadError& e) override {
    e = ToolboxLoadError::None;
    return std::make_unique<Lib>();
  }
};

// Writes every call as text into one list, so a test can compare the order across different kinds
// of calls. Spectrum files are really read and written, through ctx and fileState.
class Recorder : public AnalyzerInstrument {
 public:
  std::vector<std::string> calls;
  void SetXTiming(int l) override { calls.push_back("SetXTiming " + std::to_string(l)); }
  void Rate(int ms) override { calls.push_back("Rate " + std::to_string(ms)); }
  void Update(int a, int s, int t) override {
    calls.push_back("Update " + std::to_string(a) + "," + std::to_string(s) + "," +
                    std::to_string(t));
  }
  void SetScanTimerInterval(int ms) override { calls.push_back("Timer " + std::to_string(ms)); }
  void SetDerivativeChecks(int o) override { calls.push_back("Derivative " + std::to_string(o)); }
  void SetAverageChecked(bool on) override { calls.push_back(on ? "Average on" : "Average off"); }
  void ReferenceCommand() override {
    calls.push_back("Reference");
    // Lets a test change the spectrum at the moment the reference is taken. An empty std::function
    // would throw when called, hence the check.
    if (onReference) onReference();
  }
  // The program's own spectrum file reader and writer.
  bool ReadSpectrum(const fs::path& file) override {
    calls.push_back("Read " + file.filename().string());
    return files::ReadSpectrumFile(*ctx, fileState, file);
  }
  void WriteSpectrum(const fs::path& file) override {
    calls.push_back("Write " + file.filename().string());
    files::WriteSpectrumFile(*ctx, fileState, file);
  }
  void QuietSnapshotCommand() override { calls.push_back("QuietSnapshot"); }
  std::function<void()> onReference;
  state::Context* ctx = nullptr;
  // Kept across reads and writes; its ExportEnabled must agree with the writer that made a file
  // the analyzer is to read.
  files::FileState fileState;
};

// Connects the analyzer to the fake loader and the recorder, under a temporary root given through
// VERIDAN_ROOT. Tests that need the real command session replace app.loader before StartToolbox.
class AnalyzerTest : public testing::ColourFixture {
 protected:
  AnalyzerTest() {
    ::setenv("VERIDAN_ROOT", root.c_str(), 1);
    fs::create_directories(EvriFolder());
    app.loader = &loader;
    app.instrument = &recorder;
    // Must be set before a spectrum is read or written, because the recorder dereferences it
    // there.
    recorder.ctx = &ctx;
    app.fallbackLibraries = {root / "libplstoolbox.so"};
    // An empty file will do, since both loaders here ignore the path and open nothing.
    std::ofstream(root / "libplstoolbox.so") << "";
    // The wavelengths of the first and the last of the 2048 pixels on channel 1. Models are laid
    // out between them.
    lo = instrument::PixelWavelength(st, 1, 1);
    hi = instrument::PixelWavelength(st, 1, 2048);
  }
  // The variable belongs to the whole process; left set, it would point later tests at this test's
  // folder.
  ~AnalyzerTest() override { ::unsetenv("VERIDAN_ROOT"); }
  void WriteModel(int outputs = 2) {
    // A one-component model over most of the detector's range, 5 nm apart.
    pls::Model m;
    for (int i = 0; i < outputs; ++i) m.labels.push_back("L" + std::to_string(i + 1));
    // The axis stays 10 nm inside both ends of the detector. With lo = 900.3 it would run 911,
    // 916, 921 and so on.
    for (double w = std::ceil(lo) + 10; w < hi - 10; w += 5) m.axisscale.push_back(w);
    const int p = static_cast<int>(m.axisscale.size());
    // Every variable is included, by zero-based index.
    for (int i = 0; i < p; ++i) m.include.push_back(i);
    // A mean of 0 and a scale of 1 leave the spectrum as it is, so a prediction depends on the raw
    // values alone.
    m.xmean = Eigen::VectorXd::Zero(p);
    m.xscale = Eigen::VectorXd::Ones(p);
    m.ymean = Eigen::VectorXd::Constant(outputs, 5.0);
    // p equal weights of 1/sqrt(p) have length 1, since p x 1/p = 1. The loading is flat, which
    // the hold test relies on to get a large Q from a ramp.
    m.W = Eigen::VectorXd::Constant(p, 1.0 / std::sqrt(p));
    m.P = m.W;
    m.C = Eigen::VectorXd::Constant(outputs, 1.0);
    // One column for each output, all alike because C holds only ones. The model thus gives all
    // outputs the same value.
    m.B = m.W * m.C.transpose();
    m.scoreVar = Eigen::VectorXd::Constant(1, 1.0);
    pls::Finish(m);
    pls::WriteModelFile(ModelFile(), m);
  }
  AnalyzerApplication& app = apps.analyzer;
  FakeLoader loader;
  Recorder recorder;
  float lo = 0, hi = 0;
};

TEST_F(AnalyzerTest, StartToolboxReportsEachFailure) {
  // Without a model file nothing is said at all.
  StartToolbox(app);
  EXPECT_FALSE(app.ToolboxStarted);
  // The content does not matter with a scripted library; the file's presence is what moves
  // StartToolbox past its silent return.
  std::ofstream(ModelFile()) << "x";
  struct Case {
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {[&] { app.fallbackLibraries.clear(); }, "Chemometrics toolbox NOT found"},
      {[&] { loader.error = ToolboxLoadError::LoadLibrary; }, "Chemometrics LoadLibrary ERROR"},
      {[&] { loader.error = ToolboxLoadError::NoStart; }, "CMMevristart @ ERROR"},
      {[&] { loader.error = ToolboxLoadError::NoIssue; }, "CMMissuecmd @ ERROR"},
      {[&] { loader.setUp = [](ScriptedLibrary& l) { l.startResult = 1; }; },
       "Chemometrics FAILs to start = default.xml"},
      {[&] { loader.setUp = [](ScriptedLibrary& l) { l.answers["modeltype"] = "PLSDA"; }; },
       "Not a PLS model"},
      {[&] {
         loader.setUp = [](ScriptedLibrary& l) {
           // The blank and the newline around PLS must be trimmed: this case is to get past the
           // type check and fail at the component count. PLSDA in the case above shows that a
           // matching beginning is not enough.
           l.answers["modeltype"] = " PLS\n";
           // Seven outputs are more than the analyzer takes.
           l.answers["include_size(2);"] = "7";
         };
       },
       "Model #components ERROR"},
      {[&] {
         loader.setUp = [](ScriptedLibrary& l) {
           l.answers["modeltype"] = "PLS";
           // A count that is not a number gives the same message as one that is too large.
           l.answers["datasource{2}"] = "abc";
         };
       },
       "Model #components ERROR"},
  };
  for (auto& c : cases) {
    // Each case starts from a working set-up and breaks one thing, so the message belongs to that
    // one change and not to what the case before left behind.
    app.fallbackLibraries = {root / "libplstoolbox.so"};
    loader.error = ToolboxLoadError::None;
    loader.setUp = nullptr;
    c.arrange();
    dialogs.ExpectMessage(MessageKind::Error, c.message, platform::kOk, DialogResult::Ok);
    StartToolbox(app);
    dialogs.ExpectDone();
    EXPECT_FALSE(app.ToolboxStarted) << c.message;
    EXPECT_FALSE(app.PredictionEnabled) << c.message;
  }
}

TEST_F(AnalyzerTest, LoadsARealModelThroughTheCommandSession) {
  SessionLoader session;
  // Set before StartToolbox, which loads the library through app.loader.
  app.loader = &session;
  WriteModel(2);
  StartToolbox(app);
  EXPECT_TRUE(app.ToolboxStarted);
  EXPECT_TRUE(app.PredictionEnabled);
  EXPECT_EQ(app.ComponentCount, 2);
  // Labels are counted from 1 and keep the newline from the toolbox answer; the log record has to
  // drop it.
  EXPECT_EQ(app.ComponentLabels[1], "L1\n");
  EXPECT_EQ(app.ComponentLabels[2], "L2\n");
  // The first wavelength and the 5 nm step are those WriteModel put on the axis.
  EXPECT_FLOAT_EQ(app.ModelFirstNm, std::ceil(lo) + 10);
  EXPECT_FLOAT_EQ(app.ModelStepNm, 5);
  // A model of 7 outputs is refused by LoadModel and prediction stays off.
  WriteModel(7);
  dialogs.ExpectMessage(MessageKind::Error, "Model #components ERROR", platform::kOk,
                        DialogResult::Ok);
  // The library is already running, so the overwritten model file is loaded on its own, without
  // another StartToolbox.
  EXPECT_FALSE(LoadModel(app));
  // Prediction was on from the first model, so the refused one must have switched it off.
  EXPECT_FALSE(app.PredictionEnabled);
}

TEST_F(AnalyzerTest, ModelSettingsApplyInKeyOrderWithTheirDeviceCalls) {
  std::ofstream(ModelSettingsFile())
      << "[Setup]\nCMRname=Hemp\nSpectroMode=3\nXTrate=1\nDataSampleFreq=150\nScansToAvg=5\n"
         "PixSmoothing=2\nMod32smoothing=1\nTempComp=0\nDiffMode=1\numoles=0\nlux=1\n"
         "Persist=0\nSavGol=2\nVlockQ=40\nVlockQ2=12\nVFdisp=1\nOEMname=QXS\n";
  ApplyModelSettings(app);
  // The one value 150 goes to both the device rate and the scan timer. In Update, 5 is ScansToAvg
  // and 2 is PixSmoothing.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"SetXTiming 1", "Rate 150", "Timer 150", "Update 5,2,0",
                                      "Derivative 1", "Average off"}));
  EXPECT_EQ(app.ModelName, "Hemp");
  EXPECT_EQ(app.ModelMode, 3);
  EXPECT_EQ(st.TimerIntervalMs, 150);
  EXPECT_EQ(st.PersistLevel, 1);  // 0 reads as 1
  EXPECT_EQ(app.VfailLevel, 40);
  EXPECT_EQ(app.VfailLevelExtracts, 12);
  EXPECT_TRUE(app.ContinuousDisplay);
  EXPECT_TRUE(st.LuxMode);
  EXPECT_FALSE(st.AverageDarkBaseline);
  EXPECT_EQ(app.OemName, "QXS");
  // With the display frozen, no device call but the timer.
  recorder.calls.clear();
  st.DisplayFrozen = true;
  ApplyModelSettings(app);
  // SetXTiming, Rate and Update drop out while the display is frozen; the other three calls
  // remain.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Timer 150", "Derivative 1", "Average off"}));
}

// Works without the fixture, and the context has neither device nor program: parsing an answer
// needs just the analyzer's own state.
TEST(AnalyzerAnswer, MissingValuesKeepPlaceholdersAndNonNumbersCountZero) {
  testing::ScriptedDialogs d;
  testing::VirtualClock c;
  state::InstrumentState st;
  state::Context ctx{st, d, c, {}, nullptr, nullptr};
  testing::FixedHost host;
  SharedApplicationState shared;
  AnalyzerApplication app(ctx, host, shared);
  app.ComponentCount = 2;
  const auto reset = [&] {
    // Each slot gets a different placeholder, so a slot left alone can be told from one that
    // received its neighbour's value.
    app.RawPredictions[1] = 9.991f, app.RawPredictions[2] = 9.992f, app.RawPredictions[3] = 9.993f;
    app.RawPredictions[4] = -1;
  };
  // A field counts once something ends it. In "7,8" without a closing tag the 7 is ended by the
  // comma and stored, while the 8 has no end and slot 2 keeps 9.992. Text and empty fields that
  // are ended become 0, as in "abc,0.25,,x".
  struct Case {
    std::string answer;
    std::array<float, 4> expected;
  } cases[] = {
      {"<x size=\"(1,4)\">12.5,0.25,1.5,3.75</x>", {12.5f, 0.25f, 1.5f, 3.75f}},
      {"<response><error>bad</error></response>", {9.991f, 9.992f, 9.993f, -1}},
      {"<x size=\"(1,4)\">abc,0.25,,x</x>", {0, 0.25f, 0, 0}},
      {"<x size=\"(1,4)\">7,8", {7, 9.992f, 9.993f, -1}},
  };
  for (const auto& k : cases) {
    reset();
    ParsePredictionAnswer(app, k.answer);
    // The expected values are counted from 0, the predictions from 1.
    for (int i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(app.RawPredictions[i + 1], k.expected[i]) << k.answer;
  }
}

TEST(AnalyzerSmooth, SmallChangesAreDampedLargeJumpsTaken) {
  testing::ScriptedDialogs d;
  testing::VirtualClock c;
  state::InstrumentState st;
  state::Context ctx{st, d, c, {}, nullptr, nullptr};
  testing::FixedHost host;
  SharedApplicationState shared;
  AnalyzerApplication app(ctx, host, shared);
  // The result is old + (now - old) x (1 - level / 10) as long as the change is at most 30 % of
  // the old value. From 10, a step to 13 is exactly 30 % and is damped; 13.5 is 35 % and is taken
  // as it is.
  struct Case {
    int persist;
    float old, now, expected;
  } cases[] = {
      {0, 10, 12, 11.8f},                   // level 0 reads 1: 10 + 2 * 0.9
      {3, 10, 12, 11.4f},                   // 10 + 2 * 0.7
      {3, 10, 13, 12.1f},                   // exactly 30 %: still damped
      {3, 10, 13.5f, 13.5f}, {5, 0, 1, 1},  // from 0 every change is a jump
  };
  for (const auto& k : cases) {
    st.PersistLevel = k.persist;
    // The tolerance allows for float rounding in the damped values.
    EXPECT_NEAR(SmoothValue(app, k.old, k.now), k.expected, 1e-5) << k.persist << " " << k.now;
  }
}

TEST(AnalyzerLog, RecordHasThreeLinesAndAnEmptyOne) {
  testing::ScriptedDialogs d;
  testing::VirtualClock c;
  state::InstrumentState st;
  state::Context ctx{st, d, c, {}, nullptr, nullptr};
  testing::FixedHost host;
  SharedApplicationState shared;
  AnalyzerApplication app(ctx, host, shared);
  app.ComponentCount = 2;
  app.ComponentLabels[1] = "THC\n";
  app.ComponentLabels[2] = "CBD\n";
  // Rounds up to 12.35 because the nearest float lies just above 12.345. Values are padded to five
  // characters, so 0.5 gets a blank in front.
  app.ShownPredictions[1] = 12.345f;
  app.ShownPredictions[2] = 0.5f;
  // The two slots after the last component hold the statistics: with two components, T2 is in slot
  // 3 and Q in slot 4.
  app.ShownPredictions[3] = 1.2f;
  app.ShownPredictions[4] = 3.456f;
  EXPECT_EQ(
      LogRecord(app, "hemp3", "15/12/2026 10:00:00"),
      "> hemp3      15/12/2026 10:00:00\r\n% THC 12.35  CBD  0.50  \r\n# T2:1.20 Q:3.46\r\n\r\n");
  // The window shows the same statistics beside the values.
  EXPECT_EQ(FitText(app), "T2 1.20   Q 3.46");
}

// Follows one sample through the whole cycle: prompt, wait with countdown, held result, reminder,
// release, and then a spectrum the model does not fit. Each step needs the state left by the one
// before it.
TEST_F(AnalyzerTest, HoldCycleWaitsSettlesRemindsAndRejects) {
  SessionLoader session;
  app.loader = &session;
  WriteModel(1);
  StartToolbox(app);
  ASSERT_TRUE(app.PredictionEnabled);
  st.PersistLevel = 1;
  st.WorkSpectrum->fill(0.5f);  // not blank: sum over 20..500 is far above 0.1
  app.window.label2 = "> save white ref or Run";
  DoCM(app);  // the prompt state: values drawn, Q test silent
  EXPECT_EQ(app.window.label2, "> save white ref or Run");
  // Starts the wait: the button counts and the window is yellow until the time is over.
  Button5Click(app);
  EXPECT_EQ(app.window.button5, "Wait 1");
  EXPECT_EQ(app.window.colour, kYellow);
  // 5 s of the 25 s have gone, so the label shows the 20 that are left.
  clock.Advance(5000);
  DoCM(app);
  EXPECT_EQ(app.window.label2, "> 20");
  EXPECT_FALSE(app.WaitDone);
  clock.Advance(21000);  // 26 s > 25 s
  DoCM(app);
  EXPECT_EQ(app.window.colour, kLime);
  EXPECT_EQ(app.window.button5, "Run");
  EXPECT_TRUE(app.WaitDone);
  EXPECT_TRUE(app.DisplayHeld);
  // The held value must survive the next DoCM, which only reminds and beeps.
  const float held = app.ShownPredictions[1];
  dialogs.ExpectBeep();
  DoCM(app);  // reminding
  EXPECT_EQ(app.window.label2, "> Save data - Remove sample");
  EXPECT_EQ(app.ShownPredictions[1], held);
  // Ends the hold: the label is cleared and WaitDone falls, so the next DoCM judges the spectrum
  // again.
  nobeep(app);
  EXPECT_TRUE(app.window.label2.empty());
  EXPECT_FALSE(app.WaitDone);
  // Rejected: Q above the limit turns the window yellow with the value.
  app.VfailLevel = 2;
  // A ramp lies off the model's one (flat) loading, so Q is large.
  for (std::size_t i = 0; i < st.WorkSpectrum->size(); ++i) (*st.WorkSpectrum)[i] = 0.01f * i;
  DoCM(app);
  // rfind from position 0 compares the beginning alone, since the value that follows depends on
  // the detector's wavelengths.
  EXPECT_EQ(app.window.label2.rfind("Vfails ", 0), 0u) << app.window.label2;
  EXPECT_EQ(app.window.colour, kYellow);
  EXPECT_FALSE(app.WaitDone);
}

// The spectrum is all zeros, so the shown value must be 100 although the library answers 42. The
// command that was sent is checked as well, for the wavelengths it lists.
TEST_F(AnalyzerTest, BlankSpectrumShowsHundredAndWavelengthListSteps) {
  loader.setUp = [&](ScriptedLibrary& l) {
    l.answers["modeltype"] = "PLS";
    l.answers["datasource{2}"] = "1";
    l.answers["label"] = "A\n";
    l.answers["first="] = "1100.4 1699.6";
    l.answers["axisscale{2}(1)"] = "1100.4";
    // Together with the first point this gives the step: 1102.4 - 1100.4 = 2 nm.
    l.answers["axisscale{2}(2)"] = "1102.4";
    l.answers["pred="] = "<v size=\"(1,3)\">42,1,2</v>";
  };
  std::ofstream(ModelFile()) << "x";
  StartToolbox(app);
  ASSERT_TRUE(app.PredictionEnabled);
  // Whether the detector covers the model's range depends on its wavelength coefficients, so the
  // message is expected just when it does not.
  if (!(lo < 1100.4f && hi > 1699.6f)) {
    dialogs.ExpectMessage(MessageKind::Error, "Spectrometer range problem for this Model!",
                          platform::kOk, DialogResult::Ok);
  }
  st.WorkSpectrum->fill(0.0f);
  DoCM(app);
  EXPECT_FLOAT_EQ(app.RawPredictions[1], 100);
  EXPECT_FLOAT_EQ(app.ShownPredictions[1], 100);
  // The prediction command is the last one sent. The pointer is still good because the analyzer
  // holds the library.
  const std::string& cmd = loader.last->sent.back();
  // The opening tag is 25 characters long, so waves begins with the first number.
  const auto waves = cmd.substr(cmd.find("<content class=\"numeric\">") + 25);
  // The list starts at 1099.0, below the model's first 1100.4, and goes in steps of 2; after 300
  // steps it reaches 1699.0.
  EXPECT_EQ(waves.rfind("1099.0,1101.0,1103.0,", 0), 0u) << waves.substr(0, 40);
  // The closing tag is part of the search, so 1699.0 has to be the last entry and not just one of
  // them.
  EXPECT_NE(waves.find(",1699.0,</content>"), std::string::npos);
}

TEST_F(AnalyzerTest, WhiteReferenceTriesFourTimesThenSucceedsWhenBlank) {
  st.WorkSpectrum->fill(1.0f);
  // The spectrum stays at 1, so each of the four tries fails, and each failure beeps three times.
  for (int i = 0; i < 4; ++i) {
    dialogs.ExpectMessage(MessageKind::Information, "Place WHITE REF in center of light fixture ",
                          platform::kOk, DialogResult::Ok);
    dialogs.ExpectBeep().ExpectBeep().ExpectBeep();
  }
  dialogs.ExpectMessage(MessageKind::Error, "Problem saving Reference", platform::kOk,
                        DialogResult::Ok);
  Button3Click(app);
  dialogs.ExpectDone();
  // After the failure the run mark lies two minutes ahead of the clock, 120000 ms.
  EXPECT_EQ(app.RunMark, clock.MonotonicMs() + 120000);
  // The second try finds the reference in place (the scan ran under the message box).
  int tries = 0;
  // The first reference changes nothing and the second leaves a blank spectrum, so the loop must
  // stop after two tries instead of four.
  recorder.onReference = [&] {
    if (++tries == 2) st.WorkSpectrum->fill(0.0f);
  };
  // Filled again so that the first try starts from a spectrum that is not blank.
  st.WorkSpectrum->fill(1.0f);
  st.WarningMessagesOn = true;
  dialogs.ExpectMessage(MessageKind::Information, "Place WHITE REF in center of light fixture ",
                        platform::kOk, DialogResult::Ok);
  // Beeps belong to the failed first try; the successful second one makes none.
  dialogs.ExpectBeep().ExpectBeep().ExpectBeep();
  dialogs.ExpectMessage(MessageKind::Information, "Place WHITE REF in center of light fixture ",
                        platform::kOk, DialogResult::Ok);
  dialogs.ExpectMessage(MessageKind::Information, "Place SAMPLE in center of light fixture",
                        platform::kOk, DialogResult::Ok);
  Button3Click(app);
  EXPECT_EQ(app.window.colour, kYellow);
  // On success the mark is the present time, not two minutes later.
  EXPECT_EQ(app.RunMark, clock.MonotonicMs());
}

TEST_F(AnalyzerTest, SaveDataAppendsTheRecordToTheLog) {
  app.ComponentCount = 1;
  app.ComponentLabels[1] = "THC\n";
  app.ShownPredictions[1] = 5;
  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", std::string("hemp1"));
  Button1Click(app);
  // The whole file is compared, so it holds this one record and nothing else. With one component
  // the statistics sit in slots 2 and 3, which were never set and print as 0.00.
  EXPECT_EQ(testing::ReadFile(host.dataDir / "CMData.log"),
            "> hemp1      15/12/2026 10:00:00\r\n% THC  5.00  \r\n# T2:0.00 Q:0.00\r\n\r\n");
}

// The instrument calibration against ratios worked out by hand: gold / sample, or sample /
// gold with flip, a zero divisor counted as 0.001, the scale factor, the stored file, and the
// scratch copies of the reference.
TEST_F(AnalyzerTest, InstrumentCalibrationMakesTheRatioAndItsFile) {
  const fs::path icd = ctx.installDir / "KVverCAL.icd";
  const fs::path cal = ctx.installDir / "KVverCAL.cal";
  const char* kStart =
      "Starting Instrument CAL procedure...\r\rDid you recently \"Save white ref?\"";
  dialogs.ExpectMessage(MessageKind::Confirmation, kStart,
                        platform::kYes | platform::kNo | platform::kCancel, DialogResult::Yes);
  dialogs.ExpectMessage(MessageKind::Error, "CAL file missing: KVverCAL.icd", platform::kOk,
                        DialogResult::Ok);
  // Without the gold file the procedure ends after the first question, and the correction stays
  // off.
  DoCAL(app);
  dialogs.ExpectDone();
  EXPECT_FALSE(st.AbsorbanceCorrectionOn);

  // Gold standard: 2000, and 4000 over pixels 650..750. (Features span many pixels, so the
  // file's rounded wavelengths read back to the same values.)
  st.WorkSpectrum->fill(2000.0f);
  // The end iterator is exclusive, so 751 makes pixel 750 the last one at 4000.
  std::fill(st.WorkSpectrum->begin() + 650, st.WorkSpectrum->begin() + 751, 4000.0f);
  files::FileState writer;
  writer.ExportEnabled = false;  // one line per pixel
  // The same setting as the writer's, so that the analyzer reads the gold file in the form the
  // test wrote it.
  recorder.fileState.ExportEnabled = false;
  files::WriteSpectrumFile(ctx, writer, icd);
  st.DisplayFrozen = false;
  // 5000 occurs in no other spectrum here, so finding it in row 1 afterwards proves that the
  // reference was put back.
  st.ReferenceSpectra[1].fill(5000.0f);
  const auto sample = [&] {
    st.WorkSpectrum->fill(1000.0f);
    // The zeros at 690..710 lie inside the gold peak at 650..750 and give the zero-divisor case.
    // The 500s at 780..820 lie outside it, over gold at 2000.
    std::fill(st.WorkSpectrum->begin() + 690, st.WorkSpectrum->begin() + 711, 0.0f);
    std::fill(st.WorkSpectrum->begin() + 780, st.WorkSpectrum->begin() + 821, 500.0f);
  };
  // Queues the dialogs of a full calibration in the order they must appear. A question about
  // overwriting comes after them and is added by the caller.
  const auto run = [&](bool flip, const std::string& scale) {
    dialogs.ExpectMessage(MessageKind::Confirmation, kStart,
                          platform::kYes | platform::kNo | platform::kCancel, DialogResult::Yes);
    dialogs.ExpectMessage(MessageKind::Confirmation,
                          "Place CAL sample on fixture and wait for numbers",
                          platform::kOk | platform::kCancel, DialogResult::Ok);
    dialogs.ExpectMessage(MessageKind::Confirmation, "Ok to flip", platform::kYes | platform::kNo,
                          flip ? DialogResult::Yes : DialogResult::No);
    dialogs.ExpectInput("Scale up [1.1]", "1.0", scale);
  };
  sample();
  run(false, "1.0");
  DoCAL(app);
  dialogs.ExpectDone();
  // A reference to the store, so it also shows the results of the later runs.
  const auto& aux = *st.AuxSpectrum;
  EXPECT_NEAR(aux[100], 2.0, 1e-5);   // 2000 / 1000
  // Near four million neighbouring floats are 0.25 apart, hence the wide tolerance.
  EXPECT_NEAR(aux[700], 4.0e6, 1.0);  // 4000 / 0.001
  EXPECT_NEAR(aux[800], 4.0, 1e-5);   // 2000 / 500
  EXPECT_TRUE(st.AbsorbanceCorrectionOn);
  EXPECT_EQ(app.window.staticText2, "+");
  EXPECT_TRUE(app.PredictionEnabled);
  EXPECT_FLOAT_EQ(st.ReferenceSpectra[1][100], 5000.0f);  // put back from the scratch row
  EXPECT_FLOAT_EQ(st.ReferenceSpectra[3][800], 500.0f);   // the calibration sample
  EXPECT_EQ(recorder.calls.back(), "QuietSnapshot");
  ASSERT_TRUE(fs::exists(cal));
  files::FileState reader;
  // Reading the file replaces the working spectrum, so sample() has to fill it again before the
  // next run.
  reader.ExportEnabled = false;
  ASSERT_TRUE(files::ReadSpectrumFile(ctx, reader, cal));
  // Looser than the check on aux because the value went through the text file.
  EXPECT_NEAR((*st.WorkSpectrum)[800], 4.0, 1e-4);

  // On again: a click with the gold file present asks for a new white reference and stops.
  dialogs.ExpectMessage(MessageKind::Warning,
                        "Starting Instrument CAL procedure...\r\rPlease REDO \"Save white ref\"",
                        platform::kOk, DialogResult::Ok);
  // While the correction is on, DoCAL switches it off, removes the "+" and goes no further than
  // this warning. A new calibration therefore needs another call.
  DoCAL(app);
  dialogs.ExpectDone();
  EXPECT_FALSE(st.AbsorbanceCorrectionOn);
  EXPECT_TRUE(app.window.staticText2.empty());

  // Flipped and scaled by 1.1: sample / gold x 1.1 over the whole (silicon) spectrum; the file
  // is overwritten only after asking.
  sample();
  run(true, "1.1");
  dialogs.ExpectMessage(MessageKind::Confirmation, "CAL file exists - Ok to overwrite?",
                        platform::kOk | platform::kCancel, DialogResult::Ok);
  DoCAL(app);
  dialogs.ExpectDone();
  EXPECT_NEAR(aux[100], 0.55, 1e-5);   // 1000 / 2000 x 1.1
  EXPECT_NEAR(aux[800], 0.275, 1e-5);  // 500 / 2000 x 1.1
  // Flipped, the zero sample is the numerator, so the 0.001 replacement plays no part.
  EXPECT_NEAR(aux[700], 0.0, 1e-6);    // 0 / 4000
  // A pixel far above the others, to show that the scale reaches the upper end of the spectrum.
  EXPECT_NEAR(aux[2000], 0.55, 1e-5);
  EXPECT_TRUE(st.AbsorbanceCorrectionOn);

  // A scale that is not a number ends it with nothing stored.
  st.AbsorbanceCorrectionOn = false;
  // A copy, unlike aux, so the comparison at the end can notice a change in the store.
  const Spectrum before = aux;
  sample();
  run(false, "1,1");
  dialogs.ExpectMessage(MessageKind::Error, "'1,1' is not a valid floating point value",
                        platform::kOk, DialogResult::Ok);
  DoCAL(app);
  dialogs.ExpectDone();
  EXPECT_FALSE(st.AbsorbanceCorrectionOn);
  EXPECT_EQ(aux, before);
}

// The OEM edition: branding, the built-in tags kept sorted, "-tag" and "tag+" editing the
// saved list, and the chosen tag's picture from the edition's folder or else the toolbox's.
TEST_F(AnalyzerTest, OemStrainTagsEditTheListAndPickPictures) {
  std::ofstream(ModelSettingsFile(), std::ios::binary) << "[Setup]\r\nOEMname=QXS\r\n";
  fs::create_directories(ctx.installDir / "strain");
  // Placed in the installation folder before AnalyzerCreate, which copies the pictures into the
  // edition's own folder.
  std::ofstream(ctx.installDir / "strain" / "Cedar.jpg") << "jpeg";
  AnalyzerCreate(app);
  auto& w = app.window;
  EXPECT_EQ(w.caption, "Verdalyte ChemoMetric Analyzer");
  EXPECT_EQ(w.mainTitle, "Verdalyte Analyzer");
  ASSERT_FALSE(w.strains.empty());
  // The order matters to the edits below: a new tag goes to its sorted place, not to the end.
  EXPECT_TRUE(std::is_sorted(w.strains.begin(), w.strains.end()));
  const fs::path own = root / "Verdalyte" / "strain";
  EXPECT_TRUE(fs::exists(own / "Cedar.jpg"));  // the shipped pictures, put in place

  const auto listFile = [&] { return testing::ReadFile(root / "Verdalyte" / "KVstrain.txt"); };
  // With -1 no item is chosen and the typed text is taken as an edit or a tag. With an item
  // chosen, the text is ignored.
  w.strainIndex = -1;
  ComboBox1Change(app, "Aaron Blend+", 800);
  // "Aaron Blend" sorts before "Alpine", so it lands at index 0, and the file is rewritten in the
  // same order.
  EXPECT_EQ(w.strains.front(), "Aaron Blend");
  EXPECT_EQ(w.strainIndex, 0);
  EXPECT_EQ(w.strainText, "Aaron Blend");
  EXPECT_EQ(listFile().rfind("Aaron Blend\r\nAlpine\r\n", 0), 0u) << listFile();

  w.strainIndex = -1;
  // Two leading dashes delete as one does: both are dropped and "Birch" is taken out of the list
  // and the file.
  ComboBox1Change(app, "--Birch", 800);
  EXPECT_EQ(std::count(w.strains.begin(), w.strains.end(), "Birch"), 0);
  EXPECT_EQ(w.strainText, "xxx ");
  EXPECT_EQ(w.strainIndex, 0);
  EXPECT_EQ(listFile().find("Birch"), std::string::npos);

  const auto cedar = std::find(w.strains.begin(), w.strains.end(), "Cedar");
  ASSERT_NE(cedar, w.strains.end());
  w.strainIndex = static_cast<int>(cedar - w.strains.begin());
  ComboBox1Change(app, "ignored while an item is chosen", 1300);
  EXPECT_EQ(w.strainPicture, own / "Cedar.jpg");
  // 1300 counts as wide and 1200 does not, so the limit lies between them.
  EXPECT_TRUE(w.strainPictureWide);
  ComboBox1Change(app, "", 1200);
  EXPECT_FALSE(w.strainPictureWide);

  // No picture for a missing file or for a tag that would leave the folder.
  w.strainIndex = -1;
  ComboBox1Change(app, "Dune", 800);
  EXPECT_TRUE(w.strainPicture.empty());
  // The file exists at the place the tag points to, so an empty picture means the tag was refused
  // and not that nothing was found.
  std::ofstream(root / "Verdalyte" / "secret.jpg") << "x";
  ComboBox1Change(app, "../secret", 800);
  EXPECT_TRUE(w.strainPicture.empty());

  // Without the edition's picture folder, the toolbox folder's.
  fs::remove_all(own);
  // The edition's folder never had a Dune.jpg, as the empty result above showed, so this picture
  // can come only from the toolbox folder.
  fs::create_directories(EvriFolder() / "strain");
  std::ofstream(EvriFolder() / "strain" / "Dune.jpg") << "jpeg";
  ComboBox1Change(app, "Dune", 800);
  EXPECT_EQ(w.strainPicture, EvriFolder() / "strain" / "Dune.jpg");
}

// The OEM edition's first activation puts the stored correction back in force: the file's
// values, zeros read as 1.
TEST_F(AnalyzerTest, OemFirstStartLoadsTheStoredCorrection) {
  st.WorkSpectrum->fill(1.5f);
  // Zeros over pixels 880..920, wide enough that pixel 900 reads back as 0 in spite of rounded
  // wavelengths.
  std::fill(st.WorkSpectrum->begin() + 880, st.WorkSpectrum->begin() + 921, 0.0f);
  files::FileState writer;
  writer.ExportEnabled = false;
  recorder.fileState.ExportEnabled = false;
  files::WriteSpectrumFile(ctx, writer, ctx.installDir / "KVverCAL.cal");
  // Blanked after writing, so the 1.5 found in the correction can come only from the file.
  st.WorkSpectrum->fill(0.0f);
  st.DisplayFrozen = false;
  app.OemName = "QXS";
  AnalyzerActivate(app);
  EXPECT_TRUE(st.AbsorbanceCorrectionOn);
  EXPECT_EQ(app.window.staticText2, "+");
  EXPECT_NEAR((*st.AuxSpectrum)[100], 1.5, 1e-6);
  // The stored 0 becomes 1, a factor that leaves the pixel unchanged.
  EXPECT_FLOAT_EQ((*st.AuxSpectrum)[900], 1.0f);
  // Both calls are looked for anywhere in the list; their order is not checked here.
  EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "Read KVverCAL.cal"),
            recorder.calls.end());
  EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "QuietSnapshot"),
            recorder.calls.end());

  // A file the reader refuses leaves the correction off.
  std::ofstream(ctx.installDir / "KVverCAL.cal", std::ios::binary) << "not a spectrum\r\n";
  st.AbsorbanceCorrectionOn = false;
  // The stored correction is loaded on the first activation, so the flag is reset to make the
  // second call count as a first one.
  app.FirstActivationDone = false;
  dialogs.ExpectMessage(MessageKind::Error,
                        "Fatal error reading " + (ctx.installDir / "KVverCAL.cal").string(),
                        platform::kOk, DialogResult::Ok);
  AnalyzerActivate(app);
  EXPECT_FALSE(st.AbsorbanceCorrectionOn);
}

}  // namespace
}  // namespace veridan::applications::chemometrics
