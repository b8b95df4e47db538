// The open command on other programs' files: every point of a JCAMP-DX file onto the channel's
// pixels, one trace per spectrum of a multi-spectrum SPC file, the laser wavelength asked once
// for Raman files, and a corrupt file refused with its reason.
#include <gtest/gtest.h>

#include <bit>

#include "common/atomic_file.h"
#include "tests/unit/files/file_commands_fixture.h"

namespace veridan::files {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using test::FileCommandsFixture;

struct OpenForeignTest : ::testing::Test, FileCommandsFixture {
  OpenForeignTest() {
    // Pixel k of channel 1 sits at 400 + 0.5 k nm.
    st.Wavelength.Coefficients[1] = {0.5, 0, 400, 0};
  }
};

// 400..1425 nm in 0.25 nm steps (4101 points, twice the pixels) with y = 2 (x - 400).
std::string FineJcamp() {
  std::string t =
      "##TITLE=fine\n##JCAMP-DX=4.24\n##XUNITS=NANOMETERS\n##YUNITS=ABSORBANCE\n"
      "##XFACTOR=0.25\n##YFACTOR=0.5\n##FIRSTX=400\n##LASTX=1425\n##NPOINTS=4101\n"
      "##XYDATA=(X++(Y..Y))\n";
  for (int i = 0; i < 4101; i += 10) {
    t += std::to_string(1600 + i);  // X in units of XFACTOR
    for (int j = i; j < std::min(i + 10, 4101); ++j) t += " " + std::to_string(j);
    t += "\n";
  }
  return t + "##END=\n";
}

std::string MultiSpc(int subfiles) {
  std::string b(512, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto put64 = [&](std::size_t at, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    put32(at, static_cast<std::uint32_t>(u)), put32(at + 4, static_cast<std::uint32_t>(u >> 32));
  };
  b[0] = 4, b[1] = 0x4B, b[3] = static_cast<char>(0x80);
  put32(4, 2), put64(8, 400), put64(16, 1425), put32(24, static_cast<std::uint32_t>(subfiles));
  b[28] = 3, b[29] = 4;
  for (int k = 1; k <= subfiles; ++k) {
    b.resize(b.size() + 32);
    b[b.size() - 31] = static_cast<char>(0x80);
    for (int i = 0; i < 2; ++i) put32(b.size(), std::bit_cast<std::uint32_t>(100.0f * k));
  }
  return b;
}

TEST_F(OpenForeignTest, EveryPointOfAJcampFileLandsOnThePixels) {
  common::WriteFileAtomic(File("fine.jdx"), FineJcamp());
  dialogs.openAnswers.push_back({File("fine.jdx")});
  Open1Click(*fc);
  EXPECT_NE(
      dialogs.opens[0].filter.find("Other programs' spectra (*.jdx *.dx *.jcm *.spc *.csv *.txt)"),
      std::string::npos);
  ASSERT_EQ(fc->s.LoadedFileCount, 1);
  // Point j lies at 400 + 0.25 j with value j / 2: pixel k (400 + 0.5 k) reads k, also past
  // the file's 2051st point.
  const Spectrum& s = *st.ChannelSpectra[1];
  for (int k : {0, 1, 1000, 1500, 2049}) EXPECT_FLOAT_EQ(s[k], static_cast<float>(k)) << k;
  EXPECT_EQ(fc->s.LoadedDisplayTypes[1], 2) << "absorbance";
  EXPECT_EQ(acq->files.SnapshotMode, 2);
  ASSERT_EQ(host.canvas.items.size(), 2u);
  EXPECT_EQ(host.canvas.items[1].text, "fine");
  // The next open asks in the foreign files' filter first.
  dialogs.openAnswers.push_back({File("fine.jdx")});
  Open1Click(*fc);
  EXPECT_EQ(dialogs.opens[1].filter.rfind("Other programs' spectra", 0), 0u);
}

TEST_F(OpenForeignTest, EachSpectrumOfAFileIsATrace) {
  common::WriteFileAtomic(File("mix.spc"), MultiSpc(3));
  std::string ssm = "\" File: x\r\n\" Wave: 500.00nm  Counts 7\r\n";
  for (int k = 0; k < 100; ++k) ssm += std::to_string(400 + k) + ".00  5.0\r\n";
  common::WriteFileAtomic(File("own.SSM"), ssm);
  dialogs.openAnswers.push_back({File("mix.spc"), File("own.SSM")});
  Open1Click(*fc);
  ASSERT_EQ(fc->s.LoadedFileCount, 4);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(fc->s.LoadedFileNames[i], File("mix.spc").string());
    EXPECT_FLOAT_EQ((*st.ChannelSpectra[i])[1000], 100.0f * i);
    EXPECT_EQ(host.canvas.items[2 * i - 1].text, "mix-" + std::to_string(i));
  }
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[4])[10], 5.0f);
  EXPECT_EQ(host.canvas.items[7].text, "own");
  EXPECT_EQ(acq->files.ForeignSpectrumIndex, 0) << "later reads take a file's first spectrum";

  // Nine subfiles fill the eight traces and stop there.
  common::WriteFileAtomic(File("nine.spc"), MultiSpc(9));
  dialogs.openAnswers.push_back({File("nine.spc")});
  Open1Click(*fc);
  EXPECT_EQ(fc->s.LoadedFileCount, 8);
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[8])[5], 800.0f);
}

