// Offscreen Qt set-up for window tests: the application object, a private home and install
// folder, lenient dialogs that answer by script or with the default button, a fake device.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/device_api.h"
#include "core/platform/paths.h"
#include "core/platform/unattended_dialogs.h"
#include "core/platform/user_dialogs.h"
#include "gui/main_window.h"
#include "tests/support/ready_device.h"

namespace veridan::testing {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Answers every box with its first positive button and every input box from a per-caption
// queue (the default text when the queue is empty); records what was shown.
class AutoDialogs : public platform::UnattendedDialogs {
 public:
  std::vector<std::string> messages;
  std::vector<std::string> inputs;
  std::map<std::string, std::deque<std::string>> answers;
  std::map<std::string, platform::DialogResult> messageAnswers;  // by text
  // Runs while a box is "open" (before it is answered), as a person would take time to read it.
  std::function<void(const std::string&)> whileShown;

  platform::DialogResult Message(platform::MessageKind, const std::string&, const std::string& text,
                                 platform::Buttons buttons) override {
    messages.push_back(text);
    if (whileShown) whileShown(text);
    if (auto it = messageAnswers.find(text); it != messageAnswers.end()) return it->second;
    if (buttons & platform::kYes) return platform::DialogResult::Yes;
    if (buttons & platform::kOk) return platform::DialogResult::Ok;
    if (buttons & platform::kRetry) return platform::DialogResult::Retry;
    return platform::DialogResult::Ignore;
  }
  std::optional<std::string> Input(const std::string& caption, const std::string&,
                                   const std::string& def) override {
    inputs.push_back(caption);
    auto& q = answers[caption];
    if (q.empty()) return def;
    auto a = q.front();
    q.pop_front();
    return a;
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t) override { return std::nullopt; }
};

// One instrument that always has a scan ready, 20000 counts flat unless told otherwise.
class FakeDevice : public ReadyDevice {
 public:
  explicit FakeDevice(float level = 20000.0f) : ReadyDevice(level) { fifoDepth = 0; }
};

class GuiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    std::string pattern = (std::filesystem::temp_directory_path() / "veridan-gui-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    install_ = root_ / "install";
    setenv("HOME", root_.c_str(), 1);
    setenv("VERIDAN_ROOT", root_.c_str(), 1);
    setenv("VERIDAN_HOME", install_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    platform::SeedInstallFolder(install_, VERIDAN_TEST_DATA_DIR);
  }
  void TearDown() override {
    window.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void Open(platform::DeviceApi* device) {
    gui::MainWindowOptions o;
    o.installDir = install_;
    o.dialogs = &dialogs;
    o.device = device;
    o.startOnActivation = false;
    window = std::make_unique<gui::MainWindow>(o);
    window->resize(1000, 700);
    window->show();
    QApplication::processEvents();
    window->DoFormCreate();
  }

  // Runs the event loop until `done` holds; false after `ms`.
  static bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QTest::qWait(10);
    }
    return true;
  }

  std::filesystem::path root_, install_;
  AutoDialogs dialogs;
  std::unique_ptr<gui::MainWindow> window;
};

}  // namespace veridan::testing
