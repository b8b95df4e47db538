// The light monitor: band values, shares and classes of hand-made spectra worked out by hand,
// the class bounds, the UV positions, the erythema weighting against the published action
// spectrum, the reference solar spectrum from its raw table, and the two log records.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/applications/feed.h"
#include "core/applications/lightmon/monitor.h"
#include "tests/unit/applications/colour_fixture.h"
#include "tests/unit/graph/graph_fixture.h"

namespace veridan::applications::lightmon {
namespace {

using testing::ReadFile;

NmTable Table(int first, int last, double (*f)(int)) {
  NmTable t;
  t.Sample(first, last, f);
  return t;
}

TEST(LightMonitorBands, TrapezoidOverWholeNanometres) {
  // v = nm: the trapezoid is exact for a straight line, so the integral is (b² - a²)/2.
  const auto t = Table(200, 1200, [](int nm) { return static_cast<double>(nm); });
  EXPECT_DOUBLE_EQ(BandIntegral(t, 400, 500), (500.0 * 500 - 400.0 * 400) / 2);
  EXPECT_DOUBLE_EQ(BandIntegral(t, 500, 400), 0);  // reversed band: empty
  const auto negative = Table(200, 1200, [](int) { return -1.0; });
  EXPECT_DOUBLE_EQ(BandIntegral(negative, 400, 500), 0);
}

TEST(LightMonitorSolar, FlatSpectrumFrom400To1100) {
  const auto flat = Table(400, 1100, [](int) { return 1.0; });
  MonitorSettings s;
  s.end = 1100;
  MonitorValues m;
  SolarTick(flat, s, m);
  const double expected[6] = {100, 100, 100, 100, 100, 200};
  const char classes[6] = {'A', 'B', 'A', 'A', 'A', 'C'};
  const double ideal[6] = {18.4, 19.9, 18.4, 14.9, 12.5, 15.9};
  for (int b = 0; b < 6; ++b) {
    EXPECT_FLOAT_EQ(m.pos[b + 1], expected[b]) << b;
    EXPECT_NEAR(m.share[b], expected[b] / 7.0, 1e-4) << b;  // of a total of 700
    EXPECT_EQ(ClassLetter(m.cls[b]), classes[b]) << b << " share/ideal " << m.share[b] / ideal[b];
  }
  EXPECT_FLOAT_EQ(m.pos[8], 700);
  EXPECT_EQ(ClassLetter(m.overall), 'C');

  const std::string record =
      SolarRecord("15/12/2026 10:00:00", "lamp1     ", m, UnitText(false, false));
  EXPECT_EQ(record,
            "Solar match 15/12/2026 10:00:00 [lamp1     ] \r\n"
            " 400 - 500nm = 100.0: 14.3% A (ideal=18.4%)\r\n"
            " 500 - 600nm = 100.0: 14.3% B (ideal=19.9%)\r\n"
            " 600 - 700nm = 100.0: 14.3% A (ideal=18.4%)\r\n"
            " 700 - 800nm = 100.0: 14.3% A (ideal=14.9%)\r\n"
            " 800 - 900nm = 100.0: 14.3% A (ideal=12.5%)\r\n"
            " 900 -1100nm = 200.0: 28.6% C (ideal=15.9%)\r\n"
            "Total power = 700.0W/m^2   Solar CLASS = C");
}

TEST(LightMonitorSolar, ClassBoundsAreInclusive) {
  struct Case {
    double factor;
    int cls;
  } cases[] = {{0.75, 1},   {1.25, 1},   {0.7499, 2}, {1.2501, 2}, {0.6, 2},    {1.4, 2},
               {0.5999, 3}, {1.4001, 3}, {0.4, 3},    {2.0, 3},    {2.0001, 4}, {0.3999, 4}};
  for (double ideal : kIdealShares) {
    for (const auto& c : cases) {
      EXPECT_EQ(ShareClass(c.factor * ideal, ideal), c.cls) << c.factor << " x " << ideal;
    }
  }
  MonitorValues m;
  m.overall = 4;
  m.cls = {1, 1, 1, 1, 1, 4};
  EXPECT_NE(SolarRecord("d", "i", m, "W/m^2").find("Solar CLASS = Poor"), std::string::npos);
}

TEST(LightMonitorSolar, SmoothingFollowsSmallChangesAndRestartsOnJumps) {
  EXPECT_FLOAT_EQ(Smooth(10, 11, 2), 11);        // 10 % jump: shown at once
  EXPECT_FLOAT_EQ(Smooth(10, 10.5, 2), 10.25f);  // d = 0.5
  EXPECT_FLOAT_EQ(Smooth(10, 10.5, 0), 10.5f);   // d = 1
  EXPECT_FLOAT_EQ(Smooth(10, -3, 2), 0);         // negative becomes 0, a jump
}

// The reference solar spectrum (global tilt, AM1.5) from the raw table kept with the tests,
// written as an irradiance file, read back and rated: class A in every band.
TEST(LightMonitorSolar, ReferenceSunIsClassAInEveryBand) {
  std::ifstream in(std::string(VERIDAN_SOLAR_RAW_DIR) + "/astm_g173.csv");
  ASSERT_TRUE(in) << "reference table missing";
  std::string line;
  std::getline(in, line);
  std::vector<float> x, y;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string nm, am0, global;
    std::getline(ss, nm, ',');
    std::getline(ss, am0, ',');
    std::getline(ss, global, ',');
    const double w = std::stod(nm);
    if (w < 280 || w > 1200) continue;
    x.push_back(static_cast<float>(w));
    y.push_back(static_cast<float>(std::stod(global)));
  }
  ASSERT_GT(x.size(), 900u);
  const auto e = EvaluateSpectrum(x, y, MonitorMode::Solar, false, 200);
  // The shares worked out here with plain trapezoids over the table's own points.
  auto trapz = [&](double a, double b) {
    double s = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
      const double x0 = std::max<double>(x[i - 1], a), x1 = std::min<double>(x[i], b);
      if (x1 <= x0) continue;
      auto at = [&](double nm) {
        return y[i - 1] + (y[i] - y[i - 1]) * (nm - x[i - 1]) / (x[i] - x[i - 1]);
      };
      s += (at(x0) + at(x1)) / 2 * (x1 - x0);
    }
    return s;
  };
  const double edges[7] = {400, 500, 600, 700, 800, 900, 1100};
  double total = 0;
  double bands[6];
  for (int b = 0; b < 6; ++b) total += bands[b] = trapz(edges[b], edges[b + 1]);
  for (int b = 0; b < 6; ++b) {
    EXPECT_NEAR(e.values.share[b], bands[b] / total * 100, 0.2) << b;
    EXPECT_EQ(e.values.cls[b], 1) << b << " share " << e.values.share[b];
  }
  EXPECT_EQ(e.values.overall, 1);
}