TEST_F(OpenForeignTest, RamanFilesAskForTheLaserOnce) {
  // Shifts 0 and 1000 cm-1 at 785 nm are 785 and 851.87 nm: pixels 770 to 903.
  for (const char* name : {"r1.csv", "r2.csv"})
    common::WriteFileAtomic(File(name), "Raman shift (cm-1),counts\n0,10\n1000,10\n");
  dialogs.ExpectInput("Raman spectrum", "Excitation wavelength (nm) of r1.csv", "x", "785")
      .ExpectBeep()
      .ExpectInput("Raman spectrum", "Excitation wavelength (nm) of r1.csv", "785", "785");
  dialogs.openAnswers.push_back({File("r1.csv"), File("r2.csv")});
  Open1Click(*fc);
  dialogs.ExpectDone();
  for (int i = 1; i <= 2; ++i) {
    const Spectrum& s = *st.ChannelSpectra[i];
    EXPECT_FLOAT_EQ(s[800], 10.0f);
    EXPECT_FLOAT_EQ(s[760], 0.0f) << "below 785 nm";
    EXPECT_FLOAT_EQ(s[910], 0.0f) << "beyond 851.9 nm";
  }
  // Cancelled: the file is refused with the reason.
  dialogs.ExpectInput("Raman spectrum", "Excitation wavelength (nm) of r1.csv", std::nullopt)
      .ExpectMessage(MessageKind::Error,
                     "Fatal error reading " + File("r1.csv").string() +
                         ": a Raman spectrum (X: Raman shift in cm-1) needs the excitation "
                         "wavelength (--excitation NM)",
                     platform::kOk, DialogResult::Ok);
  dialogs.openAnswers.push_back({File("r1.csv")});
  Open1Click(*fc);
}

TEST_F(OpenForeignTest, ACorruptFileIsRefusedWithItsReason) {
  common::WriteFileAtomic(File("bad.jdx"),
                          "##TITLE=b\n##XUNITS=NANOMETERS\n##FIRSTX=400\n##LASTX=405\n"
                          "##NPOINTS=6\n##XYDATA=(X++(Y..Y))\n400A00J00J00%n0\n404B51J0\n"
                          "405B61\n##END=\n");
  st.WorkSpectrum->fill(3);
  dialogs.ExpectMessage(MessageKind::Error,
                        "Fatal error reading " + File("bad.jdx").string() +
                            ": line 8: Y check value 251 differs from the value before, 250 "
                            "(corrupt DIF data)",
                        platform::kOk, DialogResult::Ok);
  dialogs.openAnswers.push_back({File("bad.jdx")});
  Open1Click(*fc);
  dialogs.ExpectDone();
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[1])[100], 0.0f) << "nothing of the file is used";
}

}  // namespace
}  // namespace veridan::files
