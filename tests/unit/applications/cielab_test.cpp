// CIELAB colour: the arithmetic against a reference computed from the raw CIE tables, the
// standard file, and the window's handlers.
#include "core/applications/colour/cielab.h"

#include <cmath>

#include "cie_reference.h"
#include "colour_fixture.h"

namespace veridan::testing {
namespace {

using namespace applications::colour;
using platform::DialogResult;
using platform::MessageKind;

// Tests the colour code on three levels: the arithmetic, the text line of a standard file, and the
// window's click handlers. The arithmetic tests load the table for one illuminant with
// ShippedTable, run ComputeCielab on a made-up spectrum and compare the result with hand values or
// with ReferenceLab, which never touches the shipped table. The window tests share their state
// through the fixture's `colour` and `st`, and script each dialog before the click that opens it.
// Illuminants count from 1 here, but columns in the raw data and entries in the name list count
// from 0.
ColorimetryTable ShippedTable(int illuminant) {
  ColorimetryTable t;
  std::string error;
  // An ASSERT would not compile here, as it returns without a value. After a failed read the test
  // therefore goes on with whatever `t` holds.
  EXPECT_EQ(ReadColorimetryTable(std::filesystem::path(VERIDAN_TEST_DATA_DIR) / "KVCIELAB.DAT",
                                 illuminant, t, error),
            TableStatus::Ok)
      << error;
  return t;
}

struct Lab {
  double L, a, b;
  double X, Y, Z;  // white Y = 100
};

// Textbook CIELAB over 380..775 nm at 5 nm straight from the CIE CSV files.
template <typename T>
Lab ReferenceLab(int illuminantColumn, T transmission) {
  const auto& raw = Raw();
  double Xw = 0, Yw = 0, Zw = 0, X = 0, Y = 0, Z = 0;
  // 380 to 775 nm in steps of 5 gives 80 samples. The colour-matching data has 1 nm rows, so just
  // every fifth is used; `at` throws if a row is missing.
  for (int nm = 380; nm <= 775; nm += 5) {
    const auto& c = raw.cmf.at(nm);
    const double s = raw.illuminants.at(nm)[illuminantColumn];
    const double r = transmission(nm);
    // The white sums leave out the transmission, so a sample that transmits 1.0 everywhere gives
    // the same sums as the white. The 5 nm step width is not multiplied in because it cancels in
    // every ratio below.
    Xw += s * c[0];
    Yw += s * c[1];
    Zw += s * c[2];
    X += r * s * c[0];
    Y += r * s * c[1];
    Z += r * s * c[2];
  }
  // Cube root above 216/24389 (about 0.00886), a straight line below it. The two meet at the
  // limit: the cube root gives 6/29 = 0.2069 and the line gives (8 + 16) / 116 = 0.2069, so there
  // is no jump.
  auto f = [](double q) {
    return q > 216.0 / 24389 ? std::cbrt(q) : (24389.0 / 27 * q + 16) / 116;
  };
  // Inside `f` each sum is divided by its own white, but the returned X, Y and Z are all divided
  // by Yw. That sets the white's Y to 100 and lets X and Z keep the tint of the illuminant.
  return {116 * f(Y / Yw) - 16,
          500 * (f(X / Xw) - f(Y / Yw)),
          200 * (f(Y / Yw) - f(Z / Zw)),
          100 * X / Yw,
          100 * Y / Yw,
          100 * Z / Yw};
}

// A reflectance of 1.0 in every row makes the sample equal to the white, so all three ratios are 1
// and L* = 116 - 16 = 100 with a* and b* at zero, whatever the illuminant.
TEST(Cielab, PerfectWhiteIsNeutralUnderEveryIlluminant) {
  for (int ill = 1; ill <= kIlluminantCount; ++ill) {
    const auto t = ShippedTable(ill);
    std::array<double, kColorimetryRows> R;
    R.fill(1.0);
    const auto r = ComputeCielab(t, 0, R);
    SCOPED_TRACE(kIlluminantNames[ill - 1]);
    EXPECT_NEAR(r.L, 100.0, 1e-4);
    EXPECT_FLOAT_EQ(r.a, 0.01f);  // an exact zero is shown as 0.01
    EXPECT_NEAR(r.b, 0.0, 1e-4);
    // The comparison does not wrap at 360: a hue of 359.999 would fail although it points almost
    // the same way.
    EXPECT_NEAR(r.h, 0.0, 1e-3);
    EXPECT_NEAR(r.Y, 100.0, 1e-9);
  }
}

TEST(Cielab, SmoothFiltersMatchTheReference) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. The same function
    // feeds both the shipped computation and the reference, so the two cannot differ in their
    // input.
    double (*t)(double);
  };
  // The dark grey is there for the straight-line part of the formula: 0.005 lies below 0.00886, so
  // L* is about 903.3 * 0.005 = 4.5. The other three are coloured and bring in a* and b*.
  const Case filters[] = {
      {"green band-pass",
       [](double nm) { return 0.05 + 0.85 * std::exp(-std::pow((nm - 530) / 45, 2)); }},
      {"red long-pass", [](double nm) { return 0.02 + 0.9 / (1 + std::exp(-(nm - 600) / 12)); }},
      {"blue short-pass", [](double nm) { return 0.03 + 0.8 / (1 + std::exp((nm - 480) / 15)); }},
      {"dark grey", [](double) { return 0.005; }},
  };
  for (int ill : {1, 6, 12}) {
    const auto t = ShippedTable(ill);
    for (const auto& c : filters) {
      std::array<double, kColorimetryRows> R{};
      // The filter is sampled at the table's own wavelengths, so a wrong wavelength column would
      // show up as a difference from the reference.
      for (int i = 0; i < kColorimetryRows; ++i) R[i] = c.t(t.wavelength[i]);
      const auto r = ComputeCielab(t, 0, R);
      const auto ref = ReferenceLab(ill - 1, c.t);
      SCOPED_TRACE(std::string(c.name) + " under " + kIlluminantNames[ill - 1]);
      // L*, a*, b* and chroma may differ by 0.05, while X, Y and Z below must agree to 1e-6. An
      // error in the weighting sums therefore shows there first.
      EXPECT_NEAR(r.L, ref.L, 0.05);
      EXPECT_NEAR(r.a, ref.a, 0.05);
      EXPECT_NEAR(r.b, ref.b, 0.05);
      EXPECT_NEAR(r.C, std::hypot(ref.a, ref.b), 0.05);
      EXPECT_NEAR(r.X, ref.X, 1e-6);
      EXPECT_NEAR(r.Y, ref.Y, 1e-6);
      EXPECT_NEAR(r.Z, ref.Z, 1e-6);
      EXPECT_NEAR(r.x, ref.X / (ref.X + ref.Y + ref.Z), 1e-9);
      EXPECT_NEAR(r.y, ref.Y / (ref.X + ref.Y + ref.Z), 1e-9);
      // A grey has no hue to compare.
      if (std::hypot(ref.a, ref.b) > 0.5) {
        // CIE h_ab: the angle from +a* towards +b*, 0..360.
        double h = std::atan2(ref.b, ref.a) * 180 / M_PI;
        // atan2 returns -180..180, so the lower half is moved up: -56 becomes 304.
        if (h < 0) h += 360;
        EXPECT_NEAR(r.h, h, 0.05);
      }
    }
  }
}

