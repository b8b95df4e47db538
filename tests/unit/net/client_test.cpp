// The client's state machine and its set-up command against a scripted link and user.
#include "core/net/client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "net_fakes.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::net {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using testing::FakeHost;
using testing::FakeLink;
using testing::HttpReply;

// The line breaks and indent count: they put the first digit of the id exactly 20 characters after
// the d of device_ids, where the client starts to read. Compact JSON here would make set-up read a
// wrong id or none.
const std::string kIdReply = HttpReply("{\n  \"device_ids\": [\n    \"0042\"\n  ]\n}");
const std::string kCoeffReply = HttpReply(R"({"coeffs": [0.8, 0.0004, 350.5, 1.6e-9]})");

// Value i is 2i + offset, printed with six decimals, so SpectrumBody(3, true) gives 0.500000,
// 2.500000 and 4.500000 before the timestamp. The closing bracket comes with the last value, so a
// count of zero would leave the list open.
std::string SpectrumBody(int values, bool timestamp, double offset = 0.5) {
  std::string s = "{\"data\": [";
  for (int i = 0; i < values; ++i) {
    s += std::to_string(i * 2 + offset);
    s += i + 1 < values ? "," : "]";
  }
  if (timestamp) s += ", \"timestamp\": 1700000000";
  return s + "}";
}

// Joins a real IpClient to the fakes in one thread, with no socket and no real waiting. The client
// is declared after the clock, link and host it is built with, so it is destroyed before them.
struct NetFixture : ::testing::Test {
  state::InstrumentState st;
  veridan::testing::VirtualClock clock;
  veridan::testing::ScriptedDialogs dialogs;
  FakeLink link;
  FakeHost host;
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "net_client";
  std::unique_ptr<IpClient> client;
  std::unique_ptr<state::Context> ctx;

  void SetUp() override {
    // An IPLOG.txt left by an earlier test must not be found by the next one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    st.AllocateStores(false);
    client = std::make_unique<IpClient>(st, clock, link, host, dir);
    // The fake link calls events without a null check, so this must be set before the first Step.
    link.events = client.get();
    link.replies["/spectrometers"] = kIdReply;
    link.replies["/spectrometers/0042/config"] = kCoeffReply;
    // One wait is one link step. This lets the command's blocking waits make progress: a connect
    // completes in one wait, and a reply can come in a later one.
    clock.OnWait([this](int) { link.Step(); });
    ctx = std::make_unique<state::Context>(state::Context{st, dialogs, clock, dir});
  }
  // Scripts the part of the command that comes before any traffic. Tests add the dialogs that
  // follow, in the order they will appear.
  void ExpectSetupPrompts() {
    dialogs.ExpectInput("Server IP address", "192.168.1.100", "127.0.0.1", "192.168.1.100")
        .ExpectInput("Server port", "0", "8080", "0")
        .ExpectMessage(MessageKind::Confirmation,
                       "Activate IP server?\r\n\r\n(Must first connect your WiFi to router!)",
                       platform::kYes | platform::kNo, DialogResult::Yes);
  }
  // Delivers one reply as the socket would: chunks, then the close.
  void Deliver(const std::string& reply, std::size_t chunk) {
    // The last chunk may be shorter, since substr stops at the end. The chunk size must be above
    // zero or the loop never ends.
    for (std::size_t at = 0; at < reply.size(); at += chunk)
      client->OnRead(std::string_view(reply).substr(at, chunk));
    client->OnDisconnected();
  }
};

