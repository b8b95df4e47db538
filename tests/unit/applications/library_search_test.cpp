// Library search: score properties, hit levels and ranking, the set-up's gap rule, scores
// against an independent double-precision computation, and the transformed-entry cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/atomic_file.h"
#include "common/ini_file.h"
#include "core/applications/library_search/library_cache.h"
#include "core/applications/library_search/library_search_app.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::applications::library_search {
namespace {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;

// The same seed gives the same spectrum on each run, so a test can name its data by number. The
// baseline rises by 0.1 per pixel, which a gap derivative turns into a constant (1.4 for a gap of
// 14) that the mean removal then cancels; what is left to compare is the shape of the six
// Gaussians.
Spectrum Synthetic(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(100, 1950), width(5, 60), height(100, 5000);
  Spectrum s{};
  double c[6], w[6], h[6];
  for (int k = 0; k < 6; ++k) {
    c[k] = pos(rng);
    w[k] = width(rng);
    h[k] = height(rng);
  }
  for (int p = 0; p < kSpectrumLength; ++p) {
    double v = 200 + 0.1 * p;
    for (int k = 0; k < 6; ++k) v += h[k] * std::exp(-0.5 * std::pow((p - c[k]) / w[k], 2));
    s[p] = static_cast<float>(v);
  }
  return s;
}

// Squared correlation of gap derivatives over the range, all in double, written from the
// definition rather than from the program's code. The derivative exists up to 2050 - gap.
double ReferenceScore(const Spectrum& a, const Spectrum& b, int gap, int first, int last) {
  // Past 2050 - gap the derivative arrays still hold raw values, which would swamp the sums. For a
  // gap of 14 the range 16..2050 shrinks to 16..2036, and n below must be counted from this
  // clipped end.
  last = std::min(last, 2050 - gap);
  auto deriv = [&](const Spectrum& x) {
    std::vector<double> d(x.begin(), x.end());
    for (int i = 0; i + gap <= 2050; ++i) d[i] = static_cast<double>(x[i + gap]) - x[i];
    return d;
  };
  const auto da = deriv(a), db = deriv(b);
  double ma = 0, mb = 0;
  const int n = last - first + 1;
  for (int p = first; p <= last; ++p) {
    ma += da[p];
    mb += db[p];
  }
  ma /= n;
  mb /= n;
  double saa = 0, sbb = 0, sab = 0;
  for (int p = first; p <= last; ++p) {
    saa += (da[p] - ma) * (da[p] - ma);
    sbb += (db[p] - mb) * (db[p] - mb);
    sab += (da[p] - ma) * (db[p] - mb);
  }
  // A flat spectrum has no variance, so the product is 0 and the division would give NaN. As sab
  // is 0 too, the replacement divisor yields a score of 0.
  double prod = saa * sbb;
  if (prod == 0) prod = 0.001;
  // Squaring drops the sign, so a negated spectrum correlates as fully as an identical one.
  return sab * sab / prod;
}

// Writes two quoted header lines, then one wavelength and value pair per pixel.
void WriteLib(const fs::path& path, const Spectrum& s) {
  std::ofstream out(path, std::ios::binary);
  out << "\"" << path.filename().string() << "\"\r\n\"test library entry\"\r\n";
  // Nine significant digits bring a float back exactly. The stream's default of six would turn
  // 1234.56789 into 1234.57 and shift the scores computed from the file.
  out.precision(9);
  for (int p = 0; p < kSpectrumLength; ++p) out << (400.0 + 0.3 * p) << " " << s[p] << "\r\n";
}

TEST(LibrarySearchScore, SelfScaledAndFlat) {
  const ComparisonRange range;
  const Spectrum s = Synthetic(1);
  const Transformed ts = Transform(s, kDefaultGap, range);
  struct Case {
    const char* what;
    double factor;
    double offset;
  };
  // The derivative removes an offset, and a factor f appears as f squared both in sab * sab and in
  // the variance product, so it cancels. For 0.25 both shrink to 1/16 and the score stays 1.
  for (const Case& c : {Case{"identical", 1, 0}, Case{"scaled up", 3.5, 0}, Case{"negated", -2, 0},
                        Case{"scaled and offset", 0.25, 1000}}) {
    SCOPED_TRACE(c.what);
    Spectrum l = s;
    for (auto& v : l) v = static_cast<float>(v * c.factor + c.offset);
    EXPECT_NEAR(Score(ts, Transform(l, kDefaultGap, range)), 1.0, 1e-5);
  }
  Spectrum flat;
  flat.fill(1234.0f);
  EXPECT_EQ(Score(ts, Transform(flat, kDefaultGap, range)), 0.0);
  // Unrelated spectra score well below 1, as the reference says.
  const Spectrum other = Synthetic(2);
  // The literals 16 and 2050 must agree with the default ComparisonRange, since the reference
  // takes its limits as plain numbers.
  EXPECT_NEAR(Score(ts, Transform(other, kDefaultGap, range)),
              ReferenceScore(s, other, kDefaultGap, 16, 2050), 1e-5);
}

TEST(LibrarySearchHits, LevelsRetriesAndRanking) {
  struct Case {
    const char* what;
    std::vector<double> scores;
    float userLevel;
    std::vector<float> levels;
    int hits;
  };
  // From 0.5 the level drops by 0.1 until something hits or 0.2 has been tried. With 0.35 and 0.1,
  // levels 0.5 and 0.4 find nothing and 0.3 finds one. A user level of 0.7 is tried once, although
  // 0.65 would hit a step lower.
  const Case cases[] = {
      {"none anywhere", {0.1, 0.05}, 0.5f, {0.5f, 0.4f, 0.3f, 0.2f}, 0},
      {"found at 0.3", {0.35, 0.1}, 0.5f, {0.5f, 0.4f, 0.3f}, 1},
      {"found at once", {0.9, 0.6, 0.1}, 0.5f, {0.5f}, 2},
      {"user 0.7 no retry", {0.65, 0.1}, 0.7f, {0.7f}, 0},
      {"no library", {}, 0.5f, {0.5f, 0.4f, 0.3f, 0.2f}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScoredEntry> entries;
    for (std::size_t k = 0; k < c.scores.size(); ++k) {
      entries.push_back({"e" + std::to_string(k), c.scores[k]});
    }
    const auto out = SelectHits(entries, c.userLevel);
    // The floats are compared exactly, so a level that drifts in its last bit from 0.4f or 0.3f
    // fails here.
    EXPECT_EQ(out.LevelsTried, c.levels);
    EXPECT_EQ(out.HitCount, c.hits);
  }

  // Twelve hits: the table keeps the ten best; the ranking is by score, highest first, and
  // a name equal to the one just above it appears once.
  std::vector<ScoredEntry> many;
  // Scores run from 0.50 for n0 to 0.61 for n11. n0 sits exactly on the level of 0.5 used below
  // and still counts as a hit.
  for (int k = 0; k < 12; ++k) many.push_back({"n" + std::to_string(k), 0.5 + 0.01 * k});
  many.push_back({"twin", 0.99});
  many.push_back({"twin", 0.99});
  const auto out = SelectHits(many, 0.5f);
  // The count covers all hits, before the cut to ten and before equal names merge. The ten slots
  // go to the two twins and n11 down to n4; merging the twins leaves nine names.
  EXPECT_EQ(out.HitCount, 14);
  ASSERT_EQ(out.Ranked.size(), 9u);  // ten slots, the twin counted once
  EXPECT_EQ(out.Ranked[0].Name, "twin");
  EXPECT_EQ(out.Ranked[1].Name, "n11");
  EXPECT_EQ(out.Ranked.back().Name, "n4");
  EXPECT_EQ(out.ResultText.substr(0, 12), "0.990  twin\r");
}

TEST(LibrarySearchHits, GapDerivativeLimits) {
  Spectrum s{};
  for (int p = 0; p < kSpectrumLength; ++p) s[p] = static_cast<float>(p * p);
  // Gaps of 0 and 16 both act as 15, while 1 and 14 are used as given. On squares the difference
  // reveals the gap used: at pixel 100 a gap of 1 gives 201 and one of 15 gives 3225. All squares
  // stay below 2^24, so the floats are exact.
  for (auto [gap, effective] :
       {std::pair{0, 15}, std::pair{1, 1}, std::pair{16, 15}, std::pair{14, 14}}) {
    Spectrum d = s;
    GapDerivative(d, gap);
    EXPECT_EQ(d[100], static_cast<float>((100 + effective) * (100 + effective) - 100 * 100));
    EXPECT_EQ(d[2050], s[2050]);  // the last g keep their values
  }
}

// Gives each test its own folder, named by process and test, so parallel runs do not disturb each
// other. Members are initialised in declaration order: ctx uses dir, st, dialogs and clock and
// must stay after them.
struct AppFixture : ::testing::Test {
  fs::path dir =
      fs::temp_directory_path() / ("veridan-libsearch-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path data = dir / "data";
  state::InstrumentState st;
  testing::ScriptedDialogs dialogs;
  testing::VirtualClock clock;
  state::Context ctx{st, dialogs, clock, dir / "install"};
  void SetUp() override {
    // A process number can recur, so leftovers from an aborted run are cleared first.
    fs::remove_all(dir);
    fs::create_directories(data / "Raman");
    fs::create_directories(ctx.installDir);
    st.AllocateStores(true);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(AppFixture, SetupIgnoresGapOutsideTwoToFifteen) {
  common::IniFile ini(ctx.InstallFile("kv.ini"));
  // The accepted password is this code plus the weekday number handed to SetupClick: 4100 + 3 =
  // 4103. That is why 4104 is refused at the end.
  ini.WriteInteger("SpecID", "SIDcode", 4100);
  ini.Save();
  LibrarySearchApp app;
  // 1 and 16 lie just outside the allowed limits and leave the gap at 14, yet the level entered in
  // the same pass is still taken over.
  for (auto [answer, expected] : {std::pair{"1", 14}, std::pair{"16", 14}, std::pair{"7", 7}}) {
    dialogs
        .ExpectInput("", "Password:", "4103")  // Wednesday = 3
        .ExpectInput("", "Library hit - level between 0..1 (0.5 default)", "0.6", "0.5")
        .ExpectInput("", "dGap 2..15 (14=default-best)", answer)
        .ExpectMessage(MessageKind::Confirmation, "Change Graph type?",
                       platform::kYes | platform::kNo, DialogResult::No);
    // Both settings are put back before each pass. Otherwise the level of 0.6 from the previous
    // pass would be offered where the script expects 0.5.
    app.SearchGap = 14;
    app.UserLevel = 0.5f;
    SetupClick(ctx, app, 3, {});
    EXPECT_EQ(app.SearchGap, expected);
    EXPECT_FLOAT_EQ(app.UserLevel, 0.6f);
  }
  // A wrong code ends the set-up silently.
  dialogs.ExpectInput("", "Password:", "4104");
  SetupClick(ctx, app, 3, {});
}

TEST_F(AppFixture, ScoresMatchReferenceAndCacheChangesNothingButSpeed) {
  const Spectrum sample = Synthetic(100);
  std::vector<Spectrum> entries;
  for (unsigned k = 0; k < 6; ++k) entries.push_back(Synthetic(200 + k));
  entries[3] = sample;  // one perfect match
  // Half the sample plus 77 also scores about 1, so two entries tie at the top. The checks below
  // therefore look at the best score and not at its name.
  entries[4] = [&] {
    Spectrum s = sample;
    for (auto& v : s) v = v * 0.5f + 77.0f;
    return s;
  }();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Entry 2 gets a lower-case extension, so the count of six searched files also shows that both
    // spellings are accepted.
    WriteLib(data / "Raman" / ("entry" + std::to_string(k) + (k == 2 ? ".lib" : ".LIB")),
             entries[k]);
  }
  std::ofstream(data / "Raman" / "notes.txt") << "not a library entry";
  *st.WorkSpectrum = sample;

  LibrarySearchApp cached;
  const auto first = Analyze(ctx, cached, data);
  EXPECT_EQ(first.Searched, 6);
  ASSERT_GE(first.Ranked.size(), 2u);
  EXPECT_NEAR(first.Ranked[0].Score, 1.0, 1e-5);
  // The search must leave the measured spectrum as it was, though scoring needs it in transformed
  // form.
  EXPECT_EQ(*st.WorkSpectrum, sample);
  EXPECT_FLOAT_EQ(cached.WorkingLevel, 0.5f);

  const Transformed ts = Transform(sample, kDefaultGap, ComparisonRange{});
  // An index built with false supplies the scores computed from the library files, the baseline
  // for the cached results below.
  LibraryIndex plain(false);
  const auto fresh = plain.Score(data / "Raman", ts, kDefaultGap, ComparisonRange{});
  ASSERT_EQ(fresh.Scores.size(), entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // The file holds 9 significant digits: the reference reads back the same floats.
    std::string error;
    const auto readBack = ReadLibrarySpectrum(
        data / "Raman" / ("entry" + std::to_string(k) + (k == 2 ? ".lib" : ".LIB")), error);
    ASSERT_TRUE(readBack) << error;
    EXPECT_NEAR(fresh.Scores[k].Score, ReferenceScore(sample, *readBack, 14, 16, 2050), 1e-5) << k;
  }

  // Second search from the cache (a new index reads the disk copy): identical scores.
  ASSERT_TRUE(fs::exists(data / "Raman" / kCacheFileName));
  LibraryIndex fromDisk(true);
  const auto again = fromDisk.Score(data / "Raman", ts, kDefaultGap, ComparisonRange{});
  EXPECT_EQ(again.FromCache, 6);
  EXPECT_EQ(again.Transformed, 0);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Equality is exact here, without a tolerance: a cached entry has to give the very same score
    // as a freshly read one.
    EXPECT_EQ(again.Scores[k].Score, fresh.Scores[k].Score);
  }

  // A changed entry (new content, new size) is read again; the others stay cached.
  WriteLib(data / "Raman" / "entry0.LIB", sample);
  const auto changed = fromDisk.Score(data / "Raman", ts, kDefaultGap, ComparisonRange{});
  EXPECT_EQ(changed.Transformed, 1);
  EXPECT_EQ(changed.FromCache, 5);
  // Entry 0 now holds the sample itself, so a score of 1 proves that the new content was used and
  // not the cached row.
  EXPECT_NEAR(changed.Scores[0].Score, 1.0, 1e-5);

  // A removed entry disappears; a damaged cache file is not believed.
  fs::remove(data / "Raman" / "entry5.LIB");
  {
    std::string bytes = common::ReadWholeFile(data / "Raman" / kCacheFileName);
    // Changes one byte in the middle and keeps the length, so the damage cannot be noticed by
    // size.
    bytes[bytes.size() / 2] ^= 0x5A;
    std::ofstream(data / "Raman" / kCacheFileName, std::ios::binary | std::ios::trunc) << bytes;
  }
  LibraryIndex afterDamage(true);
  const auto rebuilt = afterDamage.Score(data / "Raman", ts, kDefaultGap, ComparisonRange{});
  EXPECT_EQ(rebuilt.FromCache, 0);
  EXPECT_EQ(rebuilt.Scores.size(), 5u);
  // The search that refused the damaged file has also replaced it with one that parses.
  EXPECT_TRUE(ParseCache(common::ReadWholeFile(data / "Raman" / kCacheFileName)).has_value());
}

TEST(LibraryCacheFile, RoundTripAndDamage) {
  CacheContents c;
  c.Gap = 9;
  c.Range = {20, 1000};
  CacheEntry e;
  e.Size = 1234;
  e.MTime = -5;
  e.Data.Values.assign(ComparedPixels(c.Range, c.Gap).Length(), 0.25f);
  e.Data.Sxx = 3.5;
  // Sum has to be derived from the final values, so it is set after they are filled in.
  e.Data.Sum = SumOf(e.Data.Values);
  c.Entries.emplace("a name", e);
  const std::string bytes = SerializeCache(c);
  const auto back = ParseCache(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Gap, 9);
  EXPECT_EQ(back->Entries.at("a name").Data.Values, e.Data.Values);
  // Cuts at nothing, seven bytes, half, and one byte short of the end: a partly written file must
  // be refused as a whole.
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_FALSE(ParseCache(std::string_view(bytes).substr(0, cut))) << cut;
  }
  // One flipped bit anywhere is refused: the length, a parameter, a table row, the name, the
  // padding before the matrix, the first and the last matrix value.
  const std::size_t matrix = bytes.size() - e.Data.Values.size() * sizeof(float);
  // The values end the file, so matrix - 1 is the last byte ahead of them. Each pass damages a
  // fresh copy, so exactly one bit is wrong at a time.
  for (std::size_t at : {std::size_t{9}, std::size_t{33}, std::size_t{60}, std::size_t{96},
                         matrix - 1, matrix, bytes.size() - 1}) {
    std::string bad = bytes;
    bad[at] ^= 0x10;
    EXPECT_FALSE(ParseCache(bad)) << at;
  }
  EXPECT_EQ(matrix % 64, 0u);  // the matrix starts on a cache line for the mapped scoring
}

TEST(LibraryCacheFile, MappedRowsAreTheSerialisedEntries) {
  const fs::path dir = fs::temp_directory_path() / ("veridan-mapped-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  CacheContents c;
  c.Gap = 14;
  c.Range = {16, kLastPixel};
  const std::size_t n = ComparedPixels(c.Range, c.Gap).Length();
  for (int k = 0; k < 3; ++k) {
    CacheEntry e;
    e.Size = 100u + k;
    e.MTime = 7 * k;
    e.Data.Values.resize(n);
    // Eighths of small integers are exact in a float, and the k * 1000 term keeps the rows apart:
    // value 5 of the entry with k = 2 is 2005 / 8 = 250.625.
    for (std::size_t i = 0; i < n; ++i) e.Data.Values[i] = static_cast<float>(k * 1000 + i) / 8;
    e.Data.Sxx = 1.5 * k;
    e.Data.Sum = SumOf(e.Data.Values);
    // Names are added as entryc, entryb, entrya, so rows returned in order of insertion would fail
    // the name check.
    c.Entries.emplace(std::string("entry") + static_cast<char>('c' - k), e);
  }
  common::WriteFileAtomic(dir / kCacheFileName, SerializeCache(c));
  auto map = MappedCache::Open(dir / kCacheFileName);
  ASSERT_TRUE(map);
  ASSERT_EQ(map->Count(), 3u);
  MappedCache::Hasher hasher;
  for (std::size_t k = 0; k < 3; ++k) {
    const auto row = map->RowAt(k);
    // Name order: entrya (k = 2), entryb, entryc.
    const auto& e = c.Entries.at(std::string(row.Name));
    EXPECT_EQ(row.Name, std::string("entry") + static_cast<char>('a' + k));
    EXPECT_EQ(row.Size, e.Size);
    EXPECT_EQ(row.MTime, e.MTime);
    EXPECT_EQ(row.Sxx, e.Data.Sxx);
    const auto values = map->Values(k);
    ASSERT_EQ(values.size(), n);
    EXPECT_EQ(values[5], e.Data.Values[5]);
    if (k == 0) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % 64, 0u);
    }
    // Adding the rows one after another in row order must reproduce the checksum stored for the
    // whole matrix.
    hasher.Add(values);
  }
  EXPECT_EQ(hasher.Value(), map->MatrixChecksum());
  fs::remove_all(dir);
}

TEST_F(AppFixture, MissingFolderIsCreatedAndLogAppends) {
  // The folder setting carries a leading backslash and is resolved below the data folder.
  st.SpectralIdLibraryFolder = "\\NewLib";
  const std::string made = (data / "NewLib").string();
  dialogs.ExpectMessage(MessageKind::Warning, "Empty search Library created = " + made,
                        platform::kOk, DialogResult::Ok);
  ResolveLibraryFolder(ctx, data);
  EXPECT_TRUE(fs::is_directory(data / "NewLib"));

  LibrarySearchApp app;
  // With no result text the call returns false; no sample ID prompt is scripted for it.
  EXPECT_FALSE(SaveLog(ctx, app, data, "1/2/2026 10:00:00", ""));  // nothing to log
  app.ResultText = "0.990  quartz\r";
  app.HitCount = 1;
  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", "sample 1", "sample 1");
  ASSERT_TRUE(SaveLog(ctx, app, data, "1/2/2026 10:00:00", ""));
  dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", "sample 2", "sample 2");
  ASSERT_TRUE(SaveLog(ctx, app, data, "1/2/2026 10:01:00", ""));
  // One empty line opens the new log and is not repeated for the second record. The sample ID is
  // padded to ten characters, and the bare carriage return of the result text is written as a full
  // line end.
  EXPECT_EQ(common::ReadWholeFile(data / "SpecIData.log"),
            "\r\n1/2/2026 10:00:00 [sample 1  ] 1 \\NewLib LIB hits\r\n\r\n0.990  quartz\r\n\r\n"
            "1/2/2026 10:01:00 [sample 2  ] 1 \\NewLib LIB hits\r\n\r\n0.990  quartz\r\n\r\n");
}

}  // namespace
}  // namespace veridan::applications::library_search