TEST(Cielab, HueAngleCoversTheFullCircle) {
  struct Case {
    float a, b;
    double h;
  };
  // Hand values: each quadrant, the axes, and two readings of the filters that a half-circle
  // arctan folded onto their opposite (a blue at -55.4 and a cyan at 35.5 degrees).
  const double blue = 360 - std::atan(55.0 / 38.0) * 180 / M_PI;  // a* +38, b* -55
  const double cyan = 180 + std::atan(20.0 / 28.0) * 180 / M_PI;  // a* -28, b* -20
  // The pairs with a* = 0.01 stand for the b* axis, as a zero a* is shown as 0.01. With b* = 5 the
  // angle is 90 - atan(0.01 / 5) = 90 - 0.114591 = 89.885409 degrees.
  for (const Case& c : {Case{1, 0, 0}, Case{1, 1, 45}, Case{0.01f, 5, 89.885409}, Case{-1, 1, 135},
                        Case{-2, 0, 180}, Case{-1, -1, 225}, Case{0.01f, -5, 270.114591},
                        Case{1, -1, 315}, Case{38, -55, blue}, Case{-28, -20, cyan}}) {
    EXPECT_NEAR(HueAngle(c.a, c.b), c.h, 1e-4) << c.a << " " << c.b;
    EXPECT_GE(HueAngle(c.a, c.b), 0.0f);
    // The range is half open: a full turn has to come back as 0, never as 360.
    EXPECT_LT(HueAngle(c.a, c.b), 360.0f);
  }
  // Checks the expected values themselves: 360 - 55.36 for the blue and 180 + 35.54 for the cyan.
  EXPECT_NEAR(blue, 304.64, 0.01);
  EXPECT_NEAR(cyan, 215.54, 0.01);
}

