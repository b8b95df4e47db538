// LIBS identification: element database rules, matching, report filters, pages, and naming
// the elements of a simulated Fe+Cu+Al plasma.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "common/atomic_file.h"
#include "core/applications/libs/identify.h"
#include "core/applications/libs/libs_app.h"
#include "sim/scene.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::applications::libs {
namespace {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;

// Checks LIBS identification from the bottom up: database text is parsed into an element table,
// peak wavelengths are matched against its lines, filters thin the match list, and the rest
// becomes report pages. A simulated plasma then runs the whole chain through Identify. The last
// tests work on the app itself, with projects, masks, the tolerance report and the log in a
// temporary directory. A match refers to its element by table index, and the filters rely on
// per-element counts that must agree with the match list, so hand-made lists set both.
std::string Lines(int n, const std::string& body = "100.0 200.0 300.0 Xx-Test") {
  std::string s;
  for (int k = 0; k < n; ++k) s += body + "\r\n";
  return s;
}

TEST(ElementDatabase, LineCountLimitsAndFormats) {
  // A table needs at least 83 lines; one fewer gives an error and no table. Too many lines are no
  // error: 150 are cut to 103.
  EXPECT_FALSE(ParseElementDatabase(Lines(82)).Table);
  EXPECT_EQ(ParseElementDatabase(Lines(82)).Error, "Spectral ID database problem");
  EXPECT_EQ(ParseElementDatabase(Lines(83)).Table->size(), 83u);
  EXPECT_EQ(ParseElementDatabase(Lines(150)).Table->size(), 103u);

  // Two numbers before the name: the name starts where the third number would be.
  const auto two = ParseElementDatabase(Lines(83, "324.754 327.396 Cu-Copper"));
  ASSERT_TRUE(two.Table);
  // The name keeps the blank in front of it, which Symbol() skips to return the three characters
  // "Cu-". The third wavelength, which was not given, reads as 0.
  EXPECT_EQ((*two.Table)[0].Name, " Cu-Copper");
  EXPECT_EQ((*two.Table)[0].Lines[2], 0.0f);
  EXPECT_EQ((*two.Table)[0].Symbol(), "Cu-");

  // A value beyond single precision is no wavelength: it starts the name.
  const auto huge = ParseElementDatabase(Lines(83, "410.38 1e39 416.3 Ho-Holmium"));
  // Reading numbers stops at the first one that fails, so the valid 416.3 behind it also becomes
  // part of the name.
  EXPECT_EQ((*huge.Table)[0].Name, " 1e39 416.3 Ho-Holmium");
  EXPECT_EQ((*huge.Table)[0].Lines[1], 0.0f);

  const auto one = ParseElementDatabase(Lines(83, "248.327  371.994  373.486 Fe-Iron"));
  const auto& fe = (*one.Table)[0];
  EXPECT_FLOAT_EQ(fe.Lines[0], 248.327f);
  EXPECT_EQ(fe.Name, " Fe-Iron");
  EXPECT_EQ(fe.ElementName(), "Iron");
  // Written as "%3.3f", "  %3.3f", "  %3.3f", name; read back unchanged.
  const std::string text = FormatElementDatabase(*one.Table);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "248.327  371.994  373.486 Fe-Iron\r\n");
  EXPECT_EQ(ParseElementDatabase(text).Table->at(5).Name, fe.Name);
  EXPECT_EQ(FormatElementDatabase(*ParseElementDatabase(text).Table), text);
}

