// Spectra of other programs: hand-made JCAMP-DX, SPC and text tables whose values were worked
// out by hand, the X axis turned into nanometres, and files the readers must refuse.
#include "core/files/foreign_spectra.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "core/files/spectrum_data.h"

namespace veridan::files {
namespace {

// Feeds small spectra built in memory to ParseForeignSpectra and compares what comes back with
// values worked out by hand. Parse passes text or bytes on together with a file name. Valid input
// goes on to ExpectPoints, which compares wavelengths and values, while input to be refused is
// checked through ok() and a fragment of the error text. JCAMP-DX text is assembled by Jcamp,
// which puts three fixed lines before the caller's header and table and an ##END= after them. SPC
// files are laid out byte by byte in SpcBytes, and the last tests send the output of the program's
// own writers through the same reader.
std::string Jcamp(const std::string& head, const std::string& table) {
  return "##TITLE=hand made\n##JCAMP-DX=4.24\n##DATA TYPE=UV/VIS SPECTRUM\n" + head + table +
         "##END=\n";
}

// Eight points at 400..407 nm. The Y factor of 0.001 means that a table entry of 100 must come
// back as 0.1, so a reader that ignored the factor would fail.
const char* const kNm8 =
    "##XUNITS=NANOMETERS\n##YUNITS=ABSORBANCE\n##XFACTOR=1\n##YFACTOR=0.001\n"
    "##FIRSTX=400\n##LASTX=407\n##NPOINTS=8\n";

// The default name suits the JCAMP tests. SPC, table and program-text tests pass their own name,
// since the extension can decide the reading rules, as .ABS and .TS show further down.
ForeignFile Parse(const std::string& text, const char* name = "a.jdx",
                  ForeignReadOptions options = {}) {
  return ParseForeignSpectra(text, name, options);
}

void ExpectPoints(const ForeignSpectrum& s, const std::vector<double>& x,
                  const std::vector<double>& y) {
  // These size checks stop the loop from indexing past a shorter result. A failed ASSERT leaves
  // this helper but not the calling test, so a caller's loop goes on to its next case.
  ASSERT_EQ(s.xNm.size(), x.size());
  ASSERT_EQ(s.y.size(), y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The X tolerance is relative: 4e-7 nm at 400 nm. The constant part of the Y tolerance leaves
    // room for rounding where the expected value is 0.
    EXPECT_NEAR(s.xNm[i], x[i], 1e-9 * std::fabs(x[i])) << "point " << i;
    EXPECT_NEAR(s.y[i], y[i], 1e-12 + 1e-12 * std::fabs(y[i])) << "point " << i;
  }
}

// Every XYDATA form, each written out by hand for the same kind of values.
TEST(ForeignJcamp, EveryXyDataEncodingGivesTheHandWorkedValues) {
  struct Case {
    // The name goes into SCOPED_TRACE, so a failure deep inside ExpectPoints still tells which
    // encoding it came from.
    const char* name;
    std::string head, table;
    std::vector<double> x, y;
  };
  const std::vector<double> x8 = {400, 401, 402, 403, 404, 405, 406, 407};
  // Both factors are 1 here, so the numbers in the compressed tables are directly the expected Y
  // values.
  const std::string six =
      "##XUNITS=NANOMETERS\n##YUNITS=COUNTS\n##XFACTOR=1\n##YFACTOR=1\n"
      "##FIRSTX=400\n##LASTX=405\n##NPOINTS=6\n";
  const std::vector<double> x6 = {400, 401, 402, 403, 404, 405};
  // In the compressed forms a letter stands for a sign and first digit: A00 is 100 and c00 is -300
  // as values, J00 is +100 and n0 is -50 as differences, % is a difference of 0. S to Z repeat the
  // item before, counting it: EU is 5 5 5, and KU after 10 gives 12 14 16. After a line ending in
  // a difference, the next line starts by repeating the last point as a check, which adds no
  // point: 404B50J0 confirms 250 at 404, then adds 260 at 405.
  const std::vector<Case> cases = {
      {"AFFN",
       kNm8,
       "##XYDATA=(X++(Y..Y))\n400 100 200 300 400\n404 500,600 700 800\n",
       x8,
       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}},
      {"AFFN with exponents",
       kNm8,
       "##XYDATA=(X++(Y..Y))\n400 1.0E+02 2E+2 3.0e+02 400\n404 5e+2 600 7.00E+02 0.8E+03\n",
       x8,
       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}},
      {"PAC",
       kNm8,
       "##XYDATA=(X++(Y..Y))\n400+100+200-300+400\n404+500-600+700 800\n",
       x8,
       {0.1, 0.2, -0.3, 0.4, 0.5, -0.6, 0.7, 0.8}},
      {"SQZ",
       kNm8,
       "##XYDATA=(X++(Y..Y))\n400A00B00c00D00\n404E00f00G00H00\n",
       x8,
       {0.1, 0.2, -0.3, 0.4, 0.5, -0.6, 0.7, 0.8}},
      // 100 200 300 300 250 | check 250, 260 | check 260.
      {"DIF with Y checks",
       six,
       "##XYDATA=(X++(Y..Y))\n400A00J00J00%n0\n404B50J0\n405B60\n",
       x6,
       {100, 200, 300, 300, 250, 260}},
      // 5 5 5 7 7 7: E, DUP 3, G, DUP 3.
      {"DUP", six, "##XYDATA=(X++(Y..Y))\n400EUGU\n", x6, {5, 5, 5, 7, 7, 7}},
      // 10, +2 three times, 0, -3 | check 13.
      {"DIF with DUP",
       six,
       "##XYDATA=(X++(Y..Y))\n400A0KU%l\n405A3\n",
       x6,
       {10, 12, 14, 16, 16, 13}},
      // AFFN, SQZ and DIF on one line, a DUP of a difference ending a line.
      {"mixture",
       six,
       "##XYDATA=(X++(Y..Y))\n400 10 A1 J T\n403 A3 20 -5\n",
       x6,
       {10, 11, 12, 13, 20, -5}},
      {"decimals in compressed values",
       six,
       "##XYDATA=(X++(Y..Y))\n400A0.5%.25T\n402A1.0%T\n404A1.0%\n405A1.0\n",
       x6,
       {10.5, 10.75, 11, 11, 11, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = Parse(Jcamp(c.head, c.table));
    // An ASSERT in the test body ends the whole test, so the cases after a refused one do not run;
    // it also protects the access to spectra[0].
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.format, ForeignFormat::Jcamp);
    ASSERT_EQ(f.spectra.size(), 1u);
    ExpectPoints(f.spectra[0], c.x, c.y);
  }
}

TEST(ForeignJcamp, TabulatedPairsAndFactors) {
  // With these factors the pair 4005, 10 becomes 400.5 nm and 0.1. X is scaled too, unlike in the
  // tables above, where XFACTOR is 1.
  const std::string head =
      "##XUNITS=NANOMETERS\n##YUNITS=TRANSMITTANCE\n##XFACTOR=0.1\n##YFACTOR=0.01\n";
  for (const char* label : {"XYPOINTS", "PEAK TABLE"}) {
    SCOPED_TRACE(label);
    // The separators are mixed on purpose: comma, comma with blank, semicolon and plain blank must
    // all split pairs alike. NPOINTS=4 counts pairs, not numbers, and the $$ remark after the last
    // pair must not be read as data.
    const auto f = Parse(Jcamp(
        head + "##NPOINTS=4\n",
        std::string("##") + label + "=(XY..XY)\n4005, 10; 4010, 20\n4020,30 4030, 40 $$ last\n"));
    ASSERT_TRUE(f.ok()) << f.error;
    ExpectPoints(f.spectra[0], {400.5, 401, 402, 403}, {0.1, 0.2, 0.3, 0.4});
    EXPECT_EQ(f.spectra[0].yQuantity, "TRANSMITTANCE");
  }
  // A width column is skipped.
  const auto w = Parse(Jcamp(head, "##PEAK TABLE=(XYW..XYW)\n4005,10,1 4010,20,2\n"));
  ASSERT_TRUE(w.ok()) << w.error;
  ExpectPoints(w.spectra[0], {400.5, 401}, {0.1, 0.2});
}

// A LINK file holds one block per spectrum; comments and every line end read alike.
TEST(ForeignJcamp, LinkBlocksCommentsAndLineEnds) {
  // The outer LINK block carries a title but no data, so two spectra are expected rather than
  // three, titled by their own blocks. It is closed by the second ##END= at the very end. Remarks
  // stand after a title, after a data label, after data and between blocks.
  const std::string file =
      "##TITLE=compound $$ the parent\n##JCAMP-DX=5.01\n##DATA TYPE=LINK\n##BLOCKS=2\n"
      "##TITLE=first\n##JCAMP-DX=5.01\n##BLOCK_ID=1\n##XUNITS=NANOMETERS\n##YUNITS=COUNTS\n"
      "##FIRSTX=500\n##LASTX=502\n##NPOINTS=3\n##XYDATA=(X++(Y..Y)) $$ three points\n"
      "500 1 2 3 $$ all of them\n##END=\n"
      "$$ between the blocks\n"
      "##TITLE=second\n##JCAMP-DX=5.01\n##BLOCK_ID=2\n##XUNITS=MICROMETERS\n##YUNITS=COUNTS\n"
      "##FIRSTX=0.6\n##LASTX=0.601\n##NPOINTS=2\n##XYDATA=(X++(Y..Y))\n0.6 7 8\n##END=\n"
      "##END=\n";
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string text;
    // The last operand of the conditional is the whole assignment text += c, so a line feed is
    // replaced by the line end under test and any other character is copied unchanged.
    for (char c : file) c == '\n' ? text += end : text += c;
    const auto f = Parse(text);
    ASSERT_TRUE(f.ok()) << f.error;
    ASSERT_EQ(f.spectra.size(), 2u);
    EXPECT_EQ(f.spectra[0].title, "first");
    ExpectPoints(f.spectra[0], {500, 501, 502}, {1, 2, 3});
    EXPECT_EQ(f.spectra[1].title, "second");
    EXPECT_EQ(f.spectra[1].xUnit, ForeignXUnit::Micrometres);
    ExpectPoints(f.spectra[1], {600, 601}, {7, 8});
    // xSource keeps the X value in the file's own unit, 0.601 micrometres, beside the converted
    // 601 nm in xNm.
    EXPECT_EQ(f.spectra[1].xSource[1], 0.601);
    bool hasBlockId = false;
    for (const auto& [label, value] : f.spectra[1].header)
      hasBlockId = hasBlockId || (label == "BLOCK_ID" && value == "2");
    EXPECT_TRUE(hasBlockId);
  }
}