TEST(Cielab, ReflectanceClampsNegativesKeepsAboveOneAndHonoursStartRow) {
  const auto t = ShippedTable(6);
  TileCorrection none;
  // The sampler returns percent and the result is a fraction, so 150 becomes 1.5. Sampling starts
  // at row 3, which leaves rows 0 to 2 at zero; row 79 is the last one, 775 nm. The default tile
  // correction changes nothing.
  const auto R = SampleReflectance(
      t, 3, [](double nm) { return nm < 500 ? -5.0f : 150.0f; }, none);
  EXPECT_EQ(R[0], 0);
  EXPECT_EQ(R[2], 0);
  EXPECT_EQ(R[3], 0);     // 395 nm: negative
  EXPECT_EQ(R[79], 1.5);  // above 100 % is kept
  TileCorrection tiles;
  tiles.loaded = true;
  tiles.field.fill(2.0f);
  tiles.certified.fill(4.0f);
  // 80 % is 0.8, and the ratio of field to certified, 2 / 4, halves it to 0.4. The inverse ratio
  // would give 1.6.
  EXPECT_DOUBLE_EQ(SampleReflectance(
                       t, 0, [](double) { return 80.0f; }, tiles)[10],
                   0.4);
}

TEST(Cielab, ResultTextFormats) {
  CielabResult r;
  r.L = 54.321f;
  r.a = 0.01f;
  r.b = -12.5f;
  r.C = 12.5f;
  r.h = 270.05f;
  r.X = 20.5;
  r.Y = 22.25;
  r.Z = 30;
  r.x = 0.28;
  r.y = 0.305;
  EXPECT_EQ(CielabResultText(r, std::nullopt),
            " CIELAB L*= 54.32  a*= +0.010  b*= -12.500  chroma=12.50  hue=270.05  X=20.50  "
            "Y=22.25  Z=30.00  x=0.280  y=0.305");
  // A value below 10 is not padded, so the text gets shorter and later fields move left. Code that
  // reads this text cannot rely on fixed columns.
  r.L = 5.5f;
  r.X = 1.25;
  EXPECT_EQ(CielabResultText(r, std::nullopt).substr(0, 18), " CIELAB L*= 5.50  ");
  EXPECT_NE(CielabResultText(r, std::nullopt).find("  X=1.25  "), std::string::npos);
  // 3.25 is exact in binary, so this is a true tie and it must go up to 3.3. Formatting that
  // rounds ties to even would print 3.2. The distance is placed between b* and chroma, and only
  // when one is passed.
  EXPECT_NE(CielabResultText(r, 3.25f).find("b*= -12.500  DE*=3.3  chroma="), std::string::npos);
}