// Files with enough lines that name no element: a spectrum file, blank lines, names without
// lines. One element line among them makes it a database.
TEST(ElementDatabase, AFileWithoutElementLinesIsRefused) {
  std::string spectrum = "\" File: garbage.SSM\r\n\" Wave: 500nm\r\n";
  for (int i = 0; i < 2051; ++i) spectrum += "  648.18  1.1868E+004\r\n";
  for (const std::string& text : {spectrum, Lines(90, ""), Lines(90, "0 0 0 Xx-Nothing"),
                                  Lines(90, "garbage without numbers")}) {
    const auto r = ParseElementDatabase(text);
    EXPECT_FALSE(r.Table) << text.substr(0, 40);
    EXPECT_EQ(r.Error, "Spectral ID database problem");
  }
  EXPECT_TRUE(ParseElementDatabase(Lines(89, "") + "324.754 Cu-Copper\r\n").Table);
}

TEST(ElementDatabase, ShippedFileReadsWithEveryElement) {
  const auto read = ReadElementDatabase(fs::path(VERIDAN_TEST_DATA_DIR) / "KVSID.dat");
  ASSERT_TRUE(read.Table) << read.Error;
  EXPECT_GE(read.Table->size(), 83u);
  EXPECT_LE(read.Table->size(), 103u);
  for (const auto& e : *read.Table) {
    // The dash separates the symbol from the full name, as in "Fe-Iron", and ElementName() returns
    // the part after it.
    EXPECT_NE(e.Name.find('-'), std::string::npos) << e.Name;
    // Zero marks an unused line slot, so it is allowed beside the 200 to 1000 nm range.
    for (float l : e.Lines) EXPECT_TRUE(l == 0 || (l >= 200 && l <= 1000)) << e.Name;
  }
}

// Builds a table directly, which avoids the parser's minimum of 83 lines and lets a test work with
// two to four elements. Names are given with the leading blank that the parser would leave.
ElementTable Table(std::initializer_list<std::pair<const char*, std::array<float, 3>>> rows) {
  ElementTable t;
  for (const auto& [name, lines] : rows) t.push_back({name, lines});
  return t;
}

TEST(LibsMatching, ToleranceIsOpenAndFirstLineWins) {
  // A-a has an empty middle slot, so its two usable lines are numbers 1 and 3, only 0.125 nm
  // apart.
  const auto t = Table({{" A-a", {300.0f, 0, 300.125f}}, {" B-b", {400.0f, 0, 0}}});
  struct Case {
    double nm;
    double tol;
    int matches;
    int line;
  };
  // Tolerances in binary fractions so that line +- tol is exact: both ends are open.
  for (const Case& c :
       {Case{300.0625, 0.0625, 0, 0}, Case{299.9375, 0.0625, 0, 0}, Case{300.06, 0.0625, 1, 1},
        Case{300.1, 0.0625, 1, 3}, Case{300.07, 0.0625, 1, 3}, Case{300.07, 0.125, 1, 1},
        Case{400.0, 0.0625, 1, 1}}) {
    MatchList list;
    // Counts is indexed by element, so the list has to be reset to the table size before any peak
    // is matched.
    list.Reset(t.size());
    MatchPeak(t, c.nm, c.tol, 5.0, list);
    ASSERT_EQ(static_cast<int>(list.Matches.size()), c.matches) << c.nm;
    if (c.matches) {
      EXPECT_EQ(list.Matches[0].Line, c.line) << c.nm;
    }
  }
  // Two consecutive peaks naming the same element: one match while adjacent in the list.
  MatchList list;
  list.Reset(t.size());
  MatchPeak(t, 300.0, 0.07, 1, list);
  MatchPeak(t, 300.05, 0.07, 1, list);
  EXPECT_EQ(list.Matches.size(), 1u);
  MatchPeak(t, 400.0, 0.07, 1, list);
  // B-b now stands between the two, so A-a is entered again. Its count is 2, not 3, because the
  // merged peak was not counted.
  MatchPeak(t, 300.0, 0.07, 1, list);
  EXPECT_EQ(list.Matches.size(), 3u);
  EXPECT_EQ(list.Counts[0], 2);
}