TEST(ForeignJcamp, XAxesBecomeRisingNanometres) {
  // 4000..1000 cm-1 in four points: 2500, 3333.3, 5000, 10000 nm, the values turned round.
  const auto ir =
      Parse(Jcamp("##XUNITS=1/CM\n##YUNITS=ABSORBANCE\n##FIRSTX=4000\n##LASTX=1000\n"
                  "##NPOINTS=4\n",
                  "##XYDATA=(X++(Y..Y))\n4000 1 2 3 4\n"));
  ASSERT_TRUE(ir.ok()) << ir.error;
  ExpectPoints(ir.spectra[0], {2500, 10000.0 / 3, 5000, 10000}, {1, 2, 3, 4});
  EXPECT_EQ(ir.spectra[0].xUnit, ForeignXUnit::Wavenumber);
  EXPECT_EQ(ir.spectra[0].xSource.front(), 4000);

  // Raman shift 1000 cm-1 at 785 nm: 1e7 / (1e7/785 - 1000) = 851.87195 nm.
  const std::string raman =
      "##TITLE=r\n##DATA TYPE=RAMAN SPECTRUM\n##XUNITS=1/CM\n"
      "##YUNITS=COUNTS\n##PEAK TABLE=(XY..XY)\n1000,5 0,6\n##END=\n";
  // A shift has no wavelength until the laser line is known, so without it the file is refused and
  // the message names the option that supplies it.
  const auto refused = Parse(raman);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("--excitation"), std::string::npos) << refused.error;
  const auto r = Parse(raman, "r.jdx", {785.0});
  ASSERT_TRUE(r.ok()) << r.error;
  // The file lists shift 1000 before shift 0, which lies at the laser line itself, 785 nm. Sorting
  // by wavelength must move the Y values along, so 5, 6 comes back as 6, 5.
  ExpectPoints(r.spectra[0], {785, 851.8719479}, {6, 5});
  EXPECT_EQ(r.spectra[0].xUnit, ForeignXUnit::RamanShift);

  // Other axes are refused with their name.
  for (const char* unit : {"HZ", "PPM", "M/Z", "SECONDS", "ARBITRARY UNITS"}) {
    const auto f =
        Parse(Jcamp(std::string("##XUNITS=") + unit + "\n", "##XYPOINTS=(XY..XY)\n1,2 3,4\n"));
    EXPECT_FALSE(f.ok());
    EXPECT_NE(f.error.find(std::string("\"") + unit + "\""), std::string::npos) << f.error;
  }
}