// Follows the whole path from the prompts to drawn spectra. Answering "1" at the menu hands the
// work from the local scan timer to the poll timer.
TEST_F(NetFixture, SetupReadsIdAndCoefficientsThenStartStreams) {
  ExpectSetupPrompts();
  dialogs.ExpectInput("1=start 2=exit 3=log 4=set TimeAvgXt", "", "1", "");
  ServeroverIP1Click(*ctx, *client);
  EXPECT_EQ(client->IpDeviceId, "0042");
  // The reply's values are scaled to the program's pixels: 0.8 / 2 = 0.4, 0.0004 / 4 = 0.0001,
  // 350.5 unchanged, 1.6e-9 / 8 = 2e-10.
  const auto& c = st.Wavelength.Coefficients[1];
  EXPECT_DOUBLE_EQ(c.C1, 0.4);
  EXPECT_DOUBLE_EQ(c.C2, 0.0001);
  EXPECT_DOUBLE_EQ(c.C3, 350.5);
  EXPECT_DOUBLE_EQ(c.C4, 2e-10);
  EXPECT_FALSE(host.scanTimer);
  EXPECT_TRUE(host.pollTimer);
  EXPECT_EQ(host.pollInterval, 200);
  // An assertion that stops the test, because the next lines index the first two requests.
  ASSERT_GE(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[0], "GET /spectrometers HTTP/1.1\n\n");
  EXPECT_EQ(link.sent[1], "GET /spectrometers/0042/config HTTP/1.1\n\n");

  // Streaming: ticks request spectra, replies (in small chunks) are drawn.
  link.chunkBytes = 100;
  link.replies["/spectrometers/0042/spectrum"] = HttpReply(SpectrumBody(2048, true));
  // The fake closes after a reply, so a spectrum costs one step to connect and one to deliver. Six
  // rounds have room for three spectra at most, and two are required.
  for (int i = 0; i < 6; ++i) {
    client->Tick();
    link.Step();
  }
  EXPECT_GE(host.draws, 2);
  EXPECT_FLOAT_EQ((*st.WorkSpectrum)[0], 0.5f);
  // The last pixel is 2 * 2047 + 0.5, which shows that numbers split between two reads are joined
  // again.
  EXPECT_FLOAT_EQ((*st.WorkSpectrum)[2047], 4094.5f);
  EXPECT_EQ(link.sent.back(), "GET /spectrometers/0042/spectrum HTTP/1.1\n\n");
}

// A refused answer beeps and brings the same prompt back: a space or semicolon in the host, a port
// above 65535, or a letter after the digits. The accepted host and port are kept even when
// activation is declined.
TEST_F(NetFixture, PromptsRefuseBadHostsAndPortsAndNoRestoresLocalScanning) {
  dialogs.ExpectInput("Server IP address", "192.168.1.100", "a b", "192.168.1.100")
      .ExpectBeep()
      .ExpectInput("Server IP address", "192.168.1.100", "host;rm -rf", "192.168.1.100")
      .ExpectBeep()
      .ExpectInput("Server IP address", "192.168.1.100", "myserver.lan", "192.168.1.100")
      .ExpectInput("Server port", "0", "99999", "0")
      .ExpectBeep()
      .ExpectInput("Server port", "0", "8x", "0")
      .ExpectBeep()
      .ExpectInput("Server port", "0", "8080", "0")
      .ExpectMessage(MessageKind::Confirmation,
                     "Activate IP server?\r\n\r\n(Must first connect your WiFi to router!)",
                     platform::kYes | platform::kNo, DialogResult::No);
  // Starts at false so that the true expected below must come from the command itself.
  host.scanTimer = false;
  ServeroverIP1Click(*ctx, *client);
  EXPECT_EQ(client->ServerHost, "myserver.lan");
  EXPECT_EQ(client->ServerPort, 8080);
  EXPECT_TRUE(host.scanTimer);
  EXPECT_EQ(link.connects, 0);
}

TEST_F(NetFixture, SetupFailuresNameWhatWasNotRead) {
  struct Case {
    std::string idReply, coeffReply, message;
  } cases[] = {
      // The character 20 after the key is a quote, not a digit.
      {HttpReply("{\"device_ids\": [ \"0042\"]}"), kCoeffReply, "Server ID read"},
      {kIdReply, HttpReply("{\"nothing\": 1}"), "Server Coeff read"},
      {kIdReply, HttpReply("{\"coeffs\": [1,x,3,4]}"), "Server Coeff read"},
      // Readable but unusable: an infinite term, a flat axis, one that turns back at
      // pixel 80 (0.4 nm/pixel against -0.0025 nm/pixel^2).
      {kIdReply, HttpReply("{\"coeffs\": [0, -1e999, 1000, 0]}"), "Server Coeff read"},
      {kIdReply, HttpReply("{\"coeffs\": [0, 0, 0, 0]}"), "Server Coeff read"},
      {kIdReply, HttpReply("{\"coeffs\": [0.8, -0.01, 350, 0]}"), "Server Coeff read"},
  };
  const auto before = st.Wavelength.Coefficients[1];
  for (const auto& c : cases) {
    link.replies["/spectrometers"] = c.idReply;
    link.replies["/spectrometers/0042/config"] = c.coeffReply;
    ExpectSetupPrompts();
    dialogs.ExpectMessage(MessageKind::Error, c.message, platform::kOk, DialogResult::Ok);
    ServeroverIP1Click(*ctx, *client);
    EXPECT_TRUE(host.scanTimer) << c.message;
    EXPECT_FALSE(client->Active());
    EXPECT_FALSE(link.connected);
    EXPECT_TRUE(st.Wavelength.Coefficients[1] == before) << c.coeffReply;
    client->ServerPort = 0;
    client->ServerHost.clear();
  }
}