TEST(LibsMatching, FiltersOnCraftedMatchLists) {
  const auto t = Table({{" A-a", {500.00f, 600.0f, 0}},
                        {" B-b", {500.04f, 0, 0}},
                        {" C-c", {500.02f, 700.0f, 0}},
                        {" D-d", {800.0f, 0, 0}}});
  auto make = [&] {
    MatchList l;
    l.Reset(t.size());
    // Peak 500.03: A (0.03 away), B (0.01), C (0.01 away but C also seen at 700).
    l.Matches = {{500.03, 0, 1, 10}, {500.03, 1, 1, 10}, {600.0, 0, 2, 30},
                 {700.0, 2, 2, 5},   {500.03, 2, 1, 10}, {800.0, 3, 1, 50}};
    // Must agree with the entries above: A and C appear twice, B and D once. The filters decide by
    // these counts.
    l.Counts = {2, 1, 2, 1};
    return l;
  };
  // Closest: at 500.03 A is farther than B, but A has two matches so it stays; B (nearer
  // than C? equal distance) stays; nothing with a single match that is farther.
  {
    auto l = make();
    ClosestFilter(t, l);
    std::vector<int> elements;
    for (const auto& m : l.Matches) elements.push_back(m.Element);
    // This is the order in which make() lists them, so the filter dropped nothing.
    EXPECT_EQ(elements, (std::vector<int>{0, 1, 0, 2, 2, 3}));
  }
  {
    // A lone farther first match is dropped; a lone farther second is dropped.
    MatchList l;
    l.Reset(t.size());
    l.Matches = {{500.035, 1, 1, 1}, {500.035, 3, 1, 1}};
    l.Counts = {0, 1, 0, 1};
    auto t2 = t;
    // In single precision the two lines are stored as about 500.029999 and 500.040009. From
    // 500.035 that makes D 0.005001 away and B 0.005009, so D is nearer only by this rounding.
    t2[3].Lines[0] = 500.03f;  // D nearer than B
    ClosestFilter(t2, l);
    ASSERT_EQ(l.Matches.size(), 1u);
    EXPECT_EQ(l.Matches[0].Element, 3);
    MatchList r;
    r.Reset(t.size());
    // The same pair in reverse order, so that the farther match is once the first and once the
    // second of the two.
    r.Matches = {{500.035, 3, 1, 1}, {500.035, 1, 1, 1}};
    r.Counts = {0, 1, 0, 1};
    ClosestFilter(t2, r);
    ASSERT_EQ(r.Matches.size(), 1u);
    EXPECT_EQ(r.Matches[0].Element, 3);
  }
  {
    auto l = make();
    PluralFilter(l);
    std::vector<int> elements;
    for (const auto& m : l.Matches) elements.push_back(m.Element);
    // B and D have a single match each and go; both entries of A and of C stay in their original
    // order.
    EXPECT_EQ(elements, (std::vector<int>{0, 0, 2, 2}));
    EXPECT_EQ(ReportedCount(l), 2);
  }
  {
    auto l = make();
    const auto sorted = SortedByHeight(l);
    std::vector<int> elements;
    for (const auto& m : sorted) elements.push_back(m.Element);
    // Highest first: 50, 30, then the three of height 10, then 5. Equal heights keep their list
    // order, which puts A before B before C.
    EXPECT_EQ(elements, (std::vector<int>{3, 0, 0, 1, 2, 2}));
    EXPECT_EQ(ResultText(t, {sorted[0]}), " D-d @800.00\r");
    EXPECT_EQ(ReportedCount(l), 4);  // 6 matches, A and C twice each
  }
}

TEST(LibsMatching, PagesOfThirtyFourLines) {
  std::string text;
  for (int k = 0; k < 35; ++k) text += "line" + std::to_string(k) + "\r";
  const auto pages = ResultPages(text, 35);
  ASSERT_EQ(pages.size(), 2u);
  // Searching backwards from position 0 can only succeed at the very start, so this is a prefix
  // test.
  EXPECT_EQ(pages[0].rfind("Identified 35 total elements:\r\rline0\r", 0), 0u);
  EXPECT_NE(pages[0].find("line33\rPage 1..."), std::string::npos);
  EXPECT_EQ(pages[1], "Identified 35 total elements:\r\rline34\r");
  // Exactly 34 lines fill one page and must not produce an empty second one.
  EXPECT_EQ(ResultPages(text.substr(0, text.find("line34")), 34).size(), 1u);
}

