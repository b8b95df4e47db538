// Light colour: chromaticity, dominant wavelength, purity and CCT of spectra built from
// Planck's law and the raw CIE tables, and the window's handler.
#include <cmath>
#include <random>

#include "cie_reference.h"
#include "colour_fixture.h"
#include "core/applications/colour/light.h"

namespace veridan::testing {
namespace {

using namespace applications::colour;

// Checks the light colour calculation against references of its own: Planck spectra, the raw CIE
// tables and a plain search of the locus. A spectrum is reduced to X, Y and Z, then to x and y,
// and from there either to u and v for the colour temperature or to a dominant wavelength and
// purity. The two installed tables are loaded on first use and shared unchanged by the calculation
// tests. The window tests run the same chain through the handlers: create, activate, fill the work
// spectrum, tick.
const ChromaTable& Chroma() {
  static const ChromaTable t = [] {
    ChromaTable c;
    std::string error;
    EXPECT_EQ(ReadChromaTable(std::filesystem::path(VERIDAN_TEST_DATA_DIR) / "KVCIE.DAT", c, error),
              TableStatus::Ok);
    return c;
  }();
  return t;
}

const CctTable& Locus() {
  static const CctTable t = [] {
    CctTable c;
    std::string error;
    // A failed load is recorded as a test failure but the table is still returned, so later
    // failures in the same run may only be a consequence of this one.
    EXPECT_EQ(ReadCctTable(std::filesystem::path(VERIDAN_TEST_DATA_DIR) / "KVCCT.DAT", c, error),
              TableStatus::Ok);
    return c;
  }();
  return t;
}

// Runs the whole chain from a spectrum to a temperature in kelvin, so an error in any step shows
// up in the tests that use it.
int CctOf(const std::function<double(double)>& spectrum) {
  double x, y, u, v;
  LightChromaticity(ComputeLightXyz(Chroma(), 0, spectrum), 1.0, x, y);
  XyToUv(x, y, u, v);
  return CctFromUv(Locus(), u, v);
}

TEST(LightColour, BlackbodiesReadBackTheirTemperature) {
  // The small factor only scales the spectrum. Chromaticity is a ratio, so the factor cancels and
  // the temperature is not affected.
  for (double k : {2000.0, 2856.0, 4000.0, 6504.0}) {
    EXPECT_NEAR(CctOf([k](double nm) { return 1e-12 * Planck(nm, k); }), k, 2) << k;
  }
}

TEST(LightColour, CieIlluminantsAAndD65) {
  const auto& raw = Raw();
  EXPECT_NEAR(CctOf([&raw](double nm) { return raw.Illuminant(0, nm); }), 2856, 3);
  // Daylight does not lie exactly on the Planckian locus, so its nearest temperature gets a wider
  // margin than illuminant A, which is a Planck radiator.
  EXPECT_NEAR(CctOf([&raw](double nm) { return raw.Illuminant(5, nm); }), 6504, 15);
}

TEST(LightColour, EqualEnergyAndDarkSpectra) {
  const auto c = ComputeLightXyz(Chroma(), 0, [](double) { return 2.5; });
  // A constant spectrum must come back as the same constant in all three values, which holds only
  // if each weighting column sums to one.
  EXPECT_NEAR(c.X, 2.5, 1e-9);
  EXPECT_NEAR(c.Y, 2.5, 1e-9);
  EXPECT_NEAR(c.Z, 2.5, 1e-9);
  double x, y;
  LightChromaticity(c, 10, x, y);
  EXPECT_NEAR(x, 1.0 / 3, 1e-9);
  EXPECT_NEAR(y, 1.0 / 3, 1e-9);
  // The same colour as before, but the small second argument yields the fixed 0.33 and not the
  // computed 1/3. The exact comparison below tells the two apart.
  LightChromaticity(c, 0.0005, x, y);  // too little light: the white point
  EXPECT_EQ(x, 0.33);
  EXPECT_EQ(y, 0.33);
}

TEST(LightColour, DominantWavelengthOfLines) {
  const auto rows = BuildDominantTable(Chroma(), 0);
  ASSERT_EQ(rows.size(), 302u);
  const auto& raw = Raw();
  for (int nm : {470, 500, 550, 580, 610}) {
    // A 2 nm wide line; its chromaticity from the raw observer.
    double X = 0, Y = 0, Z = 0;
    // Three nanometres from the centre the line has fallen to exp(-6.25), about 0.002, so cutting
    // it off there hardly moves the chromaticity.
    for (int w = nm - 3; w <= nm + 3; ++w) {
      const double e = std::exp(-std::pow((w - nm) / 1.2, 2));
      X += e * raw.cmf.at(w)[0];
      Y += e * raw.cmf.at(w)[1];
      Z += e * raw.cmf.at(w)[2];
    }
    // Starts at an impossible value, so the check below also shows that the function wrote a
    // purity.
    float purity = -1;
    const float dom = DominantWavelength(rows, X / (X + Y + Z), Y / (X + Y + Z), purity);
    EXPECT_NEAR(dom, nm, 1.0) << nm;
    EXPECT_GE(purity, 95) << nm;
  }
  // Half way to the white point from 550 nm: the same wavelength, half the purity.
  const auto& c = raw.cmf.at(550);
  const double sx = c[0] / (c[0] + c[1] + c[2]), sy = c[1] / (c[0] + c[1] + c[2]);
  float purity = 0;
  EXPECT_NEAR(DominantWavelength(rows, (sx + 0.33) / 2, (sy + 0.33) / 2, purity), 550, 1.0);
  EXPECT_NEAR(purity, 50, 1.0);
  // A purple has no dominant wavelength on the locus; the purity is left as it was.
  purity = 42;
  EXPECT_EQ(DominantWavelength(rows, 0.30, 0.12, purity), 0);
  EXPECT_EQ(purity, 42);
}

TEST(LightColour, CctTiesAddHalfTheirCount) {
  CctTable t;
  // Rows 0..3 at u = 0, 1, 2, 3 (v = 0): the point u = 1.5 lies between rows 1 and 2.
  for (double u : {0.0, 1.0, 2.0, 3.0}) {
    t.u.push_back(u);
    t.v.push_back(0);
  }
  // The first pass searches the plain table and the second the indexed one. Both must give the
  // same answers.
  for (bool indexed : {false, true}) {
    if (indexed) IndexCctTable(t);
    // Rows 1 and 2 are both 0.5 away. The first of them gives 1001, since row 0 stands for 1000 K,
    // and the tie of two adds 2 / 2 = 1.
    EXPECT_EQ(CctFromUv(t, 1.5, 0.0), 1001 + 1);
    EXPECT_EQ(CctFromUv(t, 2.9, 0.0), 1003);
    // A point far outside the table still gets the nearest end row.
    EXPECT_EQ(CctFromUv(t, -7, 0.0), 1000);
  }
}

TEST(LightColour, FastCctSearchEqualsThePlainDistanceSearch) {
  const auto& t = Locus();
  // The fixed seed makes the 400 points the same on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> du(0.0, 0.6), dv(0.0, 0.6);
  for (int n = 0; n < 400; ++n) {
    const double u = du(rng), v = dv(rng);
    double best = 24000;
    int row = 0, count = 0;
    for (int i = 0; i < kCctRows; ++i) {
      const double d = std::sqrt((u - t.u[i]) * (u - t.u[i]) + (v - t.v[i]) * (v - t.v[i]));
      // The strict comparison keeps the first of several equally near rows, which is the row the
      // formula below starts from.
      if (d < best) {
        best = d;
        row = i;
      }
    }
    for (int i = 0; i < kCctRows; ++i) {
      // Repeats the same expression as the search, so an exact comparison is enough to find ties.
      // The best row counts itself, hence a tie starts at 2.
      if (std::sqrt((u - t.u[i]) * (u - t.u[i]) + (v - t.v[i]) * (v - t.v[i])) == best) ++count;
    }
    EXPECT_EQ(CctFromUv(t, u, v), row + 999 + 1 + (count >= 2 ? count / 2 : 0));
  }
}

TEST(LightColour, ResultTextLabels) {
  struct Case {
    LightReadingLabel label;
    const char* text;
  };
  const Case cases[] = {
      {{false, 1, false}, " watts/m^2="}, {{false, 100, false}, " uwatts/cm^2="},
      {{true, 1, false}, " lux="},        {{true, 1, true}, " Lflux lumens="},
      {{false, 1000000, true}, " Rflux uwatts="}, {{false, 1, true}, " Rflux watts="},
  };
  // The numbers are the same for every label, so only the unit text may differ. They also pin the
  // rounding: 0.4476 prints as 0.448 and a purity of 55.4 as " 55%".
  for (const auto& c : cases) {
    LightResultInputs in;
    in.x = 0.4476;
    in.y = 0.4074;
    in.total = 12.5;
    in.dominant = 583.5f;
    in.purity = 55.4f;
    in.X = 109.85;
    in.Y = 100;
    in.Z = 35.58;
    in.label = c.label;
    in.cct = 2856;
    EXPECT_EQ(LightResultText(in), std::string("x=0.448 y=0.407") + c.text +
                                       "12.5000  domWave=583.5  purity= 55%  X=109.85  "
                                       "Y=100.00  Z=35.58 CCT=2856K");
  }
}

class LightWindow : public ColourFixture {};

TEST_F(LightWindow, TickOfAnEqualEnergySourceAndTheLog) {
  RecordingView view;
  colour.lightView = &view;
  LightCreate(colour);
  LightActivate(colour);
  ASSERT_TRUE(colour.light.CctAvailable);
  ASSERT_TRUE(colour.light.DominantReady);
  colour.ColorRedrawPending = true;
  FillWork(0.01f);
  DoColorLight(colour);
  // 400 rows of 0.01 W/m²/nm: 4 W/m².
  EXPECT_EQ(view.status.substr(0, 42), "x=0.333 y=0.333 watts/m^2=4.0000  domWave=");
  // The equal-energy illuminant lies near 5455 K.
  EXPECT_NEAR(colour.light.Cct, 5455, 3);
  EXPECT_NE(view.status.find(" CCT=" + std::to_string(colour.light.Cct) + "K"), std::string::npos);

  // The entered name gets a number, and the log pads it to ten characters: "lamp1" and five
  // blanks.
  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", std::string("lamp"),
                      "sample1");
  LightSaveSample(colour);
  EXPECT_EQ(ReadFile(host.dataDir / "LightData.log"),
            "15/12/2026 10:00:00 [lamp1     ] " + colour.light.ResultText + "\r\n");