// The erythema reference action spectrum, written out here from its published definition.
double ErythemaWeight(int nm) {
  if (nm <= 298) return 1;
  if (nm <= 328) return std::pow(10.0, 0.094 * (298 - nm));
  if (nm <= 400) return std::pow(10.0, 0.015 * (140 - nm));
  return 0;
}

TEST(LightMonitorUv, ErythemaSumsFollowTheActionSpectrum) {
  // Single lines against the published table values of the action spectrum.
  struct Line {
    int nm;
    double weight;
  } lines[] = {{300, 0.6486}, {310, 0.0746}, {320, 0.0086}, {340, 0.0010}, {400, 0.000126}};
  for (const auto& l : lines) {
    NmTable t;
    t.Sample(250, 400, [&](int nm) { return nm == l.nm ? 1.0 : 0.0; });
    EXPECT_NEAR(SumE1(t) + SumE2(t), l.weight, l.weight * 0.01) << l.nm;
  }
  // A sloped spectrum: the two branches together equal the direct weighted sum above 298 nm.
  const auto slope = Table(250, 400, [](int nm) { return 0.01 * (nm - 240); });
  double direct = 0;
  for (int nm = 299; nm <= 400; ++nm) direct += ErythemaWeight(nm) * 0.01 * (nm - 240);
  EXPECT_NEAR(SumE1(slope) + SumE2(slope), direct, direct * 1e-9);
  // And the displayed exposure time uses the flat branch as a trapezoid below 298 nm.
  MonitorSettings s;
  s.mode = MonitorMode::UvEurope;
  s.end = 400;
  MonitorValues m;
  UvTick(slope, s, m);
  double flat = 0;
  for (int nm = 250; nm <= 298; ++nm) flat += 0.01 * (nm - 240);
  flat -= (0.01 * 10 + 0.01 * 58) / 2;
  EXPECT_NEAR(m.pos[7], 624.0 / (flat + direct), 1e-3);
}

