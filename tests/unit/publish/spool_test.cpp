// The spool: records survive reopening, a cut or damaged record costs only itself, delivered
// records go, and a full spool drops the oldest spectra but never a result.
#include "core/publish/spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/publish/spool_format.h"

namespace veridan::publish {
namespace {

namespace fs = std::filesystem;

fs::path FreshDir(const std::string& name) {
  const fs::path d = fs::path(::testing::TempDir()) / ("spool-" + name);
  fs::remove_all(d);
  return d;
}

std::string Payload(std::uint64_t seq, std::size_t size = 10) {
  std::string p = "m" + std::to_string(seq);
  p.resize(std::max(size, p.size()), '.');
  return p;
}

std::vector<std::uint64_t> WaitingSeqs(Spool& s) {
  std::vector<std::uint64_t> seqs;
  std::uint64_t after = 0;
  while (const auto m = s.Next(after)) {
    EXPECT_EQ(m->payload.substr(0, m->payload.find('.')), "m" + std::to_string(m->seq));
    seqs.push_back(m->seq);
    after = m->seq;
  }
  return seqs;
}

std::vector<fs::path> Segments(const fs::path& dir) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".seg") v.push_back(e.path());
  }
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SpoolFormat, RecordsReadBackAndDamageCostsOnlyTheDamagedRecord) {
  const std::string a = EncodeRecord(7, RecordKind::Result, "t/results/colour", "{\"x\":1}");
  const std::string b = EncodeRecord(8, RecordKind::Spectrum, "t/spectra/1", std::string(300, 'v'));
  const std::string c = EncodeRecord(7, RecordKind::Done, "", "");
  ASSERT_EQ(a.size(), kRecordOverhead + 16 + 7);

  // The scan's topics and payloads are views into the bytes it was given: they must outlive it.
  const std::string all = a + b + c;
  auto scan = ScanSegment(all);
  ASSERT_EQ(scan.records.size(), 3u);
  EXPECT_EQ(scan.records[0].seq, 7u);
  EXPECT_EQ(scan.records[0].topic, "t/results/colour");
  EXPECT_EQ(scan.records[0].payload, "{\"x\":1}");
  EXPECT_EQ(scan.records[1].kind, RecordKind::Spectrum);
  EXPECT_EQ(scan.records[1].payload.size(), 300u);
  EXPECT_EQ(scan.records[2].kind, RecordKind::Done);
  EXPECT_EQ(scan.validEnd, a.size() + b.size() + c.size());

  // Cut anywhere inside the second record: the first stays, the cut one is gone.
  for (std::size_t cut : {a.size() + 1, a.size() + 8, a.size() + 30, a.size() + b.size() - 1}) {
    auto s = ScanSegment((a + b).substr(0, cut));
    ASSERT_EQ(s.records.size(), 1u) << cut;
    EXPECT_EQ(s.validEnd, a.size());
  }
  // A flipped payload byte in the middle record: the records around it still read.
  std::string damaged = a + b + c;
  damaged[a.size() + 40] ^= 0x20;
  scan = ScanSegment(damaged);
  ASSERT_EQ(scan.records.size(), 2u);
  EXPECT_EQ(scan.records[0].seq, 7u);
  EXPECT_EQ(scan.records[1].kind, RecordKind::Done);
  EXPECT_EQ(scan.skippedBytes, b.size());
  // A length claiming more than there is allocates nothing and reads nothing.
  std::string huge = a;
  huge[4] = huge[5] = huge[6] = '\xff';
  huge[7] = '\x7f';
  EXPECT_TRUE(ScanSegment(huge).records.empty());
}

TEST(Spool, WaitingRecordsSurviveReopeningInOrderAndDeliveredOnesGo) {
  const fs::path dir = FreshDir("reopen");
  {
    Spool s(dir, 1 << 20);
    for (int i = 0; i < 5; ++i) {
      s.Append(i % 2 ? RecordKind::Spectrum : RecordKind::Result, "t",
               [](auto q) { return Payload(q); });
    }
    s.Done(2);
    s.Done(3);
    EXPECT_EQ(WaitingSeqs(s), (std::vector<std::uint64_t>{1, 4, 5}));
  }
  Spool s(dir, 1 << 20);
  EXPECT_EQ(WaitingSeqs(s), (std::vector<std::uint64_t>{1, 4, 5}));
  EXPECT_EQ(s.Counts().results, 2u);
  EXPECT_EQ(s.Counts().spectra, 1u);
  // Numbering goes on after the records of the earlier run.
  EXPECT_EQ(*s.Append(RecordKind::Result, "t", [](auto q) { return Payload(q); }), 6u);
}