  // A spectrum that is not a number ends the tick and keeps the last result.
  const std::string before = colour.light.ResultText;
  (*st.WorkSpectrum)[1000] = std::nanf("");
  FillWork(std::nanf(""));
  // One such value would spread through the sums into every result, so the tick has to stop before
  // it replaces the text.
  DoColorLight(colour);
  EXPECT_EQ(colour.light.ResultText, before);
}

TEST_F(LightWindow, DeveloperSweepWalksTheLocusAndGivesBackScanBusy) {
  EXPECT_FALSE(LightTestAvailable(colour));
  // An empty file is enough, since its presence alone makes the test available. The temporary
  // stream closes at the end of the statement, so the file exists for the next check.
  std::ofstream(ctx.installDir / "testkvcie.txt") << "";
  EXPECT_TRUE(LightTestAvailable(colour));
  LightCreate(colour);
  LightActivate(colour);
  colour.ColorRedrawPending = true;
  // The sweep stops at a message for each step, 21 from 460 to 660 nm. All of them must be queued
  // before the click, because the sweep runs to its end inside it.
  for (int nm = 460; nm <= 660; nm += 10) {
    dialogs.ExpectMessage(platform::MessageKind::Confirmation, "w =" + std::to_string(nm),
                          platform::kOk, platform::DialogResult::Ok);
  }
  LightTestClick(colour);
  EXPECT_FALSE(st.ScanBusy);
  // The last line, 660 nm on a faint background, is a saturated red.
  EXPECT_NEAR(colour.light.DominantNm, 660, 2);
  EXPECT_GT(colour.light.x, 0.6);
  EXPECT_FALSE(colour.light.TotalOverride);
}

TEST_F(LightWindow, MissingPlanckTableSaysSoOnceAndHidesCct) {
  // Removed before the window is created, so the table is missing when it is first needed.
  std::filesystem::remove(ctx.installDir / "KVCCT.DAT");
  LightCreate(colour);
  colour.ColorRedrawPending = true;
  // Queued once for two ticks: the second tick must go on without the temperature and without
  // repeating the message.
  dialogs.ExpectMessage(platform::MessageKind::Error, "CCT load problem", platform::kOk,
                        platform::DialogResult::Ok);
  DoColorLight(colour);
  EXPECT_FALSE(colour.light.CctShown);
  FillWork(0.01f);
  DoColorLight(colour);
  EXPECT_EQ(colour.light.ResultText.find("CCT"), std::string::npos);
  CctClick(colour);  // stays off without a table
  EXPECT_FALSE(colour.light.CctShown);
}

}  // namespace
}  // namespace veridan::testing