TEST(CielabStandard, LineRoundTripsAndBadLinesAreRefused) {
  // The line keeps three decimals, so the trip back yields the rounded 54.322 and not the 54.3216
  // that went in.
  const std::string line = FormatStandardLine(54.3216f, -3.2f, 123.4f, 6);
  EXPECT_EQ(line, " 54.322   -3.200  123.400   6\r\n");
  const auto v = ParseStandardLine(line);
  ASSERT_TRUE(v);
  EXPECT_FLOAT_EQ(v->L, 54.322f);
  EXPECT_FLOAT_EQ(v->a, -3.2f);
  EXPECT_FLOAT_EQ(v->b, 123.4f);
  EXPECT_EQ(v->illuminantIndex, 6);
  EXPECT_TRUE(ParseStandardLine("1 2 3 4 extra words"));
  // Refused are too few fields, text in place of a number, a `nan` that common number parsers
  // would accept, and an illuminant that is not whole.
  for (const char* bad : {"", "1 2 3", "a 2 3 4", "1 2 3 x", "nan 2 3 4", "1 2 3 4.5"}) {
    EXPECT_FALSE(ParseStandardLine(bad)) << bad;
  }
}

class CielabWindow : public ColourFixture {};

TEST_F(CielabWindow, OpenerRefusesAShortRangeAndAWrongMode) {
  st.Wavelength.Coefficients[1].C3 = 390;  // pixel 15 lies above 385 nm
  dialogs.ExpectMessage(MessageKind::Error,
                        "Spectro wavelength range 380-780nm\rrequired for colorimeter operation",
                        platform::kOk, DialogResult::Ok);
  CIELABColorMonitor1Click(colour, state::ModeTransmission);
  // The same instrument passes when the table is meant to start at 400 nm.
  std::ofstream(ctx.installDir / "KV400color.txt") << "";
  // Getting this message shows that the range check now passes, and that it comes before the mode
  // check.
  dialogs.ExpectMessage(MessageKind::Information,
                        "Color measurement requires proper mode:\r\rView -> Transmission for "
                        "CIELAB colors\r        .....(also works for Reflectance)\rView -> "
                        "Radiometer->Lumens for xy chromaticity\r        .....(requires "
                        "calibrated SpectroRadiometer)",
                        platform::kOk, DialogResult::Ok);
  CIELABColorMonitor1Click(colour, state::ModeAbsorbance);
  EXPECT_FALSE(st.ActiveApplications.Colour);
}

