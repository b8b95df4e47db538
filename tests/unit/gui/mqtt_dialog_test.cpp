// The broker window: bad settings are refused in the window and nothing is saved; good ones
// are saved and connect to a real broker; the stored password is never put into the window.
#include "gui/mqtt_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui_fixture.h"
#include "tests/support/mosquitto_broker.h"

namespace veridan::gui {
namespace {

namespace fs = std::filesystem;

std::string ReadKvIni(const fs::path& dir) {
  std::ifstream in(dir / "kv.ini");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(MqttDialogTest, RefusesBadSettingsSavesGoodOnesAndShowsTheConnection) {
  if (!veridan::testing::MosquittoAvailable()) GTEST_SKIP() << "mosquitto is not installed";
  veridan::testing::App();
  const fs::path dir = fs::path(::testing::TempDir()) / "mqtt-dialog";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "kv.ini") << "[MQTT]\r\nUsername=lab\r\nPassword=s3cret\r\n";
  veridan::testing::MosquittoBroker broker(dir / "broker");
  ASSERT_TRUE(broker.Start());

  publish::PublishingService service(dir);
  MqttDialog dialog(nullptr, service, dir);
  EXPECT_TRUE(dialog.password()->text().isEmpty());
  EXPECT_EQ(dialog.state()->text(), "Off");

  dialog.broker()->setText("127.0.0.1:0");
  EXPECT_FALSE(dialog.Apply());
  EXPECT_NE(dialog.findChild<QLabel*>("SettingsError")->text().toStdString().find("port"),
            std::string::npos);
  EXPECT_EQ(ReadKvIni(dir).find("Broker"), std::string::npos);  // nothing saved

  dialog.broker()->setText(QString::fromStdString(broker.address()));
  ASSERT_TRUE(dialog.Apply());
  const std::string ini = ReadKvIni(dir);
  EXPECT_NE(ini.find("Broker=" + broker.address()), std::string::npos);
  EXPECT_NE(ini.find("Password=s3cret"), std::string::npos);  // the empty field kept it
  // The window's timer brings the state line up to date.
  for (int i = 0; i < 300 && !dialog.state()->text().startsWith("Connected"); ++i) {
    QThread::msleep(10);
    QApplication::processEvents();
  }
  EXPECT_EQ(dialog.state()->text().left(12), "Connected to");
  EXPECT_EQ(dialog.state()->text().toStdString().find("s3cret"), std::string::npos);
  if (const char* shots = std::getenv("VERIDAN_SCREENSHOT_DIR")) {
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save(QString(shots) + "/veridan-mqtt-dialog.png");
  }
}

}  // namespace
}  // namespace veridan::gui
