// Publishing against a real mosquitto broker on a free loopback port: fields arrive, nothing
// is lost while the broker is away or the program is killed, and refusals say why.
#include "core/publish/publisher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "tests/support/mosquitto_broker.h"

namespace veridan::publish {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::MosquittoBroker;
using testing::ReceivedMessage;
using testing::Subscriber;

// The tests feed a Publisher log records and spectra, wait with Flush, and judge the outcome
// through a separate Subscriber or through the publisher's own status. Work not yet delivered is
// kept under the install folder, so a test that builds a second Publisher on the same folder
// resumes where the first ended. FreshDir empties that folder first, because leftovers of an
// earlier run would change the counts. Sequence numbers in the messages let the tests drop resends
// and check the order.
fs::path FreshDir(const std::string& name) {
  const fs::path d = fs::path(::testing::TempDir()) / ("publish-" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The retry delays of 100 to 400 ms let a reconnect happen well within the waits of the tests. The
// topic prefix must match the filters the subscribers use.
PublisherOptions Options(const fs::path& dir, const std::string& broker) {
  PublisherOptions o;
  o.installDir = dir;
  o.settings.broker = broker;
  o.settings.clientId = "bench-1";
  o.settings.topicPrefix = "plant/bench-1";
  o.firstRetryMs = 100;
  o.maxRetryMs = 400;
  o.connectTimeoutMs = 3000;
  return o;
}

// In the published message the values become the "values" list and the texts become "fields"; the
// first test checks both.
applications::LogRecord ColourRecord(const std::string& id) {
  applications::LogRecord r;
  r.application = "colour";
  r.sampleId = id;
  r.channel = 2;
  r.values = {{"L*", 52.25, ""}, {"h", 120.5, "deg"}};
  r.texts = {{"illuminant", "D65/10"}};
  return r;
}

std::size_t CountTopic(const std::vector<ReceivedMessage>& m, const std::string& prefix) {
  // rfind with position 0 can match only at the start, so this counts topics that begin with the
  // prefix.
  return static_cast<std::size_t>(std::count_if(
      m.begin(), m.end(), [&](const auto& x) { return x.topic.rfind(prefix, 0) == 0; }));
}

// Every result once, in order: the distinct sequence numbers in arrival order, duplicates
// (QoS 1 resends) left out.
std::vector<std::uint64_t> DistinctResultSeqs(const std::vector<ReceivedMessage>& msgs) {
  // A vector searched by hand keeps the order of arrival, which a set would hide by sorting.
  // Arrivals 4, 5, 4, 6 give 4, 5, 6, while 4, 6, 5 stay as they are and fail the sorted checks.
  std::vector<std::uint64_t> seqs;
  for (const auto& m : msgs) {
    if (m.topic.find("/results/") == std::string::npos) continue;
    const auto q = json::parse(m.payload).at("seq").get<std::uint64_t>();
    if (std::find(seqs.begin(), seqs.end(), q) == seqs.end()) seqs.push_back(q);
  }
  return seqs;
}

class PublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!testing::MosquittoAvailable())
      GTEST_SKIP() << "mosquitto is not installed (scripts/setup)";
  }
};