TEST(LightMonitorUv, RatioWithoutUvbAndTeWithoutUv) {
  // Light only above 320 nm: UVb is 0, the ratio is UVa/0.01.
  const auto uva = Table(200, 1100, [](int nm) { return nm > 320 && nm <= 400 ? 1.0 : 0.0; });
  MonitorSettings s;
  s.mode = MonitorMode::UvUsa;
  MonitorValues m;
  UvTick(uva, s, m);
  EXPECT_FLOAT_EQ(m.pos[1], 79.5f);  // 80 points of 1, minus half of v(400)
  EXPECT_FLOAT_EQ(m.pos[2], 0);
  EXPECT_NEAR(m.pos[4], 79.5 / 0.01, 0.01);

  const auto dark = Table(200, 1100, [](int) { return 0.0; });
  MonitorValues none;
  none.pos[7] = 600;  // an earlier reading settles onto the "no UV" time
  for (int i = 0; i < 5; ++i) UvTick(dark, s, none);
  EXPECT_NEAR(TeMinutes(none), 9999.0 / 60, 0.01);
  const auto record = UvRecord("d", "id        ", none, s, UnitText(false, false), {});
  EXPECT_NE(record.find(" Te minutes= 166.6 "), std::string::npos) << record;
}

TEST(LightMonitorUv, EffectiveSegmentsOfAFlatSpectrum) {
  const auto flat = Table(200, 1100, [](int) { return 1.0; });
  const auto e = ComputeEffectiveSegments(flat);
  // Band widths times the factors.
  const double b[7] = {30, 20, 0.65 * 5, 0.22 * 5, 0.074 * 3, 0.043 * 3, 0.025 * 5};
  const double a[16] = {0.0086, 0.0029,  0.0014,  0.0012, 0.001,   0.00084, 0.00071, 0.0006,
                        0.0005, 0.00042, 0.00035, 0.0003, 0.00025, 0.00021, 0.00018, 0.00015};
  double tb = 0, ta = 0;
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(e.uvb[i], b[i], 1e-12) << i;
    tb += b[i];
  }
  for (int i = 0; i < 16; ++i) ta += 5 * a[i];
  EXPECT_NEAR(e.totalB, tb, 1e-9);
  EXPECT_NEAR(e.totalA, ta, 1e-9);
  EXPECT_NEAR(e.teMinutes, 100 / (tb + ta) / 60, 1e-9);
  MonitorSettings s;
  s.mode = MonitorMode::UvEurope;
  s.effective = true;
  const auto record = UvRecord("d", "id        ", MonitorValues{}, s, "W/m^2", e);
  EXPECT_NE(record.find("d [id        ] W/m^2  Europe Te\r\n250-280= 30.000\r\n280-300= 20.000\r\n"
                        "300-305= 3.250\r\n"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("\r\nSegment total(0.11 max)= 0.098\r\n"
                        "Segment Te minutes (100 J/m^2 effective)= 0.0"),
            std::string::npos)
      << record;
}

TEST(LightMonitorText, RangeWarning) {
  EXPECT_EQ(RangeWarning(200, 1100), "");
  EXPECT_EQ(RangeWarning(240, 953),
            "Cannot operate Light Monitor properly:\r\rSpectrometer needs 400-1100nm for Solar\r"
            "\r\rCurrent range =  240- 953\r\rSome values (UVc/900nm+) are disabled");
  EXPECT_EQ(RangeWarning(387, 1100),
            "Cannot operate Light Monitor properly:\r\rSpectrometer range OK for SOLAR monitor\r"
            "Spectrometer needs <250nm-600nm for UV\r\rCurrent range =  387-1100\r\r"
            "Some values (UVc/900nm+) are disabled");
}

