// The radiometer calibration procedure with scripted answers and a scripted scan cycle.
#include "core/radiometry/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "common/ini_file.h"
#include "tests/unit/radiometry/radiometry_fixture.h"

namespace veridan::radiometry {
namespace {

// Runs the calibration click handler from start to end without hardware or a user. Each test first
// sets the lamp spectrum and lamp data, then queues the dialogs with their answers in the order
// the run meets them, and only then calls IrradianceCalibration1Click. The fixture's replacement
// for RunScansUntil feeds the dark and lamp spectra through the shared state. Outcomes are read
// from KV1.icf, kv.ini and the state fields. Most expected factors are simply lamp data divided by
// counts above the dark, such as 0.5 / 5000 = 1e-4.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using platform::DialogResult;
using platform::kCancel;
using platform::kNo;
using platform::kOk;
using platform::kYes;
using platform::MessageKind;

const char* const kLampQuestion =
    "Now ENABLE calibration lamp spectrum\rto capture maximum unsaturated profile.\r\rAre you "
    "ready to capture LAMP spectrum ?";

// The Expect helpers mirror the stages of the procedure, so a test spells out only the answers in
// which it differs. They must be called in the procedure's order.
class CalibrationTest : public testing::RadiometryTest {
 protected:
  void SetUp() override {
    SetAxis(1, 340.0, 0.42);  // 340 .. 1201 nm: both trims apply
    // With the baseline off, the lamp values already stand for counts above the dark, so 5000 is
    // used undiminished as the divisor.
    st.AverageDarkBaseline = false;
    lamp.fill(5000.0f);
    // The scan cycle: a pending dark is captured (dark 1000), otherwise the lamp is seen.
    rad.RunScansUntil = [this](const std::function<bool()>& done, int) {
      // Clearing the flag makes the next call deliver the lamp, so one dark request costs exactly
      // one call.
      if (st.DarkCapturePending) {
        st.DarkSpectra[1].fill(1000.0f);
        st.DarkCapturePending = false;
      } else {
        *st.WorkSpectrum = lamp;
        // Moves the count on as if scans had completed, for a wait that watches it.
        st.ScanCount += 2;
      }
      // The condition is tested once, after a single scripted step; there is no loop, so an unmet
      // condition returns false instead of hanging the test.
      return done();
    };
    lampFile = dir / "lamp.ICD";
    WriteLampData(0.5);
  }

  // Writes the same value every 5 nm from 200 to 1300 nm, beyond both ends of the axes used here,
  // so interpolation between rows cannot change an expected factor. A second call replaces the
  // file.
  void WriteLampData(double value) {
    std::ofstream out(lampFile, std::ios::binary);
    for (int nm = 200; nm <= 1300; nm += 5) out << nm << "  " << value << "\n";
  }
  std::string ReadyForDark() const {
    return "Radiometer CALibration for OL-16 spectrometer...\r\rConfirm detector time set for "
           "max spectrum with lamp ON\rset scan-avg, smoothing sm, resolution xt, temp-comp "
           "tc\rstandard... avg=3, sm=1, xt=3, tc=off, 30<time<1000\r\rAre you ready to take "
           "DARK spectrum (lamp OFF/blocked) ?";
  }
  // Cancel here only declines loading or saving a set; the procedure still goes on to the dark
  // question.
  void ExpectCalSetSkipped() {
    dialogs.ExpectMessage(MessageKind::Information,
                          "Load Radiometer from Cal file?\rSave Radiometer to Cal = No",
                          kYes | kNo | kCancel, DialogResult::Cancel);
  }
  // Yes to the first question settles on irradiance. No brings up the radiance question, and No to
  // that as well means radiant power. The second argument is ignored unless the first is No.
  void ExpectKind(DialogResult irradiance, DialogResult radiance = DialogResult::Yes) {
    dialogs.ExpectMessage(MessageKind::Confirmation,
                          "Verify Calibraton data is Watts/m^2/nm (irradiance)?\r\rNo=Watts/sr/"
                          "m^2/nm (radiance) or W/nm (radiant power)",
                          kYes | kNo | kCancel, irradiance);
    if (irradiance != DialogResult::No) return;
    dialogs.ExpectMessage(MessageKind::Confirmation,
                          "Verify Calibraton data is Watts/sr/m^2/nm (radiance)?\r\rNo=Watts/nm "
                          "(radiant power)",
                          kYes | kNo | kCancel, radiance);
  }
  // Through the dark and the lamp question, both answered Yes.
  void ExpectUntilLamp() {
    ExpectCalSetSkipped();
    dialogs
        .ExpectMessage(MessageKind::Confirmation, ReadyForDark(), kYes | kCancel, DialogResult::Yes)
        .ExpectMessage(MessageKind::Confirmation, kLampQuestion, kYes | kCancel, DialogResult::Yes);
  }
  void ExpectUntilFile() {
    ExpectUntilLamp();
    dialogs.ExpectOpenFile(lampFile);
  }
  void ExpectTrim(DialogResult answer) {
    dialogs.ExpectMessage(MessageKind::Confirmation, "Trim CAL at 1100nm ?", kYes | kNo, answer);
  }
  // No leads to a further input for the aperture's transmission in percent.
  void ExpectStandardReceptor(DialogResult answer) {
    dialogs.ExpectMessage(MessageKind::Confirmation,
                          "Standard receptor attached (DX1,DX2,HX2) ?\r(No = DX2 aperture or ND "
                          "filter)",
                          kYes | kNo, answer);
  }
  // No leads to two further inputs, the start and end wavelengths.
  void ExpectFullRange(DialogResult answer) {
    dialogs.ExpectMessage(MessageKind::Confirmation, "Full spectral range ?", kYes | kNo, answer);
  }
  std::vector<float> Icf() { return Values(dir / "KV1.icf"); }
  // Factors are stored by pixel, so the wavelength is converted on channel 1's axis. The index is
  // not checked; the vector must hold the full spectrum.
  float IcfAt(const std::vector<float>& icf, double nm) { return icf[PixelOf(1, nm)]; }