TEST(LibsIdentify, SimulatedPlasmaOfIronCopperAluminium) {
  const auto read = ReadElementDatabase(fs::path(VERIDAN_TEST_DATA_DIR) / "KVSID.dat");
  ASSERT_TRUE(read.Table);
  const auto& table = *read.Table;
  // Eight channels of 2051 pixels, 0.05 nm apart, from 200 nm: a high-resolution LIBS set.
  std::vector<std::vector<float>> values(8), lambdas(8);
  std::vector<ChannelData> channels;
  for (int c = 0; c < 8; ++c) {
    std::vector<double> nm(kSpectrumLength), out(kSpectrumLength);
    // A channel spans 2050 steps of 0.05 nm, or 102.5 nm, so each one starts on the wavelength
    // where the previous one ends: channel 0 ends at 302.5 and channel 1 starts there. The set
    // reaches 1020 nm.
    for (int p = 0; p < kSpectrumLength; ++p) nm[p] = 200.0 + 102.5 * c + 0.05 * p;
    sim::PlasmaEmission({"Fe", "Cu", "Al"}, nm.data(), kSpectrumLength, 0.03, sim::kPlasmaContinuum,
                        out.data());
    values[c].assign(out.begin(), out.end());
    for (auto& v : values[c]) v *= 30000.0f;
    lambdas[c].assign(nm.begin(), nm.end());
  }
  for (int c = 0; c < 8; ++c) channels.push_back({values[c], lambdas[c]});

  ReportOptions opt;
  // Sampling alone can put a peak up to half a pixel, 0.025 nm, from its true line, so the
  // tolerance must be wider than that.
  opt.Tolerance = 0.07;
  opt.Plural = true;
  opt.Closest = true;
  const auto id = Identify(table, channels, 0, 1000.0, 0.10, opt);
  std::set<std::string> named;
  for (const auto& m : id.List.Matches) {
    named.insert(table[m.Element].Symbol());
    EXPECT_GE(id.List.Counts[m.Element], 2) << table[m.Element].Name;
  }
  EXPECT_EQ(named, (std::set<std::string>{"Fe-", "Cu-", "Al-"}));
  // Counts elements, not matches: three elements with at least two matches each.
  EXPECT_EQ(id.Reported, 3);
  // Every line of the three was seen as a peak.
  for (const char* sym : {"Fe-", "Cu-", "Al-"}) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const Element& e) { return e.Symbol() == sym; });
    for (float l : it->Lines) {
      // Allows an offset of less than one pixel. An empty slot of 0 would find no peak, so these
      // three elements must have all their lines filled in the database.
      const bool seen = std::any_of(id.Peaks.begin(), id.Peaks.end(),
                                    [&](double p) { return std::abs(p - l) < 0.05; });
      EXPECT_TRUE(seen) << sym << " " << l;
    }
  }
}

// Gaussians of `sigma` nm and height 1000 on a background of 10 at the given wavelengths.
std::vector<float> Gaussians(const std::vector<float>& nm, const std::vector<double>& at,
                             double sigma) {
  std::vector<float> v(nm.size());
  for (std::size_t p = 0; p < nm.size(); ++p) {
    double s = 10;
    for (double c : at) s += 1000 * std::exp(-0.5 * std::pow((nm[p] - c) / sigma, 2));
    v[p] = static_cast<float>(s);
  }
  return v;
}

const Element& BySymbol(const ElementTable& table, const std::string& symbol) {
  return *std::find_if(table.begin(), table.end(),
                       [&](const Element& e) { return e.Symbol() == symbol; });
}