// The window's handlers on the live spectrum of a linear calibration.
class LightMonitorWindow : public ::testing::Test {
 protected:
  LightMonitorWindow() {
    root = std::filesystem::temp_directory_path() /
           ("veridan_lightmon_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "install");
    std::filesystem::create_directories(root / "data");
    host.dataDir = root / "data";
    ctx.installDir = root / "install";
    st.AllocateStores(false);
    st.MeasurementMode = state::ModeRadiometric;
    st.IcfLoaded.fill(true);  // the live spectrum stands for a calibrated one
  }
  ~LightMonitorWindow() override { std::filesystem::remove_all(root); }
  void Linear(double start, double perPixel) {
    st.Wavelength.Coefficients[1] = {perPixel, 0, start, 0};
  }

  std::filesystem::path root;
  state::InstrumentState st;
  testing::ScriptedDialogs dialogs;
  testing::VirtualClock clock;
  state::Context ctx{st, dialogs, clock, {}, nullptr, nullptr};
  testing::FixedHost host;
  ApplicationSet apps{ctx, host};
  LightMonitorApplication& app = apps.lightMonitor;
};

TEST_F(LightMonitorWindow, Uv250MarkerStartsUvcAt250) {
  std::ofstream(root / "install" / "UV250.txt") << "";
  std::ofstream(root / "install" / "UV230.txt") << "";
  Linear(235.4, 0.35);  // pixel 13 at 239.95 nm, pixel 2050 at 952.9 nm
  st.WorkSpectrum->fill(1.0f);
  LightMonitorCreate(app);
  dialogs.ExpectMessage(platform::MessageKind::Warning, RangeWarning(240, 952), platform::kOk,
                        platform::DialogResult::Ok);
  LightMonitorActivate(app);
  EXPECT_TRUE(app.settings.uvcEnabled);
  EXPECT_TRUE(app.settings.nirEnabled);
  SetMonitorMode(app, MonitorMode::UvUsa);
  apps.DoUVM();
  EXPECT_FLOAT_EQ(app.values.pos[3], 30);   // 250..280, not 240..280
  EXPECT_FLOAT_EQ(app.values.pos[6], 552);  // 400..952
}

TEST_F(LightMonitorWindow, SaveSampleAppendsSolarAndUvRecords) {
  Linear(382.6, 0.35);  // 387.15..1100.1 nm
  st.WorkSpectrum->fill(1.0f);
  dialogs.ExpectMessage(platform::MessageKind::Warning, RangeWarning(387, 1100), platform::kOk,
                        platform::DialogResult::Ok);
  LightMonitorActivate(app);
  EXPECT_FALSE(app.settings.uvcEnabled);
  apps.DoUVM();
  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", "lamp1", "sample1");
  LightMonitorSaveSample(app);
  const std::string solar = ReadFile(root / "data" / "SolarData.log");
  EXPECT_EQ(solar.rfind("Solar match 15/12/2026 10:00:00 [lamp1     ] \r\n 400 - 500nm = 100.0", 0),
            0u)
      << solar;
  EXPECT_NE(solar.find("Total power = 700.0W/m^2   Solar CLASS = C\r\n"), std::string::npos);

  SetMonitorMode(app, MonitorMode::UvEurope);
  apps.DoUVM();
  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", std::nullopt, "lamp2");
  st.UwattScale = 100;
  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", "lamp3", "lamp3");
  LightMonitorSaveSample(app);  // cancelled: nothing written
  LightMonitorSaveSample(app);
  const std::string uv = ReadFile(root / "data" / "UVData.log");
  // No UVc (the range starts at 387 nm, and the solar bands of the last mode are gone); below
  // the range the lookups hold the first usable pixel's value, 1.
  double h = 48;  // 250..298 nm, trapezoid of ones
  for (int nm = 299; nm <= 400; ++nm) h += ErythemaWeight(nm);
  EXPECT_NEAR(624 / h / 60, 0.2, 0.05);
  EXPECT_EQ(uv,
            "15/12/2026 10:00:00 [lamp3     ] uW/m^2  Europe Te\r\n"
            " UVb= 40.000 UVa= 80.000 Te minutes= 0.2 UVabc=120.00 PWRvir= 700.0 <300= 49.0\r\n")
      << uv;
  EXPECT_EQ(dialogs.Remaining(), 0u);
}

// Counts are no irradiance: without the channel's calibration (or outside the radiometric
// mode) nothing is rated and the window says why, instead of classes of made-up shares.
TEST_F(LightMonitorWindow, NothingIsRatedWithoutACalibration) {
  Linear(382.6, 0.35);
  st.WorkSpectrum->fill(1000.0f);
  struct Case {
    const char* name;
    int mode;
    bool built, file;
    bool rated;
  } cases[] = {{"no calibration file", state::ModeRadiometric, false, false, false},
               {"back in Scope", state::ModeScope, true, true, false},
               {"file not built yet", state::ModeRadiometric, false, true, true},
               {"built", state::ModeRadiometric, true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root / "install" / "KV1.icf");
    if (c.file) std::ofstream(root / "install" / "KV1.icf") << "";
    st.MeasurementMode = c.mode;
    st.IcfLoaded.fill(c.built);
    dialogs.ExpectMessage(platform::MessageKind::Warning, RangeWarning(387, 1100), platform::kOk,
                          platform::DialogResult::Ok);
    LightMonitorActivate(app);
    EXPECT_EQ(app.rated, c.rated);
    apps.DoUVM();
    EXPECT_EQ(app.rated, c.rated);
    testing::RecordingCanvas canvas{800, 100};
    DrawMonitor(app, canvas);
    std::vector<std::string> texts;
    for (const auto& op : canvas.ops)
      if (op.kind == testing::CanvasOp::Text) texts.push_back(op.text);
    if (c.rated) {
      EXPECT_FLOAT_EQ(app.values.pos[1], 100000.0f);  // 400..500 nm of 1000
    } else {
      EXPECT_EQ(app.values.pos[1], 0.0f);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], UncalibratedText(1));
    }
  }
}