TEST_F(NetFixture, ConnectThatNeverCompletesTimesOut) {
  link.connectCompletes = false;
  ExpectSetupPrompts();
  dialogs.ExpectMessage(MessageKind::Error, ">> Server error connect time-out", platform::kOk,
                        DialogResult::Ok);
  ServeroverIP1Click(*ctx, *client);
  // Virtual time must reach the limit but pass it by less than a second, so the wait neither gives
  // up early nor runs on.
  EXPECT_GE(clock.MonotonicMs(), kConnectTimeoutMs);
  EXPECT_LT(clock.MonotonicMs(), kConnectTimeoutMs + 1000);
  EXPECT_TRUE(host.scanTimer);
}

// The first "3" asks to create the log and returns to the menu; the second leaves the loop with
// the log still open.
TEST_F(NetFixture, LogTwiceLeavesTheLoopAndSetSendsThePut) {
  ExpectSetupPrompts();
  const char* menu = "1=start 2=exit 3=log 4=set TimeAvgXt";
  dialogs.ExpectInput(menu, "", "3", "")
      .ExpectMessage(MessageKind::Confirmation, "Create IPLOG.txt ?",
                     platform::kYes | platform::kNo, DialogResult::Yes)
      .ExpectInput(menu, "", "3", "");
  ServeroverIP1Click(*ctx, *client);
  EXPECT_TRUE(client->IpLogOpen);
  // Each chunk is one log line: its counter within the reply, "> ", the chunk's start.
  client->IpReplyBuffer.clear();
  // The chunk's own line end is kept and the log adds another, hence "\r\n\n" in the expected
  // text. The 300 characters that follow are cut to 200.
  client->OnRead("HTTP/1.1 200 OK\r\n");
  client->OnRead(std::string(300, 'x'));
  {
    // The client still has the log open here, so a line must have reached the file by the time
    // OnRead returns.
    std::ifstream log(dir / "IPLOG.txt");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "0> HTTP/1.1 200 OK\r\n\n1> " + std::string(200, 'x') + "\n");
  }
  client->IpReplyBuffer.clear();

  // Running the command again goes straight to the loop; "4" sends the parameters in force.
  st.IntegrationMs = 250;
  // Level 1 is sent as x_timing 2, while the other three values go out unchanged.
  st.XTimingLevel = 1;
  st.BoxcarLevel = 3;
  st.ScansToAverage = 4;
  link.replies["/spectrometers/0042/config"] = HttpReply("{\"int_time\":250}");
  if (!link.connected) link.Step();
  // An unknown choice, "x", beeps and shows the menu again; "2" then ends the session.
  dialogs.ExpectInput(menu, "", "4", "").ExpectInput(menu, "", "x", "").ExpectBeep();
  dialogs.ExpectInput(menu, "", "2", "");
  ServeroverIP1Click(*ctx, *client);
  // This body is 59 bytes long. The announced length leaves out the line ends sent after it.
  const std::string body = "{\"int_time\":250,\"x_timing\":2,\"x_smooth\":3,\"scans_to_avg\":4}";
  bool putSent = false;
  for (const auto& s : link.sent)
    putSent |= s == "PUT /spectrometers/0042/config HTTP/1.1\r\nContent-Length:" +
                        std::to_string(body.size()) + "\r\n\n" + body + "\r\n\n";
  EXPECT_TRUE(putSent);
  EXPECT_FALSE(client->Active());
  EXPECT_FALSE(client->IpLogOpen);
  EXPECT_TRUE(host.scanTimer);
  EXPECT_FALSE(host.pollTimer);
}

