// The units served: names and coefficients from each unit's EEPROM (or the settings), the
// settings a client sends reaching the library, spectra handed over with their frame count.
#include "core/server/unit_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/instrument/wavelength.h"
#include "tests/support/recording_device.h"

namespace veridan::server {
namespace {

// Units with EEPROM images; the library's current unit is the one last polled or timed.
class Units : public testing::RecordingDevice {
 public:
  std::map<int, std::map<std::uint16_t, std::string>> eeprom;  // channel -> record -> text
  int current = 1;
  std::mutex m;
  int Scan(int channel, const float** spectrum) override {
    std::lock_guard lock(m);
    current = channel;
    for (int i = 0; i < 2051; ++i) buffer[i] = static_cast<float>(channel * 1000 + i);
    return RecordingDevice::Scan(channel, spectrum);
  }
  void RateOn(int channel, int ms) override {
    std::lock_guard lock(m);
    current = channel;
    RecordingDevice::RateOn(channel, ms);
  }
  void XtRate(int c) override {
    std::lock_guard lock(m);
    RecordingDevice::XtRate(c);
  }
  void Update(int a, int s, int t) override {
    std::lock_guard lock(m);
    RecordingDevice::Update(a, s, t);
  }
  bool EeRead(std::uint16_t a, std::uint8_t* data) override {
    std::fill(data, data + 32, std::uint8_t{0xFF});
    const auto unit = eeprom.find(current);
    if (unit == eeprom.end()) return false;  // a port digitizer: no EEPROM
    const auto rec = unit->second.find(a);
    if (rec != unit->second.end()) {
      std::fill(data, data + 32, std::uint8_t{' '});
      std::memcpy(data, rec->second.data(), std::min<std::size_t>(rec->second.size(), 32));
    }
    return true;
  }
  std::vector<std::string> CommandsLocked() {
    std::lock_guard lock(m);
    return Commands();
  }
};

void Program(Units& d, int channel, const std::string& text, const std::string& c1,
             const std::string& c2, const std::string& c3, const std::string& c4) {
  d.eeprom[channel] = {{32, text}, {128, c1}, {160, c2}, {192, c3}, {224, c4}};
}

// Waits (in real time, at most 5 s) for the unit thread to get somewhere.
template <class Done>
bool Until(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

state::InstrumentState Settings() {
  state::InstrumentState st;
  for (int n = 1; n <= 8; ++n) st.ChannelIntegrationMs[n] = 20 * n;
  st.XTimingLevel = 1;
  st.BoxcarLevel = 2;
  st.ScansToAverage = 3;
  for (int n = 0; n <= 8; ++n) st.Wavelength.Coefficients[n] = {0.3, 0.0001, 190.0 + n, 0.0};
  return st;
}

TEST(UnitService, NamesAndCoefficientsComeFromEachUnit) {
  Units d;
  d.deviceCount = 2;
  Program(d, 1, "SIM-2048 #S0001 f1 g2", "0.602", "-0.00004", "351.0", "0.0");
  Program(d, 2, "Model B #77-12", "0.7", "0", "352.5", "1e-9");
  UnitService units(d, [](const std::string&) {});
  ASSERT_EQ(units.Open({}, Settings()), "");
  ASSERT_EQ(units.Units().size(), 2u);
  EXPECT_EQ(units.Units()[0].id, "0001");
  EXPECT_EQ(units.Units()[1].id, "7712");
  EXPECT_EQ(units.Find("7712"), 1);
  EXPECT_EQ(units.Find("0002"), -1);
  const auto& a = units.Units()[0].coeffs;
  EXPECT_DOUBLE_EQ(a[0], 0.602);
  EXPECT_DOUBLE_EQ(a[1], -0.00004);
  EXPECT_DOUBLE_EQ(a[2], 351.0);
  EXPECT_DOUBLE_EQ(a[3], 0.0);
  // A zero quadratic keeps the settings' one, in unit scale (four times the program's).
  const auto& b = units.Units()[1].coeffs;
  EXPECT_DOUBLE_EQ(b[1], 4 * 0.0001);
  EXPECT_DOUBLE_EQ(b[3], 1e-9);
  EXPECT_TRUE(units.Units()[1].fromUnit);

  // Each unit was timed by its own setting before its first scan; the shared three once.
  const auto cmds = d.Commands();
  EXPECT_EQ(cmds[2], "XtRate(1)");
  EXPECT_EQ(cmds[3], "Update(3,2,0)");
  EXPECT_EQ(d.rateChannels, (std::vector<int>{1, 2}));
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "Rate(40)"), cmds.end());
  EXPECT_EQ(units.Settings(1), (UnitSettings{40, 2, 2, 3}));
}

TEST(UnitService, UnitsWithoutSerialsAreNamedByChannel) {
  Units d;
  d.deviceCount = 2;
  Program(d, 1, "SIM-2048 #S0001", "0.602", "-0.00004", "351.0", "0.0");
  // Unit 2 has no EEPROM: its coefficients are the settings' ones in unit scale.
  UnitService units(d, [](const std::string&) {});
  ASSERT_EQ(units.Open({}, Settings()), "");
  EXPECT_EQ(units.Units()[0].id, "1");
  EXPECT_EQ(units.Units()[1].id, "2");
  EXPECT_FALSE(units.Units()[1].fromUnit);
  const auto& c = units.Units()[1].coeffs;
  EXPECT_DOUBLE_EQ(c[0], 0.6);
  EXPECT_DOUBLE_EQ(c[1], 0.0004);
  EXPECT_DOUBLE_EQ(c[2], 192.0);

  Units e;
  e.deviceCount = 2;
  Program(e, 1, "A #5", "1", "1", "1", "0");
  Program(e, 2, "B #5", "1", "1", "1", "0");
  UnitService same(e, [](const std::string&) {});
  ASSERT_EQ(same.Open({}, Settings()), "");
  EXPECT_EQ(same.Units()[1].id, "2") << "two units with one serial are named by channel";

  Units f;
  UnitService named(f, [](const std::string&) {});
  ASSERT_EQ(named.Open({{"1234567890"}}, Settings()), "");
  EXPECT_EQ(named.Units()[0].id, "1234567890");
  Units g;
  UnitService bad(g, [](const std::string&) {});
  EXPECT_NE(bad.Open({{"12a"}}, Settings()), "");
}

TEST(UnitService, NoUnitIsAClearError) {
  Units d;
  d.deviceCount = 0;
  UnitService units(d, [](const std::string&) {});
  EXPECT_NE(units.Open({}, Settings()).find("no spectrometer found"), std::string::npos);
}

// Two units without EEPROM behind an interface that does or does not read ahead.
struct TwoUnits {
  Units d;
  UnitService units{d, [](const std::string&) {}};
  explicit TwoUnits(bool readsAhead) {
    d.deviceCount = 2;
    d.readsAhead = readsAhead;
  }
};

TEST(UnitService, SettingsReachTheLibraryAndSpectraArrive) {
  TwoUnits two(true);
  auto& d = two.d;
  auto& units = two.units;
  ASSERT_EQ(units.Open({}, Settings()), "");
  SpectrumSnapshot s;
  ASSERT_TRUE(units.Latest(1, s)) << "the first spectrum is taken at start";
  EXPECT_EQ(s.values[5], 2005.0f);
  units.Start();
  const auto g0 = units.Generation(0);
  ASSERT_TRUE(Until([&] { return units.Generation(0) > g0 + 2; }));
  ASSERT_TRUE(units.Latest(0, s));
  EXPECT_GT(s.frame, 1);
  EXPECT_EQ(s.values[0], 1000.0f);

  units.Apply(1, {55, 2, 2, 3});  // only unit 2's own time changes
  ASSERT_TRUE(Until([&] {
    const auto c = d.CommandsLocked();
    return std::find(c.begin(), c.end(), "Rate(55)") != c.end();
  }));
  units.Apply(0, {20, 3, 4, 10});  // the shared three: sent, then every unit's time again
  ASSERT_TRUE(Until([&] {
    const auto c = d.CommandsLocked();
    return std::find(c.begin(), c.end(), "Update(10,4,0)") != c.end();
  }));
  units.Stop();
  const auto c = d.Commands();
  const auto xt = std::find(c.begin(), c.end(), "XtRate(2)");
  ASSERT_NE(xt, c.end());
  EXPECT_EQ(*(xt + 1), "Update(10,4,0)");
  EXPECT_EQ(*(xt + 2), "Rate(20)");
  EXPECT_EQ(*(xt + 3), "Rate(55)");
  EXPECT_EQ(units.Settings(1), (UnitSettings{55, 3, 4, 10}));
  EXPECT_EQ(units.Settings(0), (UnitSettings{20, 3, 4, 10}));
  EXPECT_EQ(c.back(), "Close");
}

TEST(UnitService, WithoutReadAheadTheUnitsTakeTurns) {
  // Port digitizers: a poll of another channel would abandon the running exposure, so a unit is
  // polled until its spectrum (or time-out) before the next one's turn.
  TwoUnits two(false);
  auto& d = two.d;
  auto& units = two.units;
  ASSERT_EQ(units.Open({}, Settings()), "");
  {
    std::lock_guard lock(d.m);
    d.calls.clear();
    // Unit 1 pending twice then ready; unit 2 ready; unit 1 timing out; unit 2 ready.
    d.scanResults = {platform::kScanPending, platform::kScanPending, platform::kScanReady,
                     platform::kScanReady,   platform::kScanTimeout, platform::kScanReady};
  }
  units.Start();
  Until([&] {
    std::lock_guard lock(d.m);
    return d.calls.size() >= 6;
  });
  units.Stop();
  std::vector<std::string> scans;
  for (const auto& c : d.calls)
    if (c.rfind("Scan(", 0) == 0 && scans.size() < 6) scans.push_back(c);
  EXPECT_EQ(scans, (std::vector<std::string>{"Scan(1)", "Scan(1)", "Scan(1)", "Scan(2)", "Scan(1)",
                                             "Scan(2)"}));
}

}  // namespace
}  // namespace veridan::server
