// Pixel/wavelength conversions, the common axis, coefficient files and the coefficient dialog.
#include "core/instrument/wavelength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "tests/support/recording_device.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::instrument {
namespace {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;
using state::InstrumentState;
using state::WavelengthCoefficients;

// Each test gets its own scratch directory and a fresh InstrumentState, so coefficients or flags
// changed by one test cannot reach the next.
class WavelengthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the path, so tests of this fixture do not share
    // coefficient files. SetUp empties the directory first because a run that was cut short never
    // reached TearDown.
    dir_ = fs::temp_directory_path() /
           ("wavelength_test_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // ctx_ was constructed while dir_ was still an empty path, so the install directory has to be
    // assigned here, once dir_ is known.
    ctx_.installDir = dir_;
    st_.AllocateStores(false);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const std::string& name, const std::string& text) {
    // Binary mode writes the line ends exactly as given. In text mode Windows would expand every
    // \n, and the test could no longer tell \r\n files from \n files.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  fs::path dir_;
  InstrumentState st_;
  testing::ScriptedDialogs dialogs_;
  testing::VirtualClock clock_;
  // Keep this member last: members are initialised in declaration order, and the context is built
  // from the four above it.
  state::Context ctx_{st_, dialogs_, clock_, dir_};
};

TEST_F(WavelengthTest, DefaultPolynomial) {
  EXPECT_FLOAT_EQ(PixelWavelength(st_, 1, 0), 200.0f);
  EXPECT_FLOAT_EQ(PixelWavelength(st_, 1, 1000), 714.0f);  // 200 + 359 + 155
  EXPECT_EQ(PixelWavelengthText(st_, 1, 1000), "714.00");
  EXPECT_EQ(PixelWavelengthText(st_, 1, 0), "200.00");
}

TEST_F(WavelengthTest, TableFollowsTheCoefficients) {
  // A reference, so the edits below change the stored coefficients with no call that announces
  // them. The table lookup has to notice the change by itself.
  auto& k = st_.Wavelength.Coefficients[2];
  k = {0.5, 0.0, 300.0, 0.0};
  EXPECT_FLOAT_EQ(PixelWavelengths(st_, 2)[100], 350.0f);  // 300 + 0.5 x 100
  // New coefficients, in place: the table must not be the one kept for the old ones.
  k.C3 = 400.0;
  EXPECT_FLOAT_EQ(PixelWavelengths(st_, 2)[100], 450.0f);
  k.C2 = 0.001;
  EXPECT_FLOAT_EQ(PixelWavelengths(st_, 2)[1000], 400.0f + 500.0f + 1000.0f);
  // Another channel's table is its own.
  EXPECT_FLOAT_EQ(PixelWavelengths(st_, 1)[1000], 714.0f);
  // Reading channel 1 in between must not disturb channel 2: its pixel 0 is still C3 = 400.
  EXPECT_FLOAT_EQ(PixelWavelengths(st_, 2)[0], 400.0f);
}

TEST_F(WavelengthTest, ChannelAboveEightIsReported) {
  // The box must be scripted before the call that raises it. The default polynomial gives 237.45
  // nm at pixel 100 (200 + 35.9 + 1.55), so the expected 200 is a fixed answer and not a lookup in
  // some other channel's table.
  dialogs_.ExpectMessage(MessageKind::Error, "Veridan problem", platform::kOk, DialogResult::Ok);
  EXPECT_FLOAT_EQ(PixelWavelength(ctx_, 9, 100), 200.0f);
}

TEST_F(WavelengthTest, InverseRoundTripsEveryPixel) {
  // One rising quadratic, one straight line and one quadratic that bends down. The line has C2 =
  // 0, where the usual quadratic formula would divide by zero. The last one peaks at pixel 0.6 /
  // (2 x 0.00005) = 6000, far beyond 2050, so every wavelength still belongs to one pixel.
  const WavelengthCoefficients sets[] = {
      {0.359, 0.000155, 200, 0}, {0.25, 0.0, 400, 0}, {0.6, -0.00005, 180, 0}};
  for (const auto& k : sets) {
    st_.Wavelength.Coefficients[2] = k;
    for (int p = 0; p <= 2050; ++p) {
      // The wavelength lies exactly on a pixel but is rounded to float, so it may fall a hair
      // below the true value. A bare floor would then answer p - 1; the inverse has to absorb that
      // rounding.
      ASSERT_EQ(WavelengthPixel(st_, 2, PixelWavelength(st_, 2, p)), p) << k.C1 << " pixel " << p;
    }
  }
}

TEST_F(WavelengthTest, CubicInverseFloorsTheRoot) {
  // Both signs of the cubic term: the positive one has a second real root far below pixel 0.
  for (const double c4 : {-2e-9, 2e-9, -1e-8}) {
    st_.Wavelength.Coefficients[3] = {0.3, 0.0001, 350, c4};
    const auto& k = st_.Wavelength.Coefficients[3];
    for (int p = 0; p < 2050; p += 37) {
      // Half-way between pixels the root lies at p + 0.5, so the floor is p.
      const double x = p + 0.5;
      const double nm = k.C3 + k.C1 * x + k.C2 * x * x + k.C4 * x * x * x;
      // The half pixel of margin is much larger than the float rounding of nm, so a wrong result
      // here means a wrong root, not a rounding slip.
      EXPECT_EQ(WavelengthPixel(st_, 3, static_cast<float>(nm)), p) << c4;
    }
  }
}

TEST_F(WavelengthTest, CubicInverseIsATrueRootForEverySignOfEveryTerm) {
  // Monotonic calibrations with both signs of every term. A positive cubic term used to make
  // the clamped trigonometric formula answer mirror-image pixels between ~725 and ~943 nm.
  struct Cal {
    double c1, c2, c3, c4;
  };
  std::vector<Cal> cals{{0.301, -0.00001, 351, 0.000000002}};
  // Four values of c2, two of c3 and four of c4 give 32 sets, 33 with the one above. The flattest
  // is c2 = -0.00004 with c4 = -1e-8: its slope at pixel 2050 is 0.3 - 0.164 - 0.126, about 0.01
  // nm per pixel and still positive. Steeper negative terms would break the monotonic
  // precondition.
  for (double c2 : {0.00001, -0.00001, 0.00004, -0.00004})
    for (double c3 : {351.0, -20.0})
      for (double c4 : {2e-9, -2e-9, 1e-8, -1e-8}) cals.push_back({0.3, c2, c3, c4});
  for (const auto& c : cals) {
    st_.Wavelength.Coefficients[4] = {c.c1, c.c2, c.c3, c.c4};
    const auto lambda = [&](double x) { return c.c3 + c.c1 * x + c.c2 * x * x + c.c4 * x * x * x; };
    for (int p = 0; p < 2050; ++p) {
      // Checks the test data, not the code under test: only a rising curve has a single pixel for
      // each wavelength. Keep it when adding sets to the list.
      ASSERT_GT(lambda(p + 1), lambda(p)) << "table entry not monotonic";
      // 0.3 of the way into a pixel: the floor of the root is that pixel.
      const float nm = static_cast<float>(lambda(p + 0.3));
      ASSERT_EQ(WavelengthPixel(st_, 4, nm), p)
          << "c2=" << c.c2 << " c3=" << c.c3 << " c4=" << c.c4 << " at " << nm << " nm";
    }
  }
}

// A MicroNIR has 768 pixels; the rows beyond stay empty and are never read as light.
TEST_F(WavelengthTest, MicroNirLookupsKeepToItsPixels) {
  auto& work = *st_.WorkSpectrum;
  work.fill(0.0f);
  // Only pixels 0 to 767 carry light. Any lookup that blends in row 768 shows up as a value below
  // 100.
  for (int i = 0; i < 768; ++i) work[i] = 100.0f;
  st_.Wavelength.Coefficients[1] = {1.0, 0, 908, 0};  // pixel 767 at 1675 nm
  st_.MiniNIR = true;
  st_.MicroNir.Pixels = 768;
  EXPECT_EQ(LastRealPixel(st_, 1), 767);
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 1, 1675.0f), 100.0f);
  // A model's last wavelength a little past the last pixel: that pixel's value, not half of it.
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 1, 1675.5f), 100.0f);
  EXPECT_FALSE(st_.Wavelength.WavelengthOutOfRange);
  // 1700 nm would be pixel 792, well past the last real one, so the answer is 0 and the flag is
  // raised. Half a pixel past the end, as above, is still tolerated.
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 1, 1700.0f), 0.0f);  // no pixel there
  EXPECT_TRUE(st_.Wavelength.WavelengthOutOfRange);
  // Pixels is still 768, so it is the MiniNIR flag that decides whether the short limit applies.
  // With the full range, 1675.5 nm is pixel 767.5 and the result is the mean of 100 and 0.
  st_.MiniNIR = false;  // another instrument has all 2051
  EXPECT_EQ(LastRealPixel(st_, 1), 2050);
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 1, 1675.5f), 50.0f);
}