TEST(LibsIdentify, PureElementPlasmaIsNamed) {
  const auto read = ReadElementDatabase(fs::path(VERIDAN_TEST_DATA_DIR) / "KVSID.dat");
  ASSERT_TRUE(read.Table);
  const auto& table = *read.Table;
  // Eight channels of 0.05 nm pixels from 200 nm: every line lies within 0.025 nm of a pixel,
  // so this is about counting, not position. A plasma of one element shows its three lines.
  std::vector<std::vector<float>> lambdas(8);
  for (int c = 0; c < 8; ++c) {
    lambdas[c].resize(kSpectrumLength);
    for (int p = 0; p < kSpectrumLength; ++p) lambdas[c][p] = 200.0f + 102.5f * c + 0.05f * p;
  }
  for (const char* symbol : {"Fe-", "Cu-", "Mg-", "Si-", "Ca-"}) {
    const Element& e = BySymbol(table, symbol);
    const std::vector<double> at(e.Lines.begin(), e.Lines.end());
    std::vector<std::vector<float>> values;
    std::vector<ChannelData> channels;
    for (int c = 0; c < 8; ++c) values.push_back(Gaussians(lambdas[c], at, 0.03));
    for (int c = 0; c < 8; ++c) channels.push_back({values[c], lambdas[c]});
    ReportOptions opt;
    opt.Plural = true;
    opt.Closest = true;
    const auto id = Identify(table, channels, 0, 1000.0, 0.10, opt);
    EXPECT_EQ(id.Reported, 1) << symbol << "\n" << id.ResultText;
    std::set<int> lines;
    for (const auto& m : id.List.Matches) {
      EXPECT_EQ(table[m.Element].Name, e.Name) << symbol;
      lines.insert(m.Line);
    }
    EXPECT_EQ(lines, (std::set<int>{1, 2, 3})) << symbol << "\n" << id.ResultText;
    EXPECT_TRUE(id.Warning.empty()) << id.Warning;
  }
  // One line seen at two neighbouring peaks (a split peak) still counts once.
  const auto t = Table({{" A-a", {300.0f, 310.0f, 0}}});
  MatchList list;
  list.Reset(t.size());
  MatchPeak(t, 299.97, 0.07, 1, list);
  MatchPeak(t, 300.03, 0.07, 1, list);
  MatchPeak(t, 310.0, 0.07, 1, list);
  ASSERT_EQ(list.Matches.size(), 2u);
  EXPECT_EQ(list.Matches[1].Line, 2);
  EXPECT_EQ(list.Counts[0], 2);
}

TEST(LibsIdentify, LinesBetweenPixelsMatchAtTheCentroid) {
  const auto read = ReadElementDatabase(fs::path(VERIDAN_TEST_DATA_DIR) / "KVSID.dat");
  ASSERT_TRUE(read.Table);
  const auto& table = *read.Table;
  // 0.3 nm pixels from 200 nm: a line falls anywhere between two pixel centres, and the
  // default 0.07 nm tolerance covers less than half of that gap around each pixel.
  std::vector<float> nm(kSpectrumLength);
  for (int p = 0; p < kSpectrumLength; ++p) nm[p] = 200.0f + 0.3f * p;
  int lines = 0, offPixel = 0;
  for (const auto& e : table) {
    for (int k = 0; k < 3; ++k) {
      const double line = e.Lines[k];
      // The walk covers pixels 30..2047; a line needs its whole peak inside.
      if (!(line > nm[40] && line < nm[2040])) continue;
      ++lines;
      const double nearest = nm[static_cast<int>(std::lround((line - 200.0) / 0.3))];
      if (std::fabs(nearest - line) >= 0.07) ++offPixel;
      // One line of instrument width (sigma one pixel) at its database wavelength.
      const auto values = Gaussians(nm, {line}, 0.3);
      const ChannelData ch{values, nm};
      ReportOptions opt;
      const auto id = Identify(table, std::span(&ch, 1), 0, 1000.0, 0.10, opt);
      ASSERT_EQ(id.Peaks.size(), 1u) << e.Name << " " << line;
      EXPECT_NEAR(id.Peaks[0], line, 0.005) << e.Name << " " << line;
      // The element is named (by this line, or by another of its lines within the tolerance,
      // which comes first: Be 313.042 and 313.107).
      const bool named =
          std::any_of(id.List.Matches.begin(), id.List.Matches.end(),
                      [&](const Match& m) { return table[m.Element].Name == e.Name; });
      EXPECT_TRUE(named) << e.Name << " @" << line;
      EXPECT_FALSE(id.Warning.empty());
    }
  }
  // The case this guards: about half the lines lie farther than the tolerance from any pixel.
  EXPECT_GT(lines, 100);
  EXPECT_GT(offPixel, lines / 3);
}

