// The client over QTcpSocket: set-up and streaming from veridan-server on loopback, the server's
// close after each reply taken as the end of the reply, not as an error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "gui/net_client_binding.h"
#include "gui/qt_ports.h"
#include "gui_fixture.h"
#include "tests/support/listening_process.h"

namespace veridan::gui {
namespace {

// The test starts kvsim-server as a child process, learns its port from the line the child prints,
// and lets an IpClient stream from it over a QtNetLink. Host takes the window's place: it counts
// drawings and keeps status texts, and it ignores the timer requests, so the test loop has to call
// Tick itself. The link must know the client as its event receiver before Setup runs.
class Host : public net::ClientHost {
 public:
  int draws = 0;
  std::vector<std::string> statuses;
  void SetScanTimerEnabled(bool) override {}
  void SetPollTimer(bool, int) override {}
  void DrawWorkSpectrum() override { ++draws; }
  void ShowStatus(const std::string& m) override { statuses.push_back(m); }
  void Repaint() override {}
};

TEST(QtNetLinkTest, StreamsFromTheServer) {
  veridan::testing::App();
  const auto home = std::filesystem::path(::testing::TempDir()) / "qt_net_home";
  std::filesystem::create_directories(home);
  veridan::testing::ListeningProcess server(
      {VERIDAN_SERVER, "--sim", "--listen", "127.0.0.1:0", "--install-dir", home.string()});
  const int port = server.Port();
  ASSERT_GT(port, 0);

  state::InstrumentState st;
  st.AllocateStores(false);
  QtClock clock;
  QtNetLink link;
  Host host;
  net::IpClient client(st, clock, link, host, home);
  link.SetEvents(&client);
  EXPECT_EQ(client.Setup("127.0.0.1", port), "");
  EXPECT_EQ(client.IpDeviceId, "0001");
  for (int i = 0; i < 100 && host.draws < 3; ++i) {
    client.Tick();
    clock.Wait(20);
  }
  EXPECT_GE(host.draws, 3);
  EXPECT_TRUE(host.statuses.empty()) << host.statuses.front();
  EXPECT_NEAR((*st.WorkSpectrum)[501] - (*st.WorkSpectrum)[500], 4.0f, 0.01f);
  client.Stop();
}

}  // namespace
}  // namespace veridan::gui
