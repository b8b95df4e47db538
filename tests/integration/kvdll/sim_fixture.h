// Shared set-up of the library-against-simulator tests: a private install folder, the message
// boxes the library shows, and polling helpers.
#pragma once

#include <gtest/gtest.h>
#include <kvdll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ini_file.h"
#include "sim/simulator.h"

namespace veridan::integration {

struct Box {
  int kind;
  std::string text;
  int buttons;
};

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kvdll-it-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("VERIDAN_HOME", dir_.c_str(), 1);
    for (const char* v : {"KVD_SIM", "KVD_SIM_DEVICES", "KVD_SIM_NOISE", "KVD_SIM_FAULT",
                          "KVD_SIM_FAULT_UNIT", "KVD_SIM_FAULT_AFTER", "KVD_SIM_REPLUG_MS"}) {
      ::unsetenv(v);
    }
    KVDsetMessageBox(&SimulatorTest::OnBox, this);
  }
  void TearDown() override {
    while (opened_ > 0) Close();
    KVDsetMessageBox(nullptr, nullptr);
    sim::Deactivate();
    std::filesystem::remove_all(dir_);
  }

  // kv.ini lines, written before the library opens.
  void Settings(const std::string& text) { std::ofstream(dir_ / "kv.ini") << text; }
  std::string Ini(const std::string& section, const std::string& key) {
    return common::IniFile(dir_ / "kv.ini").ReadString(section, key, "<missing>");
  }

  int Init() {
    ++opened_;
    return KVDinit();
  }
  void Close() {
    --opened_;
    KVDclose();
  }

  // Polls like the program's timer (with a short period) until the scan is no longer pending.
  int ScanUntilDone(int channel, float** spectrum, int maxPolls = 2000) {
    for (int i = 0; i < maxPolls; ++i) {
      const int r = KVDscan(channel, spectrum);
      if (r != KVD_SCAN_PENDING) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return KVD_SCAN_PENDING;
  }

  std::vector<Box> boxes;
  int answer = KVD_ID_YES;

 private:
  static int OnBox(void* context, int kind, const char* text, int buttons) {
    auto* self = static_cast<SimulatorTest*>(context);
    self->boxes.push_back({kind, text, buttons});
    return (buttons & ~KVD_MB_DEFAULT_NO) == KVD_MB_YESNO ? self->answer : KVD_ID_OK;
  }

  std::filesystem::path dir_;
  int opened_ = 0;
};

// The test pattern's value of raw word `word` of frame `frame` of unit `unit`.
inline float Pattern(int unit, int frame, int word) {
  return static_cast<float>(4 * word + 1000 * unit + 100 * (frame % 8));
}

}  // namespace veridan::integration