TEST_F(PublisherTest, ResultsSpectraAndStatusArriveWithTheirFields) {
  const auto dir = FreshDir("fields");
  MosquittoBroker broker(dir / "broker");
  ASSERT_TRUE(broker.Start());
  Subscriber sub(broker.port(), "plant/bench-1/#", "fields-sub");
  // Awaited before anything is published, because a broker does not pass earlier messages to a new
  // subscriber unless they were retained.
  ASSERT_TRUE(sub.WaitSubscribed());

  Publisher p(Options(dir, broker.address()));
  p.SetInstruments({{1, "KV2000", 12345}});
  // The line goes in with its CR LF, and the published text is expected without it.
  p.OnLogAppended(dir / "ColorData.log", "29/12/2026 18:30:00 [s1        ] L*=52.25\r\n",
                  ColourRecord("s1"));
  SpectrumJob job;
  job.time = std::chrono::system_clock::now();
  job.channel = 2;
  job.mode = "transmission";
  job.unit = "percent";
  job.integrationMs = 1;
  job.coefficients = {200.0, 0.359, 0.000155, 0.0};
  job.values = {0.5f, 100.0f, 0.1f};
  ASSERT_TRUE(p.OfferSpectrum(std::move(job)));
  ASSERT_TRUE(p.Flush(5000, false));

  // A status may be published more than once, so at least one is enough, and the loop below keeps
  // the last.
  const auto msgs = sub.WaitFor([](const auto& m) {
    return CountTopic(m, "plant/bench-1/results/colour") == 1 &&
           CountTopic(m, "plant/bench-1/spectra/2") == 1 &&
           CountTopic(m, "plant/bench-1/status") >= 1;
  });
  json result, spectrum, status;
  for (const auto& m : msgs) {
    if (m.topic == "plant/bench-1/results/colour") result = json::parse(m.payload);
    if (m.topic == "plant/bench-1/spectra/2") spectrum = json::parse(m.payload);
    if (m.topic == "plant/bench-1/status") status = json::parse(m.payload);
  }
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["application"], "colour");
  EXPECT_EQ(result["sample_id"], "s1");
  EXPECT_EQ(result["channel"], 2);
  EXPECT_EQ(result["client_id"], "bench-1");
  EXPECT_EQ(result["log"], "ColorData.log");
  EXPECT_EQ(result["text"], "29/12/2026 18:30:00 [s1        ] L*=52.25");
  // The doubled braces make a JSON object out of name and value pairs.
  EXPECT_EQ(result["values"][0], (json{{"name", "L*"}, {"value", 52.25}, {"unit", ""}}));
  EXPECT_EQ(result["values"][1]["unit"], "deg");
  EXPECT_EQ(result["fields"]["illuminant"], "D65/10");
  // Only the form is checked, such as 18:30:00.250+01:00 after the date, since the moment itself
  // is not fixed.
  EXPECT_TRUE(
      std::regex_match(result["time"].get<std::string>(),
                       std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")));
  ASSERT_FALSE(spectrum.is_null());
  EXPECT_EQ(spectrum["mode"], "transmission");
  EXPECT_EQ(spectrum["unit"], "percent");
  EXPECT_EQ(spectrum["integration_ms"], 1);
  EXPECT_EQ(spectrum["wavelength"]["coefficients"], (json{200.0, 0.359, 0.000155, 0.0}));
  ASSERT_EQ(spectrum["values"].size(), 3u);
  // 0.5 and 100 are exact in binary and compare directly; 0.1f is not, so it is read back as a
  // float below.
  EXPECT_EQ(spectrum["values"][0], 0.5);
  EXPECT_EQ(spectrum["values"][1], 100.0);
  EXPECT_EQ(spectrum["values"][2].get<float>(), 0.1f);  // the float's shortest text reads back
  // The spectrum was offered after the result, and both kinds draw on one rising sequence.
  EXPECT_GT(spectrum["seq"].get<std::uint64_t>(), result["seq"].get<std::uint64_t>());
  ASSERT_FALSE(status.is_null());
  EXPECT_EQ(status["state"], "online");
  EXPECT_EQ(status["instruments"][0]["serial"], 12345);
  EXPECT_EQ(p.StatusLine(), "");  // all delivered: nothing to say

  p.Stop(2000);
  // The retained status now says offline, for any subscriber that comes later.
  Subscriber late(broker.port(), "plant/bench-1/status", "fields-late");
  const auto seen = late.WaitFor([](const auto& m) { return !m.empty(); }, 5000);
  ASSERT_FALSE(seen.empty());
  // A broker sets this flag when it hands a stored message to a new subscription, so the offline
  // status was kept and not just passing by.
  EXPECT_TRUE(seen.back().retained);
  EXPECT_EQ(json::parse(seen.back().payload)["state"], "offline");
}

TEST_F(PublisherTest, ABrokerAwayAndBackLosesNoResultAndKeepsTheirOrder) {
  const auto dir = FreshDir("restart");
  MosquittoBroker broker(dir / "broker");
  ASSERT_TRUE(broker.Start());
  Subscriber sub(broker.port(), "plant/bench-1/results/#", "restart-sub");
  ASSERT_TRUE(sub.WaitSubscribed());
  Publisher p(Options(dir, broker.address()));
  int n = 0;
  // n runs on across calls, so the batches of 20, 30 and 10 are named s1 to s60 without a gap.
  auto results = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::string id = "s" + std::to_string(++n);
      p.OnLogAppended(dir / "ColorData.log", id, ColourRecord(id));
    }
  };
  results(20);
  // Emptying the spool before the broker stops makes the count below exactly the 30 results logged
  // while it is away.
  ASSERT_TRUE(p.Flush(5000, false));
  broker.Stop();
  results(30);  // while the broker is away
  // Longer than several of the 400 ms retry delays, so the publisher has had time to notice the
  // loss and fail to reconnect.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto away = p.Status();
  EXPECT_EQ(away.state == LinkState::Connected, false);
  EXPECT_EQ(away.spool.results, 30u);
  EXPECT_NE(p.StatusLine().find("30 results waiting"), std::string::npos) << p.StatusLine();
  // The publisher was given the address once, so delivery depends on the broker coming back on the
  // same port.
  ASSERT_TRUE(broker.Start());
  results(10);
  ASSERT_TRUE(p.Flush(10000, false)) << p.StatusLine();
  const auto msgs = sub.WaitFor([](const auto& m) { return DistinctResultSeqs(m).size() >= 60; });
  const auto seqs = DistinctResultSeqs(msgs);
  ASSERT_EQ(seqs.size(), 60u);
  EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    // Every result once: the 60 sample IDs, in the order they were saved.
    std::string id;
    // A resend carries the same number and sample ID, so it does not matter which copy is matched.
    for (const auto& m : msgs) {
      const auto j = json::parse(m.payload);
      if (j["seq"] == seqs[i]) id = j["sample_id"];
    }
    EXPECT_EQ(id, "s" + std::to_string(i + 1));
  }
}

