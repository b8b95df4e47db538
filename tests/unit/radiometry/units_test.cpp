// Conversion factors by unit, aperture and time ratio; lux coverage; the unit, flux-area,
// range and aperture commands.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "common/ini_file.h"
#include "core/radiometry/radiometry.h"
#include "tests/unit/radiometry/radiometry_fixture.h"

namespace veridan::radiometry {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using testing::RadiometryTest;

// Checks how channel 1's per-pixel factors follow from an ICF file, the unit flags, the aperture
// and the calibration time, and how the menu commands change and store those settings. The tests
// set fields of the shared state `st`, call LoadIrradianceCalibration or a command, then read back
// ReferenceSpectra, the flags or kv.ini. Dialogs are scripted: prompts, answers and beeps are
// queued in `dialogs` before the call that raises them. A test that loads a channel twice clears
// its IcfLoaded flag in between.
class FactorTest : public RadiometryTest {
 protected:
  // The ICF is flat at 2e-4 per count, so an expected factor is 2e-4 times the multiplier of the
  // unit under test, whatever the wavelength.
  void SetUp() override {
    WriteIcf(1, 2.0e-4);
    InstallFile("photopic.dat");
    st.MeasurementMode = state::ModeRadiometric;
  }
  // Reads channel 1 only, and means something only after that channel has been loaded with the
  // settings under test.
  float Factor(double nm) { return st.ReferenceSpectra[1][PixelOf(1, nm)]; }
};

// Photons per joule and nm in umol: lambda / (h c N_A) from the SI defining constants
// (h 6.62607015e-34 J s, c 299792458 m/s, N_A 6.02214076e23 /mol), 0.0083594 per nm.
constexpr double kUmolPerJouleNm = 1e-3 / (6.62607015e-34 * 299792458.0 * 6.02214076e23);

// Hand values: f = 2e-4 per count; CIE photopic V(555) = 1.000, V(500) = 0.323, V(650) = 0.107.
TEST_F(FactorTest, FactorPerUnitMatchesHandValues) {
  // Rows change one thing from the watt case. Aperture 10 % passes a tenth of the light, so 2e-4 *
  // 100 / 10 = 2e-3; uwatt 100 gives 2e-2; a calibration time of 200 ms, twice the current one,
  // gives 4e-4.
  struct Case {
    const char* name;
    bool mmole, lux;
    // 1.0 gives lux; 0.0929 is the square metres in a square foot, which turns lux into
    // foot-candles.
    double luxScale;
    int uwatt;
    double aperture;
    int calMs;
    // The tolerance is wider for lux at 500 and 650 nm because the hand values of V have three
    // decimals: an error of 0.0005 in V moves the factor by 683 * 0.0005 * 2e-4, about 7e-5.
    double nm, expected, tolerance;
  } cases[] = {
      {"watts", false, false, 1.0, 1, 100, 100, 600, 2.0e-4, 1e-9},
      {"aperture 10", false, false, 1.0, 1, 10, 100, 600, 2.0e-3, 1e-8},
      {"uW/cm2", false, false, 1.0, 100, 100, 100, 600, 2.0e-2, 1e-7},
      {"cal time twice current", false, false, 1.0, 1, 100, 200, 600, 4.0e-4, 1e-9},
      {"umol at 400", true, false, 1.0, 1, 100, 100, 400, 400 * kUmolPerJouleNm * 2.0e-4, 1e-9},
      {"umol at 550", true, false, 1.0, 1, 100, 100, 550, 550 * kUmolPerJouleNm * 2.0e-4, 1e-9},
      {"umol at 700", true, false, 1.0, 1, 100, 100, 700, 700 * kUmolPerJouleNm * 2.0e-4, 1e-9},
      {"lux at 555", false, true, 1.0, 1, 100, 100, 555, 683 * 1.0 * 2.0e-4, 1e-5},
      {"lux at 500", false, true, 1.0, 1, 100, 100, 500, 683 * 0.323 * 2.0e-4, 2e-4},
      {"lux at 650", false, true, 1.0, 1, 100, 100, 650, 683 * 0.107 * 2.0e-4, 2e-4},
      {"footcandles at 555", false, true, 0.0929, 1, 100, 100, 555, 683 * 0.0929 * 2.0e-4, 1e-6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st.MmoleMode = c.mmole;
    st.LuxMode = c.lux;
    st.LuxScale = c.luxScale;
    st.UwattScale = c.uwatt;
    st.Radiometric.AperturePercent[1] = c.aperture;
    st.ChannelCalIntegrationMs[1] = c.calMs;
    // The previous row left the channel marked as loaded; clearing the flag asks for factors built
    // from this row's settings.
    st.IcfLoaded[1] = false;
    // A failed load ends the test here, since the factor read below would still belong to an
    // earlier row.
    ASSERT_TRUE(rad.LoadIrradianceCalibration(ctx, 1));
    EXPECT_TRUE(st.IcfLoaded[1]);
    EXPECT_NEAR(Factor(c.nm), c.expected, c.tolerance);
  }
}

// The plain watt factor is kept beside the weighted one, so power stays available while lux is
// shown. The zeros are compared exactly: outside the curve the weight is zero, not a small
// extrapolated value.
TEST_F(FactorTest, LuxKeepsTheWattFactorsAndWeightsNothingOutsideThePhotopicCurve) {
  st.LuxMode = true;
  st.UwattScale = 1;
  ASSERT_TRUE(rad.LoadIrradianceCalibration(ctx, 1));
  EXPECT_NEAR(st.Radiometric.LuxModeWattFactor[PixelOf(1, 555)], 2.0e-4, 1e-9);
  EXPECT_EQ(Factor(340), 0.0f);  // the curve starts at 360 nm
  EXPECT_EQ(Factor(900), 0.0f);  // and ends at 830 nm
}

// A spectrometer whose pixel 15 lies at 400.4 nm: it misses 380 nm, so lux is refused on
// channel 1 unless the marker file relaxes the rule (pixel 15 below 401 nm).
TEST_F(FactorTest, LuxCoverageRefusalAndTheMarkerFile) {
  // The step is 604 / 2050, about 0.295 nm, so pixel 15 is at 396 + 4.4 nm and pixel 2050 at 1000
  // nm. Only the lower end of 380-780 nm is missed.
  SetAxis(1, 396.0, 604.0 / 2050);
  // SetUp wrote its ICF before the axis was moved, so the file is written again for the new one.
  WriteIcf(1, 2.0e-4);
  st.LuxMode = true;
  dialogs.ExpectMessage(MessageKind::Error, "Spectro range 380-780nm needed for LUX", platform::kOk,
                        DialogResult::Ok);
  // Refusing lux is not a failed load: the call still returns true, with the lux flag cleared.
  ASSERT_TRUE(rad.LoadIrradianceCalibration(ctx, 1));
  EXPECT_FALSE(st.LuxMode);
  EXPECT_TRUE(acq->cycle.RepaintPending);
  // Watts are shown, so the factors are watts.
  EXPECT_NEAR(Factor(555), 2.0e-4, 1e-9);
  dialogs.ExpectDone();

  // The marker file is empty; its presence alone relaxes the rule.
  std::ofstream(dir / "KV400color.txt") << "";
  // The refusal cleared the lux flag and the first load marked the channel as loaded, so both are
  // set back before the second try.
  st.LuxMode = true;
  st.IcfLoaded[1] = false;
  ASSERT_TRUE(rad.LoadIrradianceCalibration(ctx, 1));
  EXPECT_TRUE(st.LuxMode);
  EXPECT_NEAR(Factor(555), 683 * 2.0e-4, 1e-4);
}

// The two files differ in weight. Without the photopic curve only lux is given up and the load
// succeeds; without the ICF there are no factors at all, so the load fails and the program goes
// back to scope mode.
TEST_F(FactorTest, MissingFilesAreReported) {
  std::filesystem::remove(dir / "photopic.dat");
  st.LuxMode = true;
  dialogs.ExpectMessage(MessageKind::Error, "File not found: \r" + (dir / "photopic.dat").string(),
                        platform::kOk, DialogResult::Ok);
  ASSERT_TRUE(rad.LoadIrradianceCalibration(ctx, 1));
  EXPECT_FALSE(st.LuxMode);
  dialogs.ExpectDone();

  std::filesystem::remove(dir / "KV1.icf");
  st.IcfLoaded[1] = false;
  dialogs.ExpectMessage(MessageKind::Error,
                        "Radiometer Calibration file not found: \r" + (dir / "KV1.icf").string(),
                        platform::kOk, DialogResult::Ok);
  EXPECT_FALSE(rad.LoadIrradianceCalibration(ctx, 1));
  EXPECT_EQ(st.MeasurementMode, state::ModeScope);
}

TEST_F(FactorTest, IcfSmoothingUsesThePixelBoxcar) {
  // One spike of 5 counts-worth in an otherwise flat ICF spreads over the 5-pixel window.
  WriteSpectrum(dir / "KV1.icf", 1,
                [&](double nm) { return std::fabs(nm - Nm(1, 1000)) < 0.01 ? 5.0 : 0.0; });
  // Level 1 averages a pixel with two neighbours on each side.
  st.BoxcarLevel = 1;
  st.Radiometric.IcfSmoothing = true;
  ASSERT_TRUE(rad.LoadIrradianceCalibration(ctx, 1));
  // Each of these windows holds the spike once, so the mean is 5.0 / 5 = 1.0. The window of pixel
  // 997 ends at 999 and misses it, which gives exactly zero.
  for (int i = 998; i <= 1002; ++i) EXPECT_NEAR(st.ReferenceSpectra[1][i], 1.0, 1e-5) << i;
  EXPECT_EQ(st.ReferenceSpectra[1][997], 0.0f);
}

TEST_F(FactorTest, UnitCommandsSetTheFlagsAndPersistThem) {
  struct Case {
    void (*command)(Radiometer&);
    // `fluxCal` is set before the command runs; the other fields are what the command must leave.
    // It matters for microwatts: 1 W/m2 is 100 uW/cm2, but with a flux calibration there is no
    // area and 1 W is 1000000 uW.
    bool fluxCal, mmole, lux;
    double luxScale;
    int uwatt;
  } cases[] = {
      {WattsperMeter21Click, false, false, false, 1.0, 1},
      {Irr1Click, false, false, false, 1.0, 1},
      {uWattspersquarecentimeter1Click, false, false, false, 1.0, 100},
      {uWattspersquarecentimeter1Click, true, false, false, 1.0, 1000000},
      {uMolesperMeter2perSec1Click, false, true, false, 1.0, 1},
      {I1Click, false, false, true, 1.0, 1},
      {Lumen1Click, false, false, true, 1.0, 1},
      {Lumenperfoot2Footcandles1Click, false, false, true, 0.0929, 1},
  };
  for (const auto& c : cases) {
    // Starting in scope mode with every channel marked as loaded shows that the command itself
    // switches the mode and drops the old factors.
    st.MeasurementMode = state::ModeScope;
    st.Radiometric.WattFluxCal = c.fluxCal;
    st.IcfLoaded.fill(true);
    c.command(rad);
    EXPECT_EQ(st.MeasurementMode, state::ModeRadiometric);
    EXPECT_EQ(st.MmoleMode, c.mmole);
    EXPECT_EQ(st.LuxMode, c.lux);
    EXPECT_EQ(st.LuxScale, c.luxScale);
    EXPECT_EQ(st.UwattScale, c.uwatt);
    EXPECT_FALSE(st.IcfLoaded[1]);
    const common::IniFile ini(dir / "kv.ini");
    // The default is the opposite of the expected value, so a key that was never written fails the
    // check. The 0 used for uwatt below matches no row either.
    EXPECT_EQ(ini.ReadBool("Irrad", "mmole", !c.mmole), c.mmole);
    EXPECT_EQ(ini.ReadBool("Irrad", "lux", !c.lux), c.lux);
    EXPECT_EQ(ini.ReadInteger("Irrad", "uwatt", 0), c.uwatt);
  }
}

TEST_F(FactorTest, FluxAreaCommands) {
  DX21Click(rad);
  EXPECT_NEAR(st.Radiometric.FluxArea, 3.1669e-05, 1e-9);
  EXPECT_EQ(st.Radiometric.FluxAreaItem, 2);
  DX1AreaClick(rad);
  EXPECT_NEAR(st.Radiometric.FluxArea, 8.1073e-05, 1e-9);
  HX2AreaClick(rad);
  EXPECT_NEAR(st.Radiometric.FluxArea, 1.9793e-04, 1e-8);
  // Puts the area back to 3.1669e-05, which the next prompt offers with five decimals as 0.00003.
  // Text that is no number beeps and brings the same prompt again.
  DX21Click(rad);
  dialogs.ExpectInput("Flux area in Square Meter", "0.00003", std::string("a lot"), "0.00003")
      .ExpectBeep()
      .ExpectInput("Flux area in Square Meter", "0.00003", std::string("0.0002"));
  OtherAreaClick(rad);
  EXPECT_EQ(st.Radiometric.FluxArea, 0.0002);
  EXPECT_EQ(st.Radiometric.FluxAreaItem, 4);  // only "Other" is checked now
  // A negative area is not asked for again; the area becomes 1.0.
  dialogs.ExpectInput("Flux area in Square Meter", "0.00020", std::string("-1"));
  OtherAreaClick(rad);
  EXPECT_EQ(st.Radiometric.FluxArea, 1.0);
  ResetAreaClick(rad);
  EXPECT_EQ(st.Radiometric.FluxArea, 1.0);
  // The area was already 1.0 before the reset, so the item number is what shows that the command
  // took effect.
  EXPECT_EQ(st.Radiometric.FluxAreaItem, 5);
}

// A refused entry starts the dialog over from the first prompt, with 400 and 700 still offered
// because nothing is stored until both ends pass. The queue tries an end of 1200 above 1120, then
// "2x", then a start of 250 below 300, and finally 450 to 650.
TEST_F(FactorTest, RangeDialogRefusesAnEndBeyondTheSpectrometer) {
  // The axis ends at 300 + 0.4 * 2050 = 1120 nm.
  dialogs.ExpectInput("Start of wavelength range -example 400", "400", std::string("450"), "400")
      .ExpectInput("End of wavelength range -example 700", "700", std::string("1200"), "700")
      .ExpectMessage(MessageKind::Error, "Your spectro ends at 1120", platform::kOk,
                     DialogResult::Ok)
      .ExpectMessage(MessageKind::Error, "Integer or Range", platform::kOk, DialogResult::Ok)
      .ExpectInput("Start of wavelength range -example 400", "400", std::string("2x"))
      .ExpectBeep()
      .ExpectMessage(MessageKind::Error, "Integer or Range", platform::kOk, DialogResult::Ok)
      .ExpectInput("Start of wavelength range -example 400", "400", std::string("250"))
      .ExpectMessage(MessageKind::Error, "Your spectro starts at 300.00", platform::kOk,
                     DialogResult::Ok)
      .ExpectMessage(MessageKind::Error, "Integer or Range", platform::kOk, DialogResult::Ok)
      .ExpectInput("Start of wavelength range -example 400", "400", std::string("450"))
      .ExpectInput("End of wavelength range -example 700", "700", std::string("650"));
  SetupRangeforWattPSD1Click(rad);
  EXPECT_EQ(st.Radiometric.UserBandStartNm, 450);
  EXPECT_EQ(st.Radiometric.UserBandEndNm, 650);
  const common::IniFile ini(dir / "kv.ini");
  EXPECT_EQ(ini.ReadInteger("Irrad", "Mypsds", 0), 450);
  EXPECT_EQ(ini.ReadInteger("Irrad", "Mypsde", 0), 650);

  // Cancelling half-way keeps both ends as they were.
  dialogs.ExpectInput("Start of wavelength range -example 400", "450", std::string("500"))
      .ExpectInput("End of wavelength range -example 700", "650", std::nullopt);
  SetupRangeforWattPSD1Click(rad);
  // The new start of 500 was valid by itself, but it is dropped with the cancelled end.
  EXPECT_EQ(st.Radiometric.UserBandStartNm, 450);
}

TEST_F(FactorTest, ApertureDialogStoresThePercentAndRebuildsTheChannel) {
  st.ChannelCount = 2;
  // With all flags set, the checks below can tell that only the changed channel is due for
  // rebuilding.
  st.IcfLoaded.fill(true);
  dialogs
      .ExpectInput("Select channel where Aperture installed", "1-8  exit=0", std::string("2"), "1")
      .ExpectInput("Enter %T value for Aperture", "Example=10.2  remove=100  exit=0",
                   std::string("ten"), "100.0")
      .ExpectBeep()
      .ExpectInput("Select channel where Aperture installed", "1-8  exit=0", std::string("2"))
      .ExpectInput("Enter %T value for Aperture", "Example=10.2  remove=100  exit=0",
                   std::string("10"));
  // After the bad percent "ten" the dialog returns to the channel prompt, not to the percent
  // prompt, so the channel is entered twice.
  SetupICFcompensationforAperture1Click(rad);
  EXPECT_EQ(st.Radiometric.AperturePercent[2], 10.0);
  EXPECT_FALSE(st.IcfLoaded[2]);
  EXPECT_TRUE(st.IcfLoaded[1]);
  // The percent is stored as text with one decimal, so an entry of "10" becomes "10.0".
  EXPECT_EQ(common::IniFile(dir / "kv.ini").ReadString("Cal", "ap2", ""), "10.0");
  dialogs.ExpectInput("Select channel where Aperture installed", "1-8  exit=0", std::string("0"));
  SetupICFcompensationforAperture1Click(rad);
}

}  // namespace
}  // namespace veridan::radiometry