// The units menu and the modal window, recorded; a watt choice switches to radiometric mode.
struct RecordingCommands : LightMonitorCommands {
  state::InstrumentState& st;
  std::vector<std::string> log;
  explicit RecordingCommands(state::InstrumentState& s) : st(s) {}
  void ChooseWatts() override {
    log.push_back("Watts");
    st.MeasurementMode = state::ModeRadiometric;
    st.UwattScale = 1;
  }
  void ChooseMicroWatts() override {
    log.push_back("uWatts");
    st.MeasurementMode = state::ModeRadiometric;
    st.UwattScale = 100;
  }
  void ShowLightMonitorModal() override {
    log.push_back(st.ActiveApplications.LightMonitor && !st.MmoleMode && !st.LuxMode ? "Shown"
                                                                                     : "Bad");
  }
};

TEST_F(LightMonitorWindow, OpenerAsksForTheUnitOutsideRadiometricMode) {
  RecordingCommands commands(st);
  app.commands = &commands;
  struct Case {
    platform::DialogResult answer;
    std::vector<std::string> log;
  } cases[] = {{platform::DialogResult::Cancel, {}},
               {platform::DialogResult::Yes, {"Watts", "Shown"}},
               {platform::DialogResult::No, {"uWatts", "Shown"}}};
  for (const auto& c : cases) {
    st.MeasurementMode = state::ModeAbsorbance;
    st.MmoleMode = true;
    commands.log.clear();
    dialogs.ExpectMessage(platform::MessageKind::Confirmation, "Select:\rWatts  = Yes\ruWatts = No",
                          platform::kYes | platform::kNo | platform::kCancel, c.answer);
    UVabcIrradianceMonitor1Click(app);
    EXPECT_EQ(commands.log, c.log);
    EXPECT_FALSE(st.ActiveApplications.LightMonitor);
  }
  EXPECT_EQ(st.UwattScale, 100);
  // Already radiometric: no question; the toolbar entry always takes watts.
  commands.log.clear();
  UVabcIrradianceMonitor1Click(app);
  Solar1Click(app);
  EXPECT_EQ(commands.log, (std::vector<std::string>{"Shown", "Watts", "Shown"}));
}

}  // namespace
}  // namespace veridan::applications::lightmon