TEST_F(WavelengthTest, ValueAtWavelengthInterpolatesAndFlagsOutOfRange) {
  auto& work = *st_.WorkSpectrum;
  // Row i holds 2i, so a returned value tells directly which pixel was read: 201 means 100.5.
  for (int i = 0; i <= 2050; ++i) work[i] = static_cast<float>(2 * i);
  st_.Wavelength.Coefficients[1] = {0.5, 0, 300, 0};            // pixel = (nm - 300) / 0.5
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 1, 350.25f), 201.0f);  // pixel 100.5
  EXPECT_FALSE(st_.Wavelength.WavelengthOutOfRange);
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 1, 299.0f), 0.0f);  // below the first pixel
  EXPECT_TRUE(st_.Wavelength.WavelengthOutOfRange);
  // The axis ends at 300 + 0.5 x 2050 = 1325 nm; 1400 nm would be pixel 2200.
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 1, 1400.0f), 0.0f);  // beyond pixel 2050
  EXPECT_TRUE(st_.Wavelength.WavelengthOutOfRange);
  st_.Wavelength.ClampWavelengthLookups = true;
  // 250 nm would be pixel -100. With clamping on, such a lookup is moved to pixel 13 instead of
  // returning 0, and the range flag left set by the previous lookup is cleared again.
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 1, 250.0f), 26.0f);  // read at pixel 13
  EXPECT_FALSE(st_.Wavelength.WavelengthOutOfRange);

  // Default quadratic: a wavelength below C3 gives a negative pixel.
  st_.Wavelength.ClampWavelengthLookups = false;
  st_.Wavelength.Coefficients[1] = {0.359, 0.000155, 200, 0};
  // Only the flag matters here, so the value is dropped. The root for 190 nm lies near pixel -28.
  ValueAtWavelength(st_, 1, 190.0f);
  EXPECT_TRUE(st_.Wavelength.WavelengthOutOfRange);

  // In multi-graph display the channel's own result is read.
  st_.Multigraph = true;
  // WorkSpectrum still holds the ramp, which would give roughly 1300 at 500 nm. The 7 can
  // therefore only come from the channel's own store.
  st_.ChannelSpectra[2]->fill(7.0f);
  EXPECT_FLOAT_EQ(ValueAtWavelength(st_, 2, 500.0f), 7.0f);
}