// Corrupt and lying files are refused whole, each with its reason.
TEST(ForeignJcamp, CorruptFilesAreRefusedWithTheirReason) {
  const std::string six =
      "##XUNITS=NANOMETERS\n##YUNITS=COUNTS\n##FIRSTX=400\n##LASTX=405\n"
      "##NPOINTS=6\n";
  struct Case {
    const char* name;
    std::string text, reason;
  };
  // In the Y check case the first line ends at 100 + 100 + 100 + 0 - 50 = 250, so the 251 of B51
  // contradicts it. In the X check case the first line holds points at 400, 401 and 402, so the
  // next must restart at 402, not 404. Z999999999 asks for 8999999999 repeats and must be refused
  // against NPOINTS instead of being expanded.
  const std::vector<Case> cases = {
      {"Y check differs", Jcamp(six, "##XYDATA=(X++(Y..Y))\n400A00J00J00%n0\n404B51J0\n405B61\n"),
       "line 11: Y check value 251 differs"},
      // One point lost on the first line and one gained on the second: the count is right,
      // the second line's X is not.
      {"X check", Jcamp(six, "##XYDATA=(X++(Y..Y))\n400A00J00J00\n404C00%n0J0\n405B60\n"),
       "line 11: X value 404 where point 3 lies at 402"},
      {"fewer points than NPOINTS", Jcamp(six, "##XYDATA=(X++(Y..Y))\n400 1 2 3 4 5\n"),
       "holds 5 points, ##NPOINTS= says 6"},
      {"more points than NPOINTS", Jcamp(six, "##XYDATA=(X++(Y..Y))\n400 1 2 3 4 5 6 7\n"),
       "more points than ##NPOINTS= 6 declares"},
      {"DUP beyond NPOINTS", Jcamp(six, "##XYDATA=(X++(Y..Y))\n400A Z999999999\n"),
       "exceeds the points declared"},
      {"huge NPOINTS",
       Jcamp("##XUNITS=NM\n##FIRSTX=1\n##LASTX=2\n##NPOINTS=1000000000000\n",
             "##XYDATA=(X++(Y..Y))\n1 1 2\n"),
       "is more than the file can hold"},
      {"no END", "##TITLE=t\n##XUNITS=NM\n##XYPOINTS=(XY..XY)\n1,2 3,4\n", "no ##END="},
      {"bad character", Jcamp(six, "##XYDATA=(X++(Y..Y))\n400 1 2 3 4 5 6!\n"),
       "'!' is not a data character"},
      {"pair without Y", Jcamp("##XUNITS=NM\n", "##XYPOINTS=(XY..XY)\n1,2 3\n"),
       "an X value without its Y value"},
      {"no data", Jcamp("##XUNITS=NM\n", ""), "no ##XYDATA="},
      {"factor not a number", Jcamp("##XUNITS=NM\n##YFACTOR=abc\n", "##XYPOINTS=(XY..XY)\n1,2\n"),
       "##YFACTOR=abc is not a usable number"},
      {"NTUPLES", Jcamp("##NTUPLES=NMR SPECTRUM\n", ""), "are not read"},
      {"not JCAMP at all", "hello\n", "does not start with a ##TITLE="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = Parse(c.text);
    EXPECT_FALSE(f.ok());
    // A refused file hands over no spectra at all, not even the points read before the fault was
    // met.
    EXPECT_TRUE(f.spectra.empty());
    EXPECT_NE(f.error.find(c.reason), std::string::npos) << f.error;
    // The reason must fit on one line, whatever text of the file it quotes.
    EXPECT_EQ(f.error.find('\n'), std::string::npos);
  }
}

// ---- SPC ----

// SPC bytes laid out field by field, as the format's description gives them.
struct SpcBytes {
  // Starts as a zeroed header of 512 bytes, so a field that a test does not set reads as 0.
  std::string b = std::string(512, '\0');
  void U8(std::size_t at, int v) {
    // Writing past the end grows the buffer with zeros. Writing at end() therefore appends, and
    // that is how the tests add data after the headers.
    if (b.size() < at + 1) b.resize(at + 1);
    b[at] = static_cast<char>(v);
  }
  // U16 and U32 put the low byte first, whatever the byte order of the machine running the test.
  void U16(std::size_t at, unsigned v) { U8(at, v & 0xFF), U8(at + 1, v >> 8); }
  void U32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(at + i, (v >> (8 * i)) & 0xFF);
  }
  void F32(std::size_t at, float v) { U32(at, std::bit_cast<std::uint32_t>(v)); }
  void F64(std::size_t at, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    // Low half first, then the high half, so the eight bytes form one little-endian double. The
    // comma runs the two writes in order.
    U32(at, static_cast<std::uint32_t>(u)), U32(at + 4, static_cast<std::uint32_t>(u >> 32));
  }
  std::size_t end() const { return b.size(); }
  // A new-format header: flags, Y exponent, points, first and last X, subfiles, X/Y codes.
  static SpcBytes New(int flags, int exponent, std::uint32_t points, double first, double last,
                      std::uint32_t subfiles, int xCode = 3, int yCode = 2) {
    SpcBytes s;
    s.U8(0, flags), s.U8(1, 0x4B), s.U8(3, exponent), s.U32(4, points), s.F64(8, first);
    // With the default codes 3 and 2 the X values are read as nanometres unchanged and the Y
    // values as absorbance.
    s.F64(16, last), s.U32(24, subfiles), s.U8(28, xCode), s.U8(29, yCode);
    return s;
  }
  void Subheader(int exponent, std::uint32_t points = 0) {
    // The start is taken before anything is written, since the writes below move end().
    const std::size_t at = end();
    // Touching the last byte first makes the block its full 32 bytes. Without it the buffer would
    // end after the point count at offset 16..19, and the next append would put data inside the
    // subheader.
    U8(at + 31, 0);
    U8(at + 1, exponent);
    U32(at + 16, points);
  }
};

