// The client's state machine over real sockets, against a Python standard-library server with
// fixed replies and against veridan-server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/net/client.h"
#include "core/net/tcp_link.h"
#include "tests/support/listening_process.h"

namespace veridan::net {
namespace {

using ServerProcess = testing::ListeningProcess;

// The tests start a server process, point a Session at its port and let the client run until this
// host has counted enough draws. Session joins a real client to a TCP link and to a clock built on
// that link, and makes the client the link's event receiver. Replies are handled while the link is
// pumped, so each wait here is a loop around Pump with a deadline on the steady clock.
class RecordingHost : public ClientHost {
 public:
  int draws = 0;
  std::vector<std::string> statuses;
  void SetScanTimerEnabled(bool) override {}
  void SetPollTimer(bool, int) override {}
  void DrawWorkSpectrum() override { ++draws; }
  void ShowStatus(const std::string& m) override { statuses.push_back(m); }
  void Repaint() override {}
};

// The member order matters: the clock is built from the link, and the client from the four members
// before it and the clock, so it must stay last.
struct Session {
  state::InstrumentState st;
  TcpLink link;
  PumpingClock clock{link};
  RecordingHost host;
  IpClient client{st, clock, link, host, ::testing::TempDir()};
  Session() {
    st.AllocateStores(false);
    link.SetEvents(&client);
  }
  // Streams until `count` spectra arrived or ten seconds passed.
  bool Stream(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host.draws < count && std::chrono::steady_clock::now() < end) {
      client.Tick();
      link.Pump(50);
    }
    // Draws are counted from the start of the session, so a second call needs a higher count to
    // wait for new spectra.
    return host.draws >= count;
  }
};

bool HavePython() {
  // The exit status is 0 only if the interpreter starts and the import succeeds.
  return std::system("python3 -c 'import http.server' >/dev/null 2>&1") == 0;
}

TEST(NetPeer, PythonServerGivesIdCoefficientsAndAWholeSpectrum) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  ServerProcess server({"python3", NET_TEST_DIR "/fixed_server.py"});
  ASSERT_GT(server.Port(), 0);
  Session s;
  ASSERT_EQ(s.client.Setup("127.0.0.1", server.Port()), "");
  EXPECT_EQ(s.client.IpDeviceId, "7310042");
  EXPECT_DOUBLE_EQ(s.st.Wavelength.Coefficients[1].C1, 0.4);
  EXPECT_DOUBLE_EQ(s.st.Wavelength.Coefficients[1].C3, 350.5);
  ASSERT_TRUE(s.Stream(2));
  // The server's values are 1000.25 + 0.5 i, decimals and all.
  for (int i : {0, 1, 1000, 2047})
    EXPECT_FLOAT_EQ((*s.st.WorkSpectrum)[i], 1000.25f + 0.5f * i) << i;
}

TEST(NetPeer, ServerStreamsTheSimulatedUnitAndTakesParameters) {
  const std::string home = ::testing::TempDir() + "veridan-server-home";
  std::filesystem::create_directories(home);
  // Port 0 lets the system pick a free port, which server.Port() then reports.
  ServerProcess server(
      {VERIDAN_SERVER, "--sim", "pattern", "--listen", "127.0.0.1:0", "--install-dir", home});
  ASSERT_GT(server.Port(), 0);
  Session s;
  ASSERT_EQ(s.client.Setup("127.0.0.1", server.Port()), "");
  // The simulated unit's serial number is S0001 (sim/README.md).
  EXPECT_EQ(s.client.IpDeviceId, "0001");
  ASSERT_TRUE(s.Stream(3));
  // The simulator's test pattern rises by 4 counts per pixel (sim/README.md).
  const auto& w = *s.st.WorkSpectrum;
  // Neighbours are compared, so a constant offset in the spectrum does not matter.
  for (int i : {100, 500, 1500}) EXPECT_NEAR(w[i + 1] - w[i], 4.0f, 0.01f) << i;

  // Set parameters, then the server's configuration carries the new integration time.
  s.st.IntegrationMs = 37;
  s.client.IpStreaming = false;
  ASSERT_TRUE(s.client.ConnectAndWait());
  // The order is int_time, x_timing, x_smooth, scans_to_avg, so 37 is the integration time looked
  // for below.
  s.client.SetParameters(Parameters{37, 2, 0, 1});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.client.IpRequestPending && std::chrono::steady_clock::now() < end) s.link.Pump(50);
  s.client.IpStreaming = false;
  ASSERT_TRUE(s.client.ConnectAndWait());
  s.client.CoefficientsRead = false;
  s.link.Send(ConfigRequest(s.client.IpDeviceId));
  std::string reply;
  // Gathers the raw reply, which may come in several reads. An error also sets closed, so the wait
  // below ends early.
  struct Capture : NetEvents {
    std::string* out;
    bool closed = false;
    void OnConnected() override {}
    void OnRead(std::string_view c) override { out->append(c); }
    void OnDisconnected() override { closed = true; }
    void OnError(int) override { closed = true; }
  } capture;
  capture.out = &reply;
  // Swapped in before the next Pump, so the reply goes to capture and not to the client.
  s.link.SetEvents(&capture);
  const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!capture.closed && std::chrono::steady_clock::now() < end2) s.link.Pump(50);
  EXPECT_NE(reply.find("\"int_time\":37"), std::string::npos) << reply;
}

}  // namespace
}  // namespace veridan::net