TEST_F(WavelengthTest, CommonAxisOfOneChannelAndOfTwo) {
  st_.Wavelength.Coefficients[1] = {0.4, 0.0001, 250, 0};
  st_.ChannelDetectorType[1] = 5;
  SetupCommonAxis(st_);
  // Index 0 of Coefficients is the common axis. With a single channel it simply takes over that
  // channel's polynomial.
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[0].C3, 250);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[0].C1, 0.4);
  EXPECT_EQ(st_.ZoomEnd, 512);
  EXPECT_TRUE(st_.Zoomed);

  st_.ChannelDetectorType[1] = 1;
  st_.ChannelCount = 2;
  st_.ChannelAddress[1] = 1;
  st_.ChannelAddress[2] = 2;
  // Dividing the span by 2048 puts the upper wavelength at pixel 2048. The two ranges overlap
  // between 640 and 850 nm, so the common axis has to start with channel 1 and end with channel 2.
  st_.Wavelength.Coefficients[1] = {650.0 / 2048, 0, 200, 0};  // 200..850 nm
  st_.Wavelength.Coefficients[2] = {460.0 / 2048, 0, 640, 0};  // 640..1100 nm
  SetupCommonAxis(st_);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[0].C3, 200);
  const float end = PixelWavelength(st_, 0, 2050);
  EXPECT_LE(end, 1100.0f);
  // The fitted end may fall up to 1 % short, that is down to 1089 nm, but must not pass 1100.
  EXPECT_GE(end, 1100.0f * 0.99f);
  EXPECT_TRUE(st_.Wavelength.CoefficientsChanged[0]);
}