TEST_F(CielabWindow, WhiteSampleThroughTheHandlerAndTheLog) {
  RecordingView view;
  colour.cielabView = &view;
  colour.ColorRedrawPending = true;
  st.ActiveApplications.Colour = true;
  FillWork(100.0f);
  DoColorCielab(colour);
  // The comparison stops right before the b* value, whose sign and last digits depend on rounding
  // in the sums.
  EXPECT_EQ(view.status.substr(0, 36), " CIELAB L*= 100.00  a*= +0.010  b*= ");
  EXPECT_FALSE(colour.ColorRedrawPending);
  EXPECT_GT(view.canvas.fills, 0);

  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", "abc7", "sample1");
  RecordingLogSink sink;
  CielabSaveSample(colour);
  const std::string log = ReadFile(host.dataDir / "ColorData.log");
  // The log line also reaches the publisher, as fields: a perfect white is L* 100, a* b* 0.
  ASSERT_EQ(sink.entries.size(), 1u);
  EXPECT_EQ(sink.entries[0].file.filename(), "ColorData.log");
  // The sink gets the line without its line end; the file has CR LF added.
  EXPECT_EQ(sink.entries[0].text + "\r\n", log);
  EXPECT_EQ(sink.entries[0].record.application, "colour");
  EXPECT_EQ(sink.entries[0].record.sampleId, "abc7");
  EXPECT_EQ(sink.entries[0].record.channel, 1);
  EXPECT_NEAR(sink.Value("L*"), 100.0, 0.01);
  EXPECT_NEAR(sink.Value("a*"), 0.0, 0.05);
  EXPECT_NEAR(sink.Value("b*"), 0.0, 0.05);
  EXPECT_EQ(sink.Unit("h"), "deg");
  EXPECT_TRUE(std::isnan(sink.Value("DE*")));  // no standard loaded
  EXPECT_EQ(log.substr(0, 41), "15/12/2026 10:00:00 [abc7      ] L*= 100.");
  // A perfect white has the chromaticity of the illuminant itself, here that of D65, which is
  // index 6.
  EXPECT_NE(log.find("  x=0.31 y=0.33 <D65> \r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("DE*"), std::string::npos);
}

TEST_F(CielabWindow, MissingTableStopsTheFeedWithItsMessage) {
  std::filesystem::remove(ctx.installDir / "KVCIELAB.DAT");
  st.ActiveApplications.Colour = true;
  dialogs.ExpectMessage(MessageKind::Error, "Problem opening KVCIELAB.DAT", platform::kOk,
                        DialogResult::Ok);
  DoColorCielab(colour);
  EXPECT_FALSE(st.ActiveApplications.Colour);
  // A table whose second wavelength is zero is refused the same way.
  {
    // The inner block closes the stream, so the whole table is on disk before the handler reads
    // it.
    std::ofstream out(ctx.installDir / "KVCIELAB.DAT");
    for (int i = 0; i < 80; ++i) {
      out << (i == 1 ? 0 : 380 + 5 * i);
      for (int k = 0; k < 22; ++k) out << " 1";
      out << "\n";
    }
  }
  // The first refusal cleared this flag. Without setting it again the last check would pass even
  // if the handler did nothing.
  st.ActiveApplications.Colour = true;
  dialogs.ExpectMessage(MessageKind::Error, "KVCIELAB.DAT problem", platform::kOk,
                        DialogResult::Ok);
  DoColorCielab(colour);
  EXPECT_FALSE(st.ActiveApplications.Colour);
}

TEST_F(CielabWindow, StandardsSaveLoadCancelAndBadFiles) {
  FillWork(50.0f);
  DoColorCielab(colour);
  const auto file = ctx.installDir / "std";
  dialogs.ExpectSaveFile(file);
  SaveStandardClick(colour);
  EXPECT_FALSE(st.ScanBusy);
  // The dialog returned a name without an extension; the handler adds `.CCS`.
  const auto saved = ctx.installDir / "std.CCS";
  const auto line = ParseStandardLine(ReadFile(saved));
  ASSERT_TRUE(line);
  // Half a unit of the third decimal, the most that rounding in the file can change.
  EXPECT_NEAR(line->L, colour.cielab.Result.L, 5e-4);
  EXPECT_EQ(line->illuminantIndex, 6);
  EXPECT_TRUE(colour.cielab.StandardLoaded);

  // A later sample shows its distance to the standard.
  FillWork(25.0f);
  DoColorCielab(colour);
  // Both samples are grey, so a* and b* cancel and only lightness is left: about 76.07 for 50 %
  // minus 57.08 for 25 %, or 18.99.
  EXPECT_NEAR(colour.cielab.DeltaE, colour.cielab.StandardL - colour.cielab.Result.L, 0.01);
  EXPECT_NE(colour.cielab.ColorResultText.find("DE*="), std::string::npos);

  // A file with an illuminant outside 1..19 changes nothing.
  const auto bad = ctx.installDir / "bad.CCS";
  std::ofstream(bad) << " 10.000    1.000    2.000  20\r\n";
  const float before = colour.cielab.StandardL;
  dialogs.ExpectOpenFile(bad);
  dialogs.ExpectMessage(MessageKind::Error, "Not a CIELAB standard file:\r" + bad.string(),
                        platform::kOk, DialogResult::Ok);
  LoadStandardClick(colour);
  EXPECT_EQ(colour.cielab.StandardL, before);
  EXPECT_EQ(colour.cielab.StandardFile, saved.string());

  // A good one with another illuminant switches to it.
  const auto other = ctx.installDir / "other.CCS";
  std::ofstream(other) << FormatStandardLine(40, -5, 7, 1);
  dialogs.ExpectOpenFile(other);
  LoadStandardClick(colour);
  EXPECT_EQ(colour.cielab.IlluminantIndex, 1);
  EXPECT_FLOAT_EQ(colour.cielab.StandardA, -5.0f);
  EXPECT_TRUE(colour.ColorRedrawPending);

  // Cancelling the open dialog is not neutral: it drops the loaded standard.
  dialogs.ExpectOpenFile(std::nullopt);
  LoadStandardClick(colour);
  EXPECT_FALSE(colour.cielab.StandardLoaded);
}

}  // namespace
}  // namespace veridan::testing