TEST(ForeignSpc, EveryLayoutAndValueFormGivesTheHandWorkedValues) {
  struct Case {
    const char* name;
    SpcBytes bytes;
    // One inner vector per expected subfile, so the outer size is also the number of spectra the
    // file must give.
    std::vector<std::vector<double>> x, y;
  };
  std::vector<Case> cases;
  {  // Even X 400..403, float Y.
    // No X values are stored: they follow from the first, last and count as 400 + k * (403 - 400)
    // / 3. The exponent 0x80 marks the Y values as floats.
    auto s = SpcBytes::New(0, 0x80, 4, 400, 403, 1);
    s.Subheader(0x80);
    for (float v : {1.5f, 2.5f, -1.0f, 0.0f}) s.F32(s.end(), v);
    cases.push_back({"even X, float Y", s, {{400, 401, 402, 403}}, {{1.5, 2.5, -1, 0}}});
  }
  {  // 32-bit integers with exponent 30: y = n * 2^(30-32) = n / 4.
    auto s = SpcBytes::New(0, 30, 3, 500, 510, 1);
    s.Subheader(0);  // the subfile defers to the file's exponent
    // The cast keeps the bit pattern of a negative number: -200 is stored as 0xFFFFFF38 and must
    // come back signed, as -50.
    for (std::int32_t v : {100, -200, 4}) s.U32(s.end(), static_cast<std::uint32_t>(v));
    cases.push_back({"32-bit integers", s, {{500, 505, 510}}, {{25, -50, 1}}});
  }
  {  // 16-bit integers (TSPREC) with the subfile's exponent 15: y = n / 2.
    // The file's own exponent is 0, so the expected values come out only if the subfile's 15 is
    // used: 2^(15-16) is 1/2, and 3 becomes 1.5.
    auto s = SpcBytes::New(1, 0, 3, 500, 502, 1);
    s.Subheader(15);
    for (int v : {10, -6, 3}) s.U16(s.end(), static_cast<std::uint16_t>(v));
    cases.push_back({"16-bit integers", s, {{500, 501, 502}}, {{5, -3, 1.5}}});
  }
  {  // Uneven X as an array (TXVALS).
    // First and last X are 0 here, so the wavelengths can come only from the array, which stands
    // between the header and the first subheader.
    auto s = SpcBytes::New(0x80, 0x80, 3, 0, 0, 1);
    for (float v : {400.0f, 410.5f, 430.0f}) s.F32(s.end(), v);
    s.Subheader(0x80);
    for (float v : {1.0f, 2.0f, 3.0f}) s.F32(s.end(), v);
    cases.push_back({"uneven X", s, {{400, 410.5, 430}}, {{1, 2, 3}}});
  }
  {  // Three subfiles on one even axis (TMULTI).
    auto s = SpcBytes::New(4, 0x80, 2, 600, 601, 3);
    for (int k = 0; k < 3; ++k) {
      s.Subheader(0x80);
      // The comma finishes the first write before end() is taken again, so the second value lands
      // behind the first.
      s.F32(s.end(), 10.0f * k), s.F32(s.end(), 10.0f * k + 1);
    }
    cases.push_back(
        {"multi", s, {{600, 601}, {600, 601}, {600, 601}}, {{0, 1}, {10, 11}, {20, 21}}});
  }
  {  // Each subfile with its own X (TXYXYS), of 2 and 3 points.
    // The header gives 0 points because the count stands in each subheader. Behind it come that
    // subfile's X values and then its Y values: 700 710, then 1 2.
    auto s = SpcBytes::New(4 | 64 | 128, 0x80, 0, 0, 0, 2);
    s.Subheader(0x80, 2);
    for (float v : {700.0f, 710.0f, 1.0f, 2.0f}) s.F32(s.end(), v);
    s.Subheader(0x80, 3);
    for (float v : {400.0f, 401.0f, 402.0f, 5.0f, 6.0f, 7.0f}) s.F32(s.end(), v);
    cases.push_back({"TXYXYS", s, {{700, 710}, {400, 401, 402}}, {{1, 2}, {5, 6, 7}}});
  }
  {  // Old format: float point count, float X range, integers stored high word first.
    SpcBytes s;
    // Replaces the 512 zero bytes with the shorter header of the old layout. The exponent 32 makes
    // the scale 2^(32-32) = 1, so the stored integers are the expected values.
    s.b.assign(224, '\0');
    s.U8(1, 0x4D), s.U16(2, 32), s.F32(4, 3.0f), s.F32(8, 500.0f), s.F32(12, 502.0f);
    s.U8(16, 3), s.U8(17, 4);
    s.Subheader(0);
    // 65538 = words 0x0001 0x0002; -2 = words 0xFFFF 0xFFFE; 7.
    for (int v : {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00, 0x07, 0x00})
      s.U8(s.end(), v);
    cases.push_back({"old format", s, {{500, 501, 502}}, {{65538, -2, 7}}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = Parse(c.bytes.b, "a.spc");
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.format, ForeignFormat::Spc);
    ASSERT_EQ(f.spectra.size(), c.x.size());
    for (std::size_t k = 0; k < c.x.size(); ++k) ExpectPoints(f.spectra[k], c.x[k], c.y[k]);
  }
}

TEST(ForeignSpc, UnitCodesNameTheAxis) {
  const auto make = [](int xCode, int yCode) {
    // The axis falls from 2000 to 1000, so the same bytes can test the conversion and the order
    // for different unit codes.
    auto s = SpcBytes::New(0, 0x80, 2, 2000, 1000, 1, xCode, yCode);
    s.Subheader(0x80);
    s.F32(s.end(), 1.0f), s.F32(s.end(), 2.0f);
    return s.b;
  };
  const auto ir = Parse(make(1, 128), "a.spc");
  ASSERT_TRUE(ir.ok()) << ir.error;
  ExpectPoints(ir.spectra[0], {5000, 10000}, {1, 2});
  EXPECT_EQ(ir.spectra[0].yQuantity, "transmission");
  const auto um = Parse(make(2, 2), "a.spc");
  ASSERT_TRUE(um.ok());
  // 1000 micrometres are 1e6 nm. That is the file's last point, but it comes first because the
  // result must rise.
  EXPECT_EQ(um.spectra[0].xNm.front(), 1e6);
  EXPECT_EQ(um.spectra[0].yQuantity, "absorbance");
  EXPECT_FALSE(Parse(make(13, 4), "a.spc").ok());  // Raman shift without the laser
  for (const auto& [code, name] : std::vector<std::pair<int, std::string>>{
           {6, "hertz (Hz)"}, {10, "parts per million (ppm)"}, {0, "arbitrary"}}) {
    const auto f = Parse(make(code, 4), "a.spc");
    EXPECT_FALSE(f.ok());
    EXPECT_NE(f.error.find("\"" + name + "\""), std::string::npos) << f.error;
  }
}

TEST(ForeignSpc, LyingHeadersAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    std::string bytes, reason;
  };
  std::vector<Case> cases;
  {
    // The count calls for about 17 GB of floats, while the file ends after 544 bytes, right behind
    // its subheader.
    auto s = SpcBytes::New(0, 0x80, 0xFFFFFFF0u, 0, 1, 1);
    s.Subheader(0x80);
    cases.push_back({"points beyond the file", s.b, "truncated SPC file"});
  }
  {
    // The data are complete for one subfile of two points, but the header claims 2147483647 of
    // them.
    auto s = SpcBytes::New(4, 0x80, 2, 0, 1, 0x7FFFFFFF);
    s.Subheader(0x80);
    s.F32(s.end(), 1), s.F32(s.end(), 2);
    cases.push_back({"subfiles beyond the file", s.b, "2147483647 subfiles of 2 points"});
  }
  {
    // The header's count is 0 in this layout, so the false number is in the subheader, which has
    // no data behind it.
    auto s = SpcBytes::New(4 | 64 | 128, 0x80, 0, 0, 0, 1);
    s.Subheader(0x80, 100000000);
    cases.push_back({"subfile points beyond the file", s.b, "declares 100000000 points"});
  }
  // The explicit length 4 is needed because a plain C string would end at the leading zero byte.
  // The version byte is valid and the total is 304 bytes, so the missing length is what must be
  // reported.
  cases.push_back({"header cut short", std::string("\0\x4B\0\0", 4) + std::string(300, '\0'),
                   "the header takes 512"});
  cases.push_back({"unknown version", std::string(512, '\x01'), "version byte 0x01"});
  // At 602 bytes this is longer than the 512-byte header, so the byte order and not the size has
  // to be the reason.
  cases.push_back({"big-endian", std::string("\0\x4C", 2) + std::string(600, '\0'), "big-endian"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = Parse(c.bytes, "a.spc");
    EXPECT_FALSE(f.ok());
    EXPECT_NE(f.error.find(c.reason), std::string::npos) << f.error;
  }
}

// ---- Text tables ----

TEST(ForeignTable, SeparatorsHeadingsAndComments) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> titles;
    std::vector<std::vector<double>> y;
  };
  // The title t is the file name without its extension. A column heading is added to it where the
  // table holds more than one spectrum, as in t Sample A. Comment lines, trailing remarks and
  // blank lines must not count as rows, and a column of text is dropped without shifting the
  // numbers beside it.
  const std::vector<Case> cases = {
      {"the program's own CSV", "wavelength_nm,counts\n400,1\n401.5,2\n", {"t"}, {{1, 2}}},
      {"two spectra with a heading",
       "Wavelength (nm),Sample A,Sample B\n400,1,10\n401.5,2,20\n",
       {"t Sample A", "t Sample B"},
       {{1, 2}, {10, 20}}},
      {"tabs", "# exported\nnm\tA\n400\t1\n401.5\t2 # last\n", {"t"}, {{1, 2}}},
      {"blanks without heading", "  400   1\n\n401.5 2\n", {"t"}, {{1, 2}}},
      {"semicolons, CR LF", "x;y\r\n400;1\r\n401.5;2\r\n", {"t"}, {{1, 2}}},
      {"a text column is no spectrum", "nm,label,value\n400,a,1\n401.5,b,2\n", {"t"}, {{1, 2}}},
      {"two heading rows", "Wavelength,Signal\nnm,counts\n400,1\n401.5,2\n", {"t"}, {{1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = Parse(c.text, "t.csv");
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.format, ForeignFormat::TextTable);
    ASSERT_EQ(f.spectra.size(), c.y.size());
    for (std::size_t k = 0; k < c.y.size(); ++k) {
      EXPECT_EQ(f.spectra[k].title, c.titles[k]);
      ExpectPoints(f.spectra[k], {400, 401.5}, c.y[k]);
    }
  }
  const auto cm = Parse("Wavenumber (cm-1),A\n1000,1\n2000,2\n", "t.csv");
  ASSERT_TRUE(cm.ok());
  // 1000 cm-1 is 10000 nm and 2000 cm-1 is 5000 nm, so the rows change places and their values go
  // with them.
  ExpectPoints(cm.spectra[0], {5000, 10000}, {2, 1});
}

TEST(ForeignTable, UnreadableTablesAreRefused) {
  // With semicolons between the columns, 1,5 is a single field and must be refused, not taken as
  // 1.5 or as two numbers. Rows count from 1 with the heading included, and a table needs at least
  // two points.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"time_ms,counts\n0,1\n10,2\n", "X unit \"time_ms\" is not a wavelength"},
      {"pixel,counts\n0,1\n1,2\n", "\"pixel\""},
      {"x;y\n400;1,5\n401;2\n", "\"1,5\" in column 2 is not a number (only the decimal point"},
      {"400,1\n401,2,3\n", "line 2: 3 columns where the table has 2"},
      {"400,1\n401,x\n", "line 2: \"x\" in column 2 is not a number"},
      {"400\n401\n", "one column only"},
      {"a,b\n", "no rows of numbers"},
      {"400,1\n", "only 1 point"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    const auto f = Parse(text, "t.csv");
    EXPECT_FALSE(f.ok());
    EXPECT_NE(f.error.find(reason), std::string::npos) << f.error;
  }
  // The explicit length keeps the zero byte and the b after it in the string; that zero is what
  // tells binary data from text.
  EXPECT_NE(Parse(std::string("a\0b", 3), "t.txt").error.find("binary"), std::string::npos);
}

// What the program's own writers write reads back point for point: the writers print each float
// in its shortest exact form, so the value read, made a float again, is the float written.
TEST(ForeignRead, TheProgramsOwnWritersReadBackExactly) {
  SpectrumData d;
  d.kind = SpectrumKind::Absorbance;
  for (int i = 0; i < 300; ++i) {
    // Steps of 0.25 are exact in a float, so this axis is truly even and can be given by its first
    // and last X alone, as the XYDATA form needs.
    d.x.push_back(350.0f + 0.25f * static_cast<float>(i));
    // The scale runs from 2^-20 to 2^19, so the writers have to print very small and very large
    // values of both signs.
    d.y.push_back(std::ldexp(std::sin(0.1f * static_cast<float>(i)), i % 40 - 20));
  }
  // The edges of float: both zeros, which compare equal, the smallest value above zero, and one
  // close to the largest magnitude.
  d.y[3] = 0.0f, d.y[4] = -0.0f, d.y[5] = 1e-45f, d.y[6] = -3.4e38f;
  SpectrumData uneven = d;
  // Adds 0 to 0.06 nm in a cycle of seven. The steps become 0.26 or, where the cycle restarts,
  // 0.19, so the axis is uneven but still rises and keeps its order on reading.
  for (std::size_t i = 0; i < uneven.x.size(); ++i)
    uneven.x[i] += 0.01f * static_cast<float>(i % 7);
  struct Case {
    const char* name;
    // A reference to d or uneven, so neither may change while the cases are in use; the
    // transmission check below works on a copy.
    const SpectrumData& data;
    std::string bytes;
    const char* file;
    ForeignFormat format;
    // False for XYDATA, where the reader computes X from the first and last value. The forms that
    // store each X must return the very same float.
    bool exactX;
  };
  const std::vector<Case> cases = {
      {"CSV", uneven, ToCsv(uneven), "r.csv", ForeignFormat::TextTable, true},
      {"JCAMP-DX XYDATA", d, ToJcamp(d, "t", JcampForm::XyData), "r.jdx", ForeignFormat::Jcamp,
       false},
      {"JCAMP-DX XYPOINTS", uneven, ToJcamp(uneven, "t", JcampForm::XyPoints), "r.jdx",
       ForeignFormat::Jcamp, true},
      {"JCAMP-DX PEAK TABLE", uneven, ToJcamp(uneven, "t", JcampForm::PeakTable), "r.dx",
       ForeignFormat::Jcamp, true},
      {"SPC", uneven, ToSpc(uneven), "r.spc", ForeignFormat::Spc, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = ParseForeignSpectra(c.bytes, c.file);
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.format, c.format);
    ASSERT_EQ(f.spectra.size(), 1u);
    const auto& s = f.spectra[0];
    ASSERT_EQ(s.y.size(), c.data.y.size());
    for (std::size_t i = 0; i < s.y.size(); ++i) {
      ASSERT_EQ(static_cast<float>(s.y[i]), c.data.y[i]) << "point " << i;
      if (c.exactX)
        ASSERT_EQ(static_cast<float>(s.xNm[i]), c.data.x[i]) << "point " << i;
      else
        ASSERT_NEAR(s.xNm[i], c.data.x[i], 1e-9 * c.data.x[i]) << "point " << i;
    }
  }
  // Transmission is written as percent with a factor of 0.01: the reader applies it.
  SpectrumData t = d;
  t.kind = SpectrumKind::Transmission;
  const auto f = ParseForeignSpectra(ToJcamp(t, "t", JcampForm::XyData), "t.jdx");
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_EQ(f.spectra[0].yQuantity, "TRANSMITTANCE");
  EXPECT_NEAR(f.spectra[0].y[10], 0.01 * t.y[10], 1e-7 * std::fabs(t.y[10]));
}

// The program's own text files go through the same door, with their own reading rules.
TEST(ForeignRead, TheProgramsTextFilesByTheirNames) {
  // The leading quote marks a header line, and the title comes from the first one without the
  // mark.
  std::string text = "\" File: run\r\n\" Wave: 1 Ch:2\r\n";
  // Forty rows from 400.00 to 439.00, each with the value 15 in the program's exponent form with
  // three digits.
  for (int i = 0; i < 40; ++i) text += "  " + std::to_string(400 + i) + ".00  1.5000E+001\r\n";
  const auto f = ParseForeignSpectra(text, "run.ABS");
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_EQ(f.format, ForeignFormat::ProgramText);
  EXPECT_EQ(f.spectra[0].title, "File: run");
  EXPECT_EQ(f.spectra[0].xNm.size(), 40u);
  EXPECT_EQ(f.spectra[0].y[39], 15.0);
  EXPECT_EQ(f.spectra[0].yQuantity, "absorbance");
  // The bytes are the same as before, so it is the .TS name alone that gets them refused as a time
  // series.
  const auto ts = ParseForeignSpectra(text, "run.TS");
  EXPECT_FALSE(ts.ok());
  EXPECT_NE(ts.error.find("time series"), std::string::npos) << ts.error;
}

TEST(ForeignRead, ErrorsNameTheFile) {
  const auto missing = ReadForeignSpectra("/nonexistent/x.jdx");
  EXPECT_FALSE(missing.ok());
  // rfind with position 0 can match only at the start, so the message must begin with the path and
  // not just contain it.
  EXPECT_EQ(missing.error.rfind("/nonexistent/x.jdx: ", 0), 0u) << missing.error;
}

}  // namespace
}  // namespace veridan::files
