// The scan cycle on the MicroNIR link: requests on its ticks, the scale applied to what the
// instrument sends, and averaging over several spectra.
#include <gtest/gtest.h>

#include <cstring>

#include "core/acquisition/scan_cycle.h"
#include "core/instrument/micronir.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::acquisition {
namespace {

constexpr int kPixels = 200;

// Answers "XM" with "ready" and "Xm0,n" with the next spectrum: value i of spectrum k is
// (k + 1) * (i + 1).
class SpectrumPort : public instrument::SerialLink {
 public:
  bool Open(const std::string&) override { return true; }
  void Close() override {}
  void Send(std::string_view text) override {
    sent.emplace_back(text);
    if (text == "XM\r") incoming += "ready\r\n";
    if (text == "Xm0," + std::to_string(kPixels) + "\r") {
      for (int i = 0; i < kPixels; ++i) {
        const float v = static_cast<float>((spectra + 1) * (i + 1));
        char bytes[4];
        std::memcpy(bytes, &v, 4);  // the test host is little-endian, as the instrument
        incoming.append(bytes, 4);
      }
      ++spectra;
    }
  }
  std::string Receive(std::size_t maxBytes) override {
    const std::string out = incoming.substr(0, maxBytes);
    incoming.erase(0, out.size());
    return out;
  }
  std::vector<std::string> sent;
  std::string incoming = "minWl: 0908\r\nmaxWl: 1108\r\n";
  int spectra = 0;
};

class MicroNirCycle : public ::testing::Test, public testing::EngineFixture {
 protected:
  MicroNirCycle() {
    st.MiniNIR = true;
    st.StartupPhase = false;
    st.AverageDarkBaseline = false;
    st.MicroNir.ConnectPending = false;
    st.MicroNir.FirstInit = false;
    st.MicroNir.WindowVisible = false;
    link.Open("/dev/pts/test");
  }
  AcquisitionPorts LinkPorts() {
    auto p = Ports();
    p.microNir = &link;
    return p;
  }
  // Ticks until a trace is drawn (at most 20).
  bool NextTrace() {
    const int before = display.plots;
    for (int i = 0; i < 20 && display.plots == before; ++i) DoScan(nirAcq);
    return display.plots > before;
  }
  SpectrumPort port;
  instrument::MicroNirLink link{ctx, port};
  Acquisition nirAcq{ctx, LinkPorts()};
};

TEST_F(MicroNirCycle, SpectraAreScaledAndAveraged) {
  struct Case {
    int average, integrationMs;
    float want;  // shown at pixel 149, computed from the port's values by hand
  };
  // Pixel 149 of spectrum k (from 0) holds 150 (k + 1).
  const Case cases[] = {
      {1, 100, 10.0f * 150 * 1},            // the default factor of 10
      {1, 4, 4 * 0.5f * 150 * 2},           // short exposures: factor integration x 0.5
      {2, 100, 10.0f * 150 * (3 + 4) / 2},  // the mean of the 3rd and 4th spectra
  };
  int spectra = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.average);
    st.ScansToAverage = c.average;
    st.IntegrationMs = c.integrationMs;
    if (c.average == 2) st.MicroNir.Scale = 10.0f;
    ASSERT_TRUE(NextTrace());
    spectra += c.average;
    EXPECT_EQ(port.spectra, spectra);
    EXPECT_FLOAT_EQ(display.lastPlot[149], c.want);
    EXPECT_EQ(device.calls.size(), 0u);  // the device library is never asked
  }
  // Requests went out one at a time: "XM", then the transfer, per spectrum.
  int xm = 0, transfers = 0;
  for (const auto& s : port.sent) {
    xm += s == "XM\r";
    transfers += s.rfind("Xm0,", 0) == 0;
  }
  EXPECT_EQ(transfers, spectra);
  EXPECT_EQ(xm, spectra);
}

}  // namespace
}  // namespace veridan::acquisition