TEST_F(WavelengthTest, CoefficientFilesInstallAfterConfirmation) {
  // The layout is a unit name, a serial number and then c1 to c4, one per line, each number
  // followed by free text. The second file differs in line ends and in the case of its name and
  // must be found all the same; the third has an unreadable c1.
  Put("spec1.tss", "Unit A\r\n4711 serial\r\n0.5 c1\r\n0.0001 c2\r\n300 c3\r\n0 c4\r\n");
  Put("Spec2.TSS", "Unit B\n815 x\n0.6 a\n0.0 b\n500 c\n0 d\n");
  Put("spec3.tss", "Unit C\n1 x\nnot-a-number\n0 b\n500 c\n0 d\n");
  dialogs_
      .ExpectMessage(MessageKind::Information, "Installing chan 1 = Unit A\rserial number : 4711",
                     platform::kOk | platform::kCancel, DialogResult::Ok)
      .ExpectMessage(MessageKind::Information, "Installing chan 2 = Unit B\rserial number : 815",
                     platform::kOk | platform::kCancel, DialogResult::Cancel)
      .ExpectMessage(MessageKind::Error, "TSS file problem on chan 3", platform::kOk,
                     DialogResult::Ok);
  InstallCoefficientFiles(ctx_);
  const auto& k = st_.Wavelength.Coefficients[1];
  // Files hold unit scale, the state holds program scale: c1 is halved, c2 quartered and c3 kept.
  // This fits program pixels that count twice as fast: unit pixel 100 gives 300 + 50 + 1 = 351 nm,
  // and so does program pixel 200 with 0.25 and 0.000025.
  EXPECT_DOUBLE_EQ(k.C1, 0.25);
  EXPECT_DOUBLE_EQ(k.C2, 0.000025);
  EXPECT_DOUBLE_EQ(k.C3, 300);
  EXPECT_EQ(st_.Wavelength.UnitSerial[1], 4711);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Channel1Backup.C1, 0.25);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[2].C3, 200);  // cancelled: unchanged
  EXPECT_EQ(st_.ChannelAddress[2], 0);
  EXPECT_EQ(st_.ChannelCount, 1);
}

// Keeps a copy of each set it is asked to write and reports success, so a test can check both the
// number of writes and their scale.
class RecordingEeprom : public CoefficientEepromWriter {
 public:
  bool WriteUnitCoefficients(state::Context&, const WavelengthCoefficients& unit,
                             std::string&) override {
    written.push_back(unit);
    return true;
  }
  std::vector<WavelengthCoefficients> written;
};