TEST(Spool, NumberingGoesOnWhenEverythingWasDelivered) {
  const fs::path dir = FreshDir("numbering");
  {
    Spool s(dir, 1 << 20);
    for (int i = 0; i < 3; ++i)
      s.Append(RecordKind::Result, "t", [](auto q) { return Payload(q); });
    for (std::uint64_t q = 1; q <= 3; ++q) s.Done(q);
    EXPECT_EQ(s.Counts().results, 0u);
  }
  Spool s(dir, 1 << 20);
  EXPECT_TRUE(WaitingSeqs(s).empty());
  EXPECT_EQ(*s.Append(RecordKind::Result, "t", [](auto q) { return Payload(q); }), 4u);
}

TEST(Spool, ARecordCutByACrashIsDroppedAndNewRecordsFollowTheWholeOnes) {
  const fs::path dir = FreshDir("torn");
  {
    Spool s(dir, 1 << 20);
    for (int i = 0; i < 3; ++i)
      s.Append(RecordKind::Result, "t", [](auto q) { return Payload(q, 50); });
  }
  const auto seg = Segments(dir).back();
  fs::resize_file(seg, fs::file_size(seg) - 7);  // the third record loses its end
  {
    Spool s(dir, 1 << 20);
    EXPECT_EQ(WaitingSeqs(s), (std::vector<std::uint64_t>{1, 2}));
    s.Append(RecordKind::Result, "t", [](auto q) { return Payload(q, 50); });
  }
  // The cut record was never sent (sending starts after the append), so its number is free.
  Spool s(dir, 1 << 20);
  EXPECT_EQ(WaitingSeqs(s), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(Spool, AFullSpoolDropsTheOldestSpectraButNeverAResult) {
  const fs::path dir = FreshDir("full");
  const std::uint64_t limit = 256 << 10;
  auto owned = std::make_unique<Spool>(dir, limit);
  Spool& s = *owned;
  std::vector<std::uint64_t> results;
  for (int i = 0; i < 400; ++i) {
    if (i % 40 == 0) {
      results.push_back(*s.Append(RecordKind::Result, "r", [](auto q) { return Payload(q, 200); }));
    }
    s.Append(RecordKind::Spectrum, "s", [](auto q) { return Payload(q, 4000); });
  }
  const auto c = s.Counts();
  EXPECT_LE(c.bytes, limit);
  EXPECT_GT(c.droppedSpectra, 300u);  // 400 x 4 kB never fit in 256 kB
  EXPECT_EQ(c.results, results.size());
  const auto seqs = WaitingSeqs(s);
  for (auto r : results) EXPECT_TRUE(std::count(seqs.begin(), seqs.end(), r)) << r;
  // What is kept is the newest spectra: the last one appended is there, the first is not.
  EXPECT_EQ(seqs.back(), s.NextSeq() - 1);
  EXPECT_FALSE(std::count(seqs.begin(), seqs.end(), 2u));
  // Reopening sees the same.
  owned.reset();
  Spool again(dir, limit);
  EXPECT_EQ(WaitingSeqs(again), seqs);
}

TEST(Spool, ResultsAloneMayPassTheLimitAndSayItSpectraMayNot) {
  const fs::path dir = FreshDir("results-only");
  Spool s(dir, 64 << 10);
  for (int i = 0; i < 40; ++i)
    s.Append(RecordKind::Result, "r", [](auto q) { return Payload(q, 2000); });
  EXPECT_EQ(s.Counts().results, 40u);
  EXPECT_TRUE(s.Counts().overLimit);
  EXPECT_FALSE(s.Append(RecordKind::Spectrum, "s", [](auto q) { return Payload(q, 2000); }));
  EXPECT_EQ(s.Counts().droppedSpectra, 1u);
}

TEST(Spool, OneProgramAtATime) {
  const fs::path dir = FreshDir("lock");
  auto first = std::make_unique<Spool>(dir, 1 << 20);
  try {
    Spool second(dir, 1 << 20);
    FAIL() << "a second spool on the same folder was opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
  first.reset();
  EXPECT_NO_THROW(Spool(dir, 1 << 20));
}

TEST(Spool, DeliveredSegmentsAreDeletedSoASteadyStreamStaysSmall) {
  const fs::path dir = FreshDir("steady");
  Spool s(dir, 1 << 20);
  for (int i = 0; i < 2000; ++i) {
    const auto q = s.Append(RecordKind::Spectrum, "s", [](auto q) { return Payload(q, 1000); });
    s.Done(*q);
  }
  EXPECT_LE(Segments(dir).size(), 2u);
  EXPECT_LT(s.Counts().bytes, 1u << 20);
}

}  // namespace
}  // namespace veridan::publish