// Puts the client straight into streaming, without dialogs or set-up traffic. The fill of -1 is a
// value the spectrum replies never hold, so an untouched pixel can be told from a written one.
struct StreamFixture : NetFixture {
  void SetUp() override {
    NetFixture::SetUp();
    client->ServerHost = "127.0.0.1";
    client->ServerPort = 9;
    client->IpDeviceId = "0042";
    client->IpStreaming = true;
    st.WorkSpectrum->fill(-1.0f);
  }
};

TEST_F(StreamFixture, RepliesAreJudgedWhenTheConnectionCloses) {
  struct Case {
    std::string reply;
    std::size_t chunk;
    int draws;
    std::string status;  // "" : none
  } cases[] = {
      {HttpReply(SpectrumBody(2048, true)), 7, 1, ""},
      {HttpReply(SpectrumBody(2048, false)), 4096, 0, ""},  // no "timestamp": discarded
      {HttpReply(SpectrumBody(3, true)), 4096, 0, ""},
      {HttpReply("{\"hello\": 1}"), 4096, 0, ""},
  };
  // The status texts give the length of the whole reply, headers included, so they are built from
  // the finished replies. For the last case that is 90 header bytes plus 12 of body: ">>Tp 102".
  const std::string shortReply = cases[2].reply;
  cases[2].status = ">> buf=3 Len=" + std::to_string(shortReply.size());
  cases[3].status = ">>Tp " + std::to_string(cases[3].reply.size());
  for (auto& c : cases) {
    host.draws = 0;
    host.statuses.clear();
    st.WorkSpectrum->fill(-1.0f);
    Deliver(c.reply, c.chunk);
    EXPECT_EQ(host.draws, c.draws) << c.status;
    if (c.status.empty())
      EXPECT_TRUE(host.statuses.empty());
    else
      EXPECT_EQ(host.statuses, std::vector<std::string>{c.status});
    // Only a whole spectrum reaches the work spectrum.
    EXPECT_FLOAT_EQ((*st.WorkSpectrum)[1], c.draws ? 2.5f : -1.0f);
    // Buffer and pending flag are reset whatever the verdict, so a discarded reply leaves nothing
    // behind for the next case.
    EXPECT_TRUE(client->IpReplyBuffer.empty());
    EXPECT_FALSE(client->IpRequestPending);
  }
}

TEST_F(StreamFixture, AReplyWithoutEndIsCutAtTheBound) {
  link.connected = true;
  const std::string block(64 * 1024, '7');
  // Sixteen blocks of 64 KiB make exactly 1048576 bytes, so the seventeenth must go over. The
  // limit of 40 ends the loop even if the client never closes the link.
  for (int i = 0; i < 40 && link.connected; ++i) client->OnRead(block);
  EXPECT_FALSE(link.connected);
  EXPECT_TRUE(client->IpReplyBuffer.empty());
  ASSERT_FALSE(host.statuses.empty());
  EXPECT_EQ(host.statuses.back(), ">> Server error reply over 1048576 bytes");
}

TEST_F(StreamFixture, AServerThatNeverAnswersIsLeftAfterTheReplyTimeOut) {
  link.connected = true;
  client->Tick();  // sends the request
  EXPECT_TRUE(client->IpRequestPending);
  // One millisecond short of the limit the request still stands, and the tick must not send a
  // second one.
  clock.Advance(kReplyTimeoutMs - 1);
  client->Tick();
  EXPECT_TRUE(client->IpRequestPending);
  EXPECT_EQ(link.sent.size(), 1u);
  clock.Advance(1);
  client->Tick();
  EXPECT_FALSE(client->IpRequestPending);
  EXPECT_EQ(host.statuses.back(), ">> Server error reply time-out");
  // The link was set connected by hand above, so this one connect is the client's own after the
  // time-out.
  EXPECT_EQ(link.connects, 1);  // and it reconnects for the next request
}

// An error drops the part of the reply already received, and its number is shown as it came.
TEST_F(StreamFixture, SocketErrorsReachTheStatusLine) {
  client->OnRead("partial");
  client->OnError(10061);
  EXPECT_TRUE(client->IpReplyBuffer.empty());
  EXPECT_EQ(host.statuses.back(), ">> Server error 10061");
}

}  // namespace
}  // namespace veridan::net