  // The scan script reads this at the time of each scan, so a test may change it between two runs.
  Spectrum lamp{};
  std::filesystem::path lampFile;
};

TEST_F(CalibrationTest, IrradianceWithBothTrimsAndLowSignalPixels) {
  lamp[PixelOf(1, 600)] = 50.0f;  // below the 112-count limit of 16-bit electronics
  ExpectUntilFile();
  ExpectKind(DialogResult::Yes);
  ExpectTrim(DialogResult::Yes);
  ExpectStandardReceptor(DialogResult::Yes);
  ExpectFullRange(DialogResult::Yes);
  IrradianceCalibration1Click(rad);

  const auto icf = Icf();
  // Stops the test here on a short file, since the checks below index up to kLastPixel.
  ASSERT_EQ(icf.size(), 2051u);
  EXPECT_NEAR(IcfAt(icf, 500), 0.5 / 5000, 1e-9);
  EXPECT_NEAR(IcfAt(icf, 1050), 0.5 / 5000, 1e-9);
  EXPECT_EQ(IcfAt(icf, 600), 0.0f);
  for (int i = 0; i <= kLastPixel; ++i) {
    // The trims cut at 350 and 1100 nm. The half nanometre at the top leaves room for the pixel at
    // the edge.
    if (Nm(1, i) <= 350.0 || Nm(1, i) >= 1100.5) {
      EXPECT_EQ(icf[i], 0.0f) << i;
    }
  }
  // Just inside each trim the factor must survive, which catches a cut that removes too much.
  EXPECT_GT(IcfAt(icf, 351), 0.0f);
  EXPECT_GT(IcfAt(icf, 1099), 0.0f);

  const common::IniFile ini(dir / "kv.ini");
  EXPECT_EQ(ini.ReadString("Cal", "UVLifter", ""), "1.000");
  // The default is the opposite of the expected value, so a missing key fails the check too. The
  // next line does the same.
  EXPECT_FALSE(ini.ReadBool("Cal", "WattFluxCal", true));
  EXPECT_TRUE(ini.ReadBool("Setup", "R6Ovride", false));
  EXPECT_EQ(st.MeasurementMode, state::ModeRadiometric);
  EXPECT_EQ(st.UwattScale, 1);
  EXPECT_TRUE(rad.s.UvStagePending);
  EXPECT_EQ(st.ChannelCalIntegrationMs[1], 100);
}

TEST_F(CalibrationTest, SaturatedLampIsRefusedBeforeTheFileDialog) {
  // One pixel at the 16-bit full scale is enough for a refusal.
  lamp[700] = 65535.0f;
  ExpectUntilLamp();
  dialogs.ExpectMessage(MessageKind::Error, "Spectrum saturated, decrease integration time !", kOk,
                        DialogResult::Ok);
  IrradianceCalibration1Click(rad);
  EXPECT_FALSE(std::filesystem::exists(dir / "KV1.icf"));
}

// With the lamp off the spectrum is the dark's noise: it is refused with where its highest
// pixel is, before the lamp data is asked for, and a good KV1.icf stays as it was.
TEST_F(CalibrationTest, LampNotAboveTheDarkKeepsTheCalibration) {
  std::ofstream(dir / "KV1.icf") << "good calibration\n";
  struct Case {
    float level;  // counts above the dark everywhere
    float peak;   // at 700 nm
    bool refused;
  } cases[] = {{0, 3, true}, {2, 1119, true}, {2, 1120, false}};
  // The last two cases sit on either side of the limit, 10 x 112 = 1120. A single pixel reaching
  // it passes, although all others are at 2 counts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    lamp.fill(c.level);
    lamp[PixelOf(1, 700)] = c.peak;
    ExpectUntilLamp();
    if (c.refused) {
      // 16-bit electronics: 10 x the 112-count low-signal limit.
      dialogs.ExpectMessage(
          MessageKind::Error,
          "The lamp spectrum is not clearly above the dark: at most " +
              std::to_string(static_cast<int>(c.peak)) + " counts above it (at " +
              common::FormatFixed(Nm(1, PixelOf(1, 700)), 0, 1) +
              " nm), at least 1120 needed.\r\rIs the calibration lamp on and its light reaching "
              "the receptor?\rKV1.icf was not changed.",
          kOk, DialogResult::Ok);
    } else {
      dialogs.ExpectOpenFile(std::nullopt);  // passes the check; cancelled at the lamp data
    }
    IrradianceCalibration1Click(rad);
    // Checks that this case used up its dialogs before the next one queues its own.
    dialogs.ExpectDone();
    EXPECT_EQ(ReadFile(dir / "KV1.icf"), "good calibration\n");
  }
}

// Lamp data outside the lamp spectrum's range leaves no factor: nothing is written.
TEST_F(CalibrationTest, NoFactorAboveZeroKeepsTheCalibration) {
  std::ofstream(dir / "KV1.icf") << "good calibration\n";
  // The rows still span the whole axis, but 0 / 5000 gives a zero factor at every pixel.
  WriteLampData(0.0);
  ExpectUntilFile();
  ExpectKind(DialogResult::Yes);
  ExpectTrim(DialogResult::No);
  ExpectStandardReceptor(DialogResult::Yes);
  ExpectFullRange(DialogResult::Yes);
  dialogs.ExpectMessage(MessageKind::Error,
                        "No calibration factor above zero: the lamp data does not cover the "
                        "lamp spectrum's range.\r\rKV1.icf was not changed.",
                        kOk, DialogResult::Ok);
  IrradianceCalibration1Click(rad);
  EXPECT_EQ(ReadFile(dir / "KV1.icf"), "good calibration\n");
  // The failed run must not switch to the radiometric mode either.
  EXPECT_NE(st.MeasurementMode, state::ModeRadiometric);
}

TEST_F(CalibrationTest, RadiantPowerInMilliwattsAfterATypingSlip) {
  ExpectUntilFile();
  ExpectKind(DialogResult::No, DialogResult::No);
  // The answer 2x is not taken as 2: it beeps and the same question returns.
  dialogs
      .ExpectInput("Select watts/nm data format", "1=watt 2=mw 3=uw [0=cancel]", std::string("2x"),
                   "1")
      .ExpectBeep()
      .ExpectInput("Select watts/nm data format", "1=watt 2=mw 3=uw [0=cancel]", std::string("2"));
  ExpectTrim(DialogResult::No);
  ExpectStandardReceptor(DialogResult::Yes);
  ExpectFullRange(DialogResult::Yes);
  IrradianceCalibration1Click(rad);
  // Milliwatts are brought to watts: 0.5 x 0.001 / 5000 = 1e-7.
  EXPECT_NEAR(IcfAt(Icf(), 700), 0.5 * 0.001 / 5000, 1e-12);
  EXPECT_TRUE(st.Radiometric.WattFluxCal);
  EXPECT_EQ(st.Radiometric.FluxArea, 0.999999);
  EXPECT_TRUE(common::IniFile(dir / "kv.ini").ReadBool("Cal", "WattFluxCal", false));
}

TEST_F(CalibrationTest, DarkBaselineOfTheScopeSpectrumIsNotLampLight) {
  st.AverageDarkBaseline = true;  // scope = baseline (the dark, 1000) + counts - dark
  // 6000 less the 1000 of baseline leaves the usual 5000.
  lamp.fill(6000.0f);
  ExpectUntilFile();
  ExpectKind(DialogResult::Yes);
  ExpectTrim(DialogResult::No);
  ExpectStandardReceptor(DialogResult::Yes);
  ExpectFullRange(DialogResult::Yes);
  IrradianceCalibration1Click(rad);
  // Counting the baseline as light would give 0.5 / 6000, about 8.3e-5, far outside the tolerance.
  EXPECT_NEAR(IcfAt(Icf(), 700), 0.5 / 5000, 1e-8);
}

// Every answer that cancels ends the procedure with nothing written.
TEST_F(CalibrationTest, EveryCancelWritesNothing) {
  // Gives both branches of the conditional answers a common type; std::nullopt and a plain string
  // have none.
  const auto opt = [](const char* s) { return std::optional<std::string>(s); };
  // The steps of a radiant-power run through an aperture with a chosen range; each may be
  // answered to go on, or to cancel.
  const std::vector<std::function<void(bool cancel)>> steps = {
      [&](bool c) {
        dialogs.ExpectMessage(MessageKind::Confirmation, ReadyForDark(), kYes | kCancel,
                              c ? DialogResult::Cancel : DialogResult::Yes);
      },
      [&](bool c) {
        dialogs.ExpectMessage(MessageKind::Confirmation, kLampQuestion, kYes | kCancel,
                              c ? DialogResult::Cancel : DialogResult::Yes);
      },
      [&](bool c) { dialogs.ExpectOpenFile(c ? std::nullopt : std::optional(lampFile)); },
      [&](bool c) {
        dialogs.ExpectMessage(MessageKind::Confirmation,
                              "Verify Calibraton data is Watts/m^2/nm (irradiance)?\r\rNo=Watts/"
                              "sr/m^2/nm (radiance) or W/nm (radiant power)",
                              kYes | kNo | kCancel, c ? DialogResult::Cancel : DialogResult::No);
      },
      [&](bool c) {
        dialogs.ExpectMessage(MessageKind::Confirmation,
                              "Verify Calibraton data is Watts/sr/m^2/nm (radiance)?\r\rNo=Watts/"
                              "nm (radiant power)",
                              kYes | kNo | kCancel, c ? DialogResult::Cancel : DialogResult::No);
      },
      [&](bool c) {
        dialogs.ExpectInput("Select watts/nm data format", "1=watt 2=mw 3=uw [0=cancel]",
                            c ? std::nullopt : opt("1"));
      },
      [&](bool) { ExpectTrim(DialogResult::Yes); },
      [&](bool) { ExpectStandardReceptor(DialogResult::No); },
      [&](bool c) {
        dialogs.ExpectInput("Enter %T for aperture/filter", "10.0", c ? std::nullopt : opt("50"),
                            "10.0");
      },
      [&](bool) { ExpectFullRange(DialogResult::No); },
      [&](bool c) { dialogs.ExpectInput("Start wavelength", "", c ? std::nullopt : opt("400")); },
      [&](bool c) { dialogs.ExpectInput("End wavelength", "", c ? std::nullopt : opt("900")); },
  };
  // Steps 6, 7 and 9 are missing because those questions offer only Yes and No and ignore the
  // flag.
  for (std::size_t cancelAt : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 10u, 11u}) {
    SCOPED_TRACE(cancelAt);
    // Reset so that the check below speaks for this run alone.
    st.Radiometric.WattFluxCal = false;
    ExpectCalSetSkipped();
    // Earlier steps go on and the last one cancels: cancelAt 8 queues nine dialogs, ending at the
    // transmission input.
    for (std::size_t k = 0; k <= cancelAt; ++k) steps[k](k == cancelAt);
    IrradianceCalibration1Click(rad);
    dialogs.ExpectDone();
    EXPECT_FALSE(std::filesystem::exists(dir / "KV1.icf"));
    EXPECT_FALSE(common::IniFile(dir / "kv.ini").ValueExists("Cal", "UVLifter"));
    // From step 5 on, radiant power has already been chosen, so this shows that the choice takes
    // effect only when the run completes.
    EXPECT_FALSE(st.Radiometric.WattFluxCal);
    EXPECT_FALSE(rad.s.UvStagePending);
  }
  // The same answers without a cancel: W/nm through a 50 % aperture, 400..900 nm only.
  ExpectCalSetSkipped();
  for (const auto& step : steps) step(false);
  IrradianceCalibration1Click(rad);
  const auto icf = Icf();
  // The 50 % transmission halves the factor: 1e-4 x 0.5 = 5e-5.
  EXPECT_NEAR(IcfAt(icf, 600), 0.5 / 5000 * 0.5, 1e-9);
  EXPECT_EQ(IcfAt(icf, 390), 0.0f);
  EXPECT_EQ(IcfAt(icf, 910), 0.0f);
  EXPECT_TRUE(st.Radiometric.WattFluxCal);
  EXPECT_EQ(rad.s.CalApertureT, 50.0f);
}