TEST(LibsIdentify, ToleranceWarningBelowHalfThePixelSpacing) {
  struct Case {
    double tolerance, spacing;
    bool warned;
  };
  for (const Case& c : {Case{0.07, 0.3, true}, Case{0.07, 0.15, true}, Case{0.07, 0.14, false},
                        Case{0.2, 0.3, false}, Case{0.07, 0.0, false}}) {
    EXPECT_EQ(!ToleranceWarning(c.tolerance, c.spacing).empty(), c.warned)
        << c.tolerance << " " << c.spacing;
  }
  EXPECT_EQ(ToleranceWarning(0.07, 0.3),
            "Tolerance 0.070 nm is below half the pixel spacing (0.300 nm): lines are matched "
            "at the peaks' centroids, whose error can exceed it.");
  const std::vector<float> nm{500.0f, 500.5f, 501.0f};
  EXPECT_DOUBLE_EQ(PixelSpacing(nm), 0.5);
}

// Gives each test its own directory, named after the process and the test so that parallel runs do
// not collide. The members before ctx must stay before it: members are built in declaration order,
// and ctx is built from them.
struct LibsFixture : ::testing::Test {
  fs::path dir =
      fs::temp_directory_path() / ("veridan-libs-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  state::InstrumentState st;
  testing::ScriptedDialogs dialogs;
  testing::VirtualClock clock;
  state::Context ctx{st, dialogs, clock, dir};
  void SetUp() override {
    // Clears what an interrupted earlier run with the same process number may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(LibsFixture, ProjectRoundTripMasksAndSettings) {
  LibsApp app;
  // Ninety lines, because the companion database is read back below and a table under 83 lines
  // would be refused.
  app.Table = *ParseElementDatabase(Lines(90)).Table;
  (*app.Table)[1].Name = " Fe-Iron";
  app.ReportPlural = false;
  app.ReportSortHeight = true;
  app.SearchTolerance = 0.05;
  app.BasePeakLevel = 0.2;

  dialogs.ExpectMessage(MessageKind::Confirmation, "Add  Fe-Iron @200.00 to mask list ?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  AddMask(ctx, app, 1, 2);
  SetMasking(app, true);
  EXPECT_EQ((*app.Table)[1].Lines[1], 0.0f);
  // Saved while masking is on and the table in memory holds 0 for this line, the case where the
  // masked value could slip into the database.
  SaveProject(ctx, app, dir / "RUN.PRJ");
  // Masking is a report setting: the companion database keeps the line.
  const auto db = ReadElementDatabase(dir / "RUN.db");
  ASSERT_TRUE(db.Table);
  EXPECT_EQ((*db.Table)[1].Lines[1], 200.0f);

  LibsApp other;
  // The masks are handed over directly. Opening the project must then apply them to the freshly
  // read table, which holds 200 in the file and reads 0 below.
  other.Masks = app.Masks;
  ASSERT_TRUE(OpenProject(ctx, other, dir / "RUN.PRJ"));
  EXPECT_EQ(other.ProjectName, "RUN");
  EXPECT_DOUBLE_EQ(other.SearchTolerance, 0.05);
  EXPECT_DOUBLE_EQ(other.BasePeakLevel, 0.2);
  EXPECT_FALSE(other.ReportPlural);
  EXPECT_TRUE(other.ReportSortHeight);
  EXPECT_TRUE(other.ReportMask);
  EXPECT_EQ((*other.Table)[1].Lines[1], 0.0f);
  SetMasking(other, false);
  EXPECT_EQ((*other.Table)[1].Lines[1], 200.0f);

  // Deleting a mask that is not in the list leaves the list unchanged.
  dialogs.ExpectMessage(MessageKind::Confirmation, "Delete  Fe-Iron @100.00 from mask list ?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  DelMask(ctx, other, 1, 1);
  EXPECT_EQ(other.Masks.size(), 1u);

  // A project without its database opens nothing.
  common::WriteFileAtomic(dir / "LONE.PRJ", "[SpecID]\r\nSearch=0.50\r\n");
  EXPECT_FALSE(OpenProject(ctx, other, dir / "LONE.PRJ"));
  // The 0.50 in the project file was not taken over: a failed opening leaves the earlier settings
  // in place.
  EXPECT_DOUBLE_EQ(other.SearchTolerance, 0.05);

  double fraction = 0.025;
  // The base level is entered in percent, so "15" becomes the fraction 0.15 both in the variable
  // and in the settings file. The tolerance is stored as typed.
  SetupExit(ctx, other, "0.09", "15", fraction);
  EXPECT_DOUBLE_EQ(fraction, 0.15);
  const std::string ini = common::ReadWholeFile(dir / "kv.ini");
  EXPECT_NE(ini.find("search=0.09"), std::string::npos) << ini;
  EXPECT_NE(ini.find("basep=0.15"), std::string::npos) << ini;
}

TEST_F(LibsFixture, ToleranceReportAndLog) {
  LibsApp app;
  // A and B lie 0.05 nm apart and C is far away. A tolerance of 0.07 reports the pair once from
  // each side, and 0.01 finds nothing.
  app.Table =
      Table({{" A-a", {300.0f, 0, 0}}, {" B-b", {300.05f, 0, 0}}, {" C-c", {500.0f, 0, 0}}});
  dialogs.ExpectMessage(MessageKind::Information,
                        "Tolerance report...\r\r A-a @300.00\t<-> B-b @300.05\r B-b @300.05\t<-> "
                        "A-a @300.00\r",
                        platform::kOk, DialogResult::Ok);
  ToleranceClick(ctx, app, "0.07");
  dialogs.ExpectMessage(MessageKind::Information, "Tolerance report...\r\rcompleted.",
                        platform::kOk, DialogResult::Ok);
  ToleranceClick(ctx, app, "0.01");

  app.ResultText = " A-a @300.00\r A-a @300.00\r";
  // Two matches but one reported element: the log line must show the latter.
  app.Last.List.Matches.resize(2);
  app.Last.Reported = 1;
  app.ReportPlural = true;
  app.SearchTolerance = 0.07;
  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", "rock", "sample1");
  // The threshold 0.1 is logged as 10.00 percent, the entered "rock" becomes "rock1" padded to ten
  // characters, and each carriage return in the result text is written as a full line ending.
  ASSERT_TRUE(SaveLogClick(ctx, app, dir, "1/2/2026 10:00:00", "", 0.1));
  EXPECT_EQ(common::ReadWholeFile(dir / "SpecIData.log"),
            "1/2/2026 10:00:00 [rock1     ] 1 elements PL st=0.07 sthresh%=10.00\r\n"
            " A-a @300.00\r\n A-a @300.00\r\n");
}

}  // namespace
}  // namespace veridan::applications::libs
