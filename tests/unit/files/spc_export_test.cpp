// SPC bytes against the format's field table, the export grid defaults and checks, and quick
// save naming.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "core/files/export_grid.h"
#include "core/files/spc_file.h"

namespace veridan::files {
namespace {

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // The lowest byte comes first in the file, so the loop starts with the byte at offset 3. The
  // unsigned cast keeps bytes from 0x80 up from being sign-extended.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
float F32(const std::string& b, std::size_t at) {
  return std::bit_cast<float>(U32(b, at));
}
double F64(const std::string& b, std::size_t at) {
  // The low word comes first in the file. Both halves are held in 64 bits, because shifting a
  // 32-bit value by 32 would be undefined.
  const std::uint64_t lo = U32(b, at), hi = U32(b, at + 4);
  return std::bit_cast<double>((hi << 32) | lo);
}

TEST(SpcFile, HeaderAndArraysAtTheirOffsets) {
  std::vector<float> xs, ys;
  for (int i = 0; i <= 10; ++i) {
    xs.push_back(400.0f + i);
    ys.push_back(0.1f * i);
  }
  SpcOptions opt;
  opt.YPlotType = SpcYType::Absorb;
  const auto b = BuildSpcFile(xs, ys, opt);
  ASSERT_EQ(b.size(), 632u);                          // 512 + 44 + 32 + 44
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 128);   // X array given
  EXPECT_EQ(static_cast<unsigned char>(b[1]), 0x4B);  // new format, little-endian
  EXPECT_EQ(static_cast<unsigned char>(b[2]), 0);
  EXPECT_EQ(static_cast<unsigned char>(b[3]), 128);  // IEEE floats
  EXPECT_EQ(U32(b, 4), 11u);
  // First and last X stay 0 although the data runs from 400 to 410; the wavelengths are in the X
  // array at 512.
  EXPECT_EQ(F64(b, 8), 0.0);
  EXPECT_EQ(F64(b, 16), 0.0);
  EXPECT_EQ(U32(b, 24), 1u);
  EXPECT_EQ(static_cast<unsigned char>(b[28]), 3);   // nanometres
  EXPECT_EQ(static_cast<unsigned char>(b[29]), 2);   // absorbance
  EXPECT_EQ(static_cast<unsigned char>(b[257]), 1);  // calibration level
  EXPECT_EQ(static_cast<unsigned char>(b[258]), 1);  // sample injection number, low byte
  EXPECT_EQ(F32(b, 260), 1.0f);
  for (std::size_t i : {30u, 31u, 32u, 36u, 88u, 248u, 256u, 312u, 511u})
    EXPECT_EQ(b[i], 0) << "offset " << i;
  EXPECT_EQ(F32(b, 512), 400.0f);
  EXPECT_EQ(F32(b, 512 + 40), 410.0f);
  const std::size_t sub = 512 + 44;
  EXPECT_EQ(static_cast<unsigned char>(b[sub]), 0);
  EXPECT_EQ(static_cast<unsigned char>(b[sub + 1]), 128);
  for (std::size_t i = sub + 2; i < sub + 32; ++i) EXPECT_EQ(b[i], 0);
  // Y value 7 lies at 556 + 32 + 28 = 616 and must be 0.1 x 7.
  EXPECT_FLOAT_EQ(F32(b, sub + 32 + 4 * 7), 0.7f);
}

TEST(SpcFile, YUnitCodes) {
  EXPECT_EQ(SpcYUnitsCode(SpcYType::Counts), 4);
  EXPECT_EQ(SpcYUnitsCode(SpcYType::Trans), 128);
  // One X and no Y: arrays of different length are refused with an exception.
  EXPECT_THROW(BuildSpcFile(std::vector<float>{1}, std::vector<float>{}, {}),
               std::invalid_argument);
}

TEST(ExportGrid, DefaultsFromTheCalibration) {
  state::InstrumentState st;
  // Linear calibration through 349.87 nm at pixel 10 and 1011.2 nm at pixel 2050.
  const double c1 = (1011.2 - 349.87) / 2040;
  // The offset is set back by ten pixels so that pixel 10 lands exactly on 349.87 nm.
  st.Wavelength.Coefficients[1] = {c1, 0, 349.87 - 10 * c1, 0};
  const auto g = DefaultExportGrid(st, 1);
  EXPECT_FLOAT_EQ(g.Start, 350.0f);
  EXPECT_FLOAT_EQ(g.End, 1011.0f);
  EXPECT_FLOAT_EQ(g.Increment, 0.5f);  // 661/0.25 > 2050, 661/0.5 <= 2050

  st.ChannelDetectorType[1] = 5;  // 512-pixel array: starts at pixel 0, ends at pixel 512
  const auto small = DefaultExportGrid(st, 1);
  // The start is pixel 0, about 346.628 nm. The tolerance leaves room for a start rounded to two
  // decimals.
  EXPECT_NEAR(small.Start, 349.87 - 10 * c1, 0.006);
  // The end is cut to whole nanometres: 346.628 + 512 x 0.32418 is about 512.61, which gives 512.
  EXPECT_FLOAT_EQ(small.End,
                  static_cast<float>(std::trunc(st.Wavelength.Coefficients[1].C3 + 512 * c1)));
}

TEST(ExportGrid, Validation) {
  state::InstrumentState st;
  st.Wavelength.Coefficients[1] = {0.3, 0, 400, 0};  // 400 .. 1015 nm
  const struct {
    ExportGrid g;
    // The messages must come in this order, start before end. A grid wrong at both ends gets both,
    // and an increment of zero is reported as too small just like 0.25.
    std::vector<std::string> errors;
  } cases[] = {
      {{400, 1, 1000}, {}},
      {{399, 1, 1000}, {"Start Wavelength too small"}},
      {{400, 1, 1016}, {"End Wavelength too large"}},
      {{1020, 1, 300}, {"Start Wavelength too large", "End Wavelength too small"}},
      {{400, 0.25f, 1000}, {"Increment too small"}},
      {{400, 0, 1000}, {"Increment too small"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValidateExportGrid(st, 1, c.g), c.errors) << c.g.Start << " " << c.g.End;
}

TEST(QuickSave, NamesNeverRepeatTheBase) {
  EXPECT_EQ(ProposeQuickSaveName("/data/run07.SSM", 0), "/data/run07.SSM");
  // The number replaces up to two digits at the end of the name: run07 and run1 both go back to
  // run, while sample123 loses only 23 and becomes sample14 with number 4.
  EXPECT_EQ(ProposeQuickSaveName("/data/run07.SSM", 1), "/data/run1.SSM");
  EXPECT_EQ(ProposeQuickSaveName("/data/run1.SSM", 2), "/data/run2.SSM");
  // The name is a single digit, which stays so that it does not become empty; the number 3 is
  // added to it. The dot in the folder name plays no part.
  EXPECT_EQ(ProposeQuickSaveName("/data/v1.2/7.ABS", 3),
            "/data/v1.2/73.ABS");  // one character kept
  EXPECT_EQ(ProposeQuickSaveName("sample123.TRM", 4), "sample14.TRM");
}

}  // namespace
}  // namespace veridan::files