// A visible calibration, then a UV one on a channel reaching 250 nm: joined at 370 nm.
TEST_F(CalibrationTest, UvCalibrationJoinsTheVisibleOneAt370) {
  SetAxis(1, 250.0, 0.42);  // 250 .. 1111 nm
  // 400 counts is weak, yet above the 112-count limit. The visible factor becomes 0.6 / 5000 =
  // 1.2e-4.
  for (int i = 0; i <= kLastPixel; ++i) lamp[i] = Nm(1, i) < 300 ? 400.0f : 5000.0f;
  WriteLampData(0.6);
  ExpectUntilFile();
  ExpectKind(DialogResult::Yes);
  ExpectTrim(DialogResult::No);
  ExpectStandardReceptor(DialogResult::Yes);
  ExpectFullRange(DialogResult::Yes);
  IrradianceCalibration1Click(rad);  // standard path: weak lamp at 290 nm
  // The second run joins onto this pending stage, so going on without it would be pointless.
  ASSERT_TRUE(rad.s.UvStagePending);
  dialogs.ExpectDone();

  for (int i = 0; i <= kLastPixel; ++i) lamp[i] = Nm(1, i) < 320 ? 10000.0f : 5000.0f;
  WriteLampData(1.0);
  // The second run repeats the whole lead-in, dark included, but then asks about joining instead
  // of the receptor.
  ExpectUntilFile();
  ExpectKind(DialogResult::Yes);
  ExpectTrim(DialogResult::No);
  // UV ICF: 1e-4 below 320 nm, 2e-4 above; the visible one is 1.2e-4 at 370 nm.
  dialogs
      .ExpectMessage(MessageKind::Confirmation, "Create UV+VIS cal ?", kYes | kNo,
                     DialogResult::Yes)
      .ExpectMessage(MessageKind::Information, "UV lifter @370nm = 0.000\r\r(abort to re-run UV)",
                     kOk | platform::kAbort, DialogResult::Ok);
  ExpectFullRange(DialogResult::Yes);
  IrradianceCalibration1Click(rad);
  const auto icf = Icf();
  // The join shifts the UV part by the difference at 370 nm, 1.2e-4 - 2.0e-4 = -0.8e-4. It adds
  // rather than scales: scaling would give 0.6e-4 here, not 0.2e-4.
  EXPECT_NEAR(IcfAt(icf, 300), 1.0e-4 - 0.8e-4, 1e-9);
  EXPECT_NEAR(IcfAt(icf, 350), 2.0e-4 - 0.8e-4, 1e-9);
  EXPECT_NEAR(IcfAt(icf, 370), 1.2e-4, 1e-9);
  // Above the join the visible factor stays; the second run alone would have given 2.0e-4.
  EXPECT_NEAR(IcfAt(icf, 600), 1.2e-4, 1e-9);
  EXPECT_FALSE(rad.s.UvStagePending);
  // A shift of 0.8e-4 vanishes at three decimals, unlike the 1.000 stored by a run without a join.
  EXPECT_EQ(common::IniFile(dir / "kv.ini").ReadString("Cal", "UVLifter", ""), "0.000");
}

}  // namespace
}  // namespace veridan::radiometry