// Queues the four prompts of one channel in the order in which the dialog asks them. `shown` is
// the text offered in the box, `answers` what the user types. Only a channel that may be switched
// off gets the disable hint in its c1 prompt.
void ExpectCoefficientInputs(testing::ScriptedDialogs& d, const std::string& n, bool mayDisable,
                             const std::array<std::string, 4>& shown,
                             const std::array<std::string, 4>& answers) {
  d.ExpectInput("Unit " + n + (mayDisable ? " c1 (0 = disable)" : " c1"),
                "Unit " + n + (mayDisable ? " c1 (0 = disable)" : " c1"), answers[0], shown[0]);
  d.ExpectInput("Unit " + n + " c2", "Unit " + n + " c2", answers[1], shown[1]);
  d.ExpectInput("Unit " + n + " c3 (start wavelength)", "Unit " + n + " c3 (start wavelength)",
                answers[2], shown[2]);
  d.ExpectInput("Unit " + n + " c4 (if no c4, enter 0)", "Unit " + n + " c4 (if no c4, enter 0)",
                answers[3], shown[3]);
}

TEST_F(WavelengthTest, DialogStoresProgramScaleAndShowsUnitScale) {
  const std::string prompt = "Cal coefficients - Select channel (1-8)";
  // Text that is no number beeps and brings the same channel prompt back, so one click uses up
  // both scripted inputs.
  dialogs_.ExpectInput("Unit calibration coefficients", prompt, "x", "1").ExpectBeep();
  dialogs_.ExpectInput("Unit calibration coefficients", prompt, "1", "1");
  ExpectCoefficientInputs(dialogs_, "1", false,
                          {"0.718000000000", "0.000620000000", "200.000", "0.000000000000"},
                          {"0.5", "0.0001", "300", "0"});
  Unitcalibrationcoef1Click(ctx_, nullptr);
  const auto& k = st_.Wavelength.Coefficients[1];
  EXPECT_DOUBLE_EQ(k.C1, 0.25);
  EXPECT_DOUBLE_EQ(k.C2, 0.000025);
  EXPECT_DOUBLE_EQ(k.C3, 300);
  EXPECT_DOUBLE_EQ(k.C4, 0);
  EXPECT_TRUE(st_.Wavelength.CoefficientsChanged[1]);
  EXPECT_FALSE(st_.ScanBusy);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[0].C3, 300);  // common axis follows channel 1

  // Next time the dialog shows the unit values; a non-number there restarts the channel step.
  dialogs_.ExpectInput("Unit calibration coefficients", prompt, "1", "1");
  dialogs_.ExpectInput("Unit 1 c1", "Unit 1 c1", "abc", "0.500000000000").ExpectBeep();
  // 12 is no valid channel and ends the dialog without a beep. The coefficients stay as the first
  // round left them.
  dialogs_.ExpectInput("Unit calibration coefficients", prompt, "12", "1");
  Unitcalibrationcoef1Click(ctx_, nullptr);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[1].C1, 0.25);
}

TEST_F(WavelengthTest, DialogEepromPaths) {
  st_.SpectroType = 3;
  RecordingEeprom eeprom;
  const std::string prompt = "Cal coefficients - Select channel (1-8)";
  // 9 selects channel 1 and enables saving to the unit.
  dialogs_.ExpectInput("Unit calibration coefficients", prompt, "9", "1");
  ExpectCoefficientInputs(dialogs_, "1", false,
                          {"0.718000000000", "0.000620000000", "200.000", "0.000000000000"},
                          {"0.718", "0.00062", "200", "0"});
  Unitcalibrationcoef1Click(ctx_, &eeprom);
  // Must be an ASSERT: the next line indexes the vector.
  ASSERT_EQ(eeprom.written.size(), 1u);
  EXPECT_DOUBLE_EQ(eeprom.written[0].C1, 0.718);  // written in unit scale

  // Saving stays enabled; another channel cannot be saved to the unit.
  st_.ChannelAddress[2] = 2;
  st_.ChannelCount = 2;
  dialogs_.ExpectInput("Unit calibration coefficients", prompt, "2", "1");
  ExpectCoefficientInputs(dialogs_, "2", true,
                          {"0.718000000000", "0.000620000000", "200.000", "0.000000000000"},
                          {"0.8", "0.00062", "200", "0"});
  dialogs_.ExpectMessage(
      MessageKind::Warning,
      "Save to eeprom available only if chan1\rNew coefficient used until exit...", platform::kOk,
      DialogResult::Ok);
  // The values are stored for this session even though the unit is not written: 0.8 in unit scale
  // becomes 0.4.
  Unitcalibrationcoef1Click(ctx_, &eeprom);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[2].C1, 0.4);

  // Without the EEPROM seam the user is told the unit was not written.
  dialogs_.ExpectInput("Unit calibration coefficients", prompt, "1", "1");
  ExpectCoefficientInputs(dialogs_, "1", false,
                          {"0.718000000000", "0.000620000000", "200.000", "0.000000000000"},
                          {"0.7", "0.00062", "200", "0"});
  dialogs_.ExpectMessage(MessageKind::Error,
                         "Unit EEPROM not reachable - new coefficients used until exit",
                         platform::kOk, DialogResult::Ok);
  Unitcalibrationcoef1Click(ctx_, nullptr);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[1].C1, 0.35);
}