TEST_F(PublisherTest, AKilledProgramsFullSpoolIsDeliveredAfterTheRestart) {
  const auto dir = FreshDir("killed");
  // Built before the fork so that parent and child know the same address, but started only after
  // the child is dead.
  MosquittoBroker broker(dir / "broker");
  const int results = 25;
  // The child builds its own publisher after the fork, because fork carries over only the calling
  // thread.
  const pid_t child = ::fork();
  if (child == 0) {
    // The program: no broker, a small spool filled past its size with spectra, then killed.
    auto o = Options(dir, broker.address());
    o.settings.spoolMB = 1;
    Publisher p(o);
    for (int i = 0; i < 600; ++i) {
      // True for i = 0, 24, ... 576, which gives the 25 results k1 to k25, spread among the
      // spectra so that making room has to pass over them.
      if (i % 24 == 0) {
        const std::string id = "k" + std::to_string(i / 24 + 1);
        p.OnLogAppended(dir / "CMData.log", id, ColourRecord(id));
      }
      SpectrumJob job;
      // Even as plain floats, 600 spectra of 2051 values take about 4.9 million bytes, far more
      // than the 1 MB spool.
      job.values.assign(2051, 1.0f);
      // A refused spectrum is offered again a millisecond later instead of being given up.
      while (!p.OfferSpectrum(std::move(job)))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits for the first dropped spectrum, which shows that the spool did overflow. SIGKILL then
    // ends the process with no destructor or flush, so the next publisher finds only what was
    // already stored.
    while (p.Status().spool.droppedSpectra == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Makes sure the child died by the intended kill and not by an earlier crash or a normal exit.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  ASSERT_TRUE(broker.Start());
  Subscriber sub(broker.port(), "plant/bench-1/results/#", "killed-sub");
  ASSERT_TRUE(sub.WaitSubscribed());
  auto o = Options(dir, broker.address());
  o.settings.spoolMB = 1;
  Publisher p(o);
  // The results are counted from the stored spool, so this shows that the drops took spectra and
  // none of the 25 results.
  EXPECT_EQ(p.Status().spool.results, static_cast<std::size_t>(results));
  ASSERT_TRUE(p.Flush(20000, false)) << p.StatusLine();
  const auto msgs =
      sub.WaitFor([&](const auto& m) { return DistinctResultSeqs(m).size() >= results; });
  const auto seqs = DistinctResultSeqs(msgs);
  EXPECT_EQ(seqs.size(), static_cast<std::size_t>(results));
  EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
}

TEST_F(PublisherTest, RefusalsAndFailuresBecomeOneStatusLineAndARetry) {
  const auto dir = FreshDir("refusals");
  MosquittoBroker secured(dir / "secured", "lab", "right");
  ASSERT_TRUE(secured.Start());
  struct Case {
    const char* name;
    std::string broker;
    std::string user, password;
    bool tls;
    const char* says;
  };
  // A port just found free has no listener, so the connection is refused at once.
  const int closedPort = testing::FreeLoopbackPort();
  // Each case has one cause of failure: the TLS case carries the right login, so only the
  // handshake can fail.
  const Case cases[] = {
      {"wrong password", secured.address(), "lab", "wrong", false, "not authorised"},
      {"no login", secured.address(), "", "", false, "not authorised"},
      {"TLS against a plain port", secured.address(), "lab", "right", true, "TLS"},
      {"nothing listening", "127.0.0.1:" + std::to_string(closedPort), "", "", false,
       "Connection refused"},
  };
  for (const auto& c : cases) {
    // A folder for each case keeps the spools apart, so exactly one result is waiting every time.
    auto o = Options(dir / c.name, c.broker);
    o.settings.username = c.user;
    o.settings.password = c.password;
    o.settings.tls = c.tls;
    Publisher p(o);
    p.OnLogAppended(dir / "ColorData.log", "x", ColourRecord("x"));
    EXPECT_FALSE(p.Flush(5000, true)) << c.name;
    const auto s = p.Status();
    EXPECT_EQ(s.state, LinkState::Retrying) << c.name;
    EXPECT_NE(s.error.find(c.says), std::string::npos) << c.name << ": " << s.error;
    const std::string line = p.StatusLine();
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
    EXPECT_NE(line.find("retry in"), std::string::npos) << line;
    EXPECT_NE(line.find("1 result waiting"), std::string::npos) << line;
    EXPECT_EQ(line.find("right"), std::string::npos) << "the password must not be shown";
    EXPECT_EQ(s.spool.results, 1u);  // kept for later
  }
  // The right login then delivers what waited.
  auto o = Options(dir / "wrong password", secured.address());
  o.settings.username = "lab";
  o.settings.password = "right";
  // Uses the folder of the "wrong password" case, so the result stored there goes out without
  // being logged again.
  Publisher p(o);
  EXPECT_TRUE(p.Flush(5000, true)) << p.StatusLine();
}

}  // namespace
}  // namespace veridan::publish