TEST_F(WavelengthTest, DisablingAChannelKeepsItsCoefficients) {
  st_.ChannelAddress[2] = 2;
  st_.ChannelCount = 2;
  st_.Wavelength.Coefficients[2] = {0.3, 0, 500, 0};
  dialogs_.ExpectInput("Unit calibration coefficients", "Cal coefficients - Select channel (1-8)",
                       "2", "1");
  // A c1 of 0 does not cut the dialog short; the other three values are still asked. The zero
  // switches the channel off and is not stored, so C1 keeps its 0.3, shown here as 0.6.
  ExpectCoefficientInputs(dialogs_, "2", true,
                          {"0.600000000000", "0.000000000000", "500.000", "0.000000000000"},
                          {"0", "0", "500", "0"});
  Unitcalibrationcoef1Click(ctx_, nullptr);
  EXPECT_EQ(st_.ChannelAddress[2], 0);
  EXPECT_EQ(st_.ChannelCount, 1);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[2].C1, 0.3);
}

TEST_F(WavelengthTest, RamanLaserEntry) {
  const std::string caption = "Raman laser wavelength";
  const std::string prompt = "Raman Laser xxx.x nm (0=disab 1=ID enab)";
  dialogs_.ExpectInput(caption, prompt, "abc", "0.0").ExpectBeep();
  // A negative number is refused without a beep and asked again. The first click therefore takes
  // three inputs before the warning appears, and Abort then resets the laser wavelength to 0.
  dialogs_.ExpectInput(caption, prompt, "-5", "0.0");
  dialogs_.ExpectInput(caption, prompt, "785", "0.0");
  dialogs_.ExpectMessage(MessageKind::Warning,
                         "Laser radiation: wear laser safety goggles whenever the laser is on.\r"
                         "Yes confirms that you have read and accept the instrument maker's "
                         "laser safety agreement.\rAbort switches the Raman laser wavelength off.",
                         platform::kYes | platform::kAbort, DialogResult::Abort);
  RamanlaserforCM1Xaxis1Click(ctx_);
  EXPECT_EQ(st_.RamanLaserNm, 0);
  EXPECT_EQ(st_.RamanAxisLaserNm, 0);

  // With warnings off, no safety box is scripted and 532 is accepted directly.
  st_.WarningMessagesOn = false;
  dialogs_.ExpectInput(caption, prompt, "532", "0.0");
  RamanlaserforCM1Xaxis1Click(ctx_);
  EXPECT_EQ(st_.RamanLaserNm, 532);
  // The entered laser and the axis in use are separate fields. Choosing the wavelength axis zeroes
  // only RamanAxisLaserNm, so the Raman axis can be chosen again without a new entry.
  asWavelength1Click(ctx_);
  EXPECT_EQ(st_.RamanAxisLaserNm, 0);
  asRamanCM11Click(ctx_);
  EXPECT_EQ(st_.RamanAxisLaserNm, 532);

  st_.RamanLaserNm = 0;
  dialogs_.ExpectMessage(MessageKind::Warning, "Raman laser wavelength invalid - see Setup menu",
                         platform::kOk, DialogResult::Ok);
  asRamanCM11Click(ctx_);
}

}  // namespace
}  // namespace veridan::instrument
