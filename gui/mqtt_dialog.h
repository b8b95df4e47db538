// The Setup menu's broker window: the [MQTT] settings and the connection state; and the
// status-bar field that says what publishing is doing when it has something to say.
#pragma once

#include <QDialog>

#include "core/publish/service.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QSpinBox;
class QTimer;

namespace veridan::gui {

class MqttDialog : public QDialog {
 public:
  MqttDialog(QWidget* parent, publish::PublishingService& service,
             std::filesystem::path installDir);
  // What the OK button does; public for the tests.
  bool Apply();
  QLineEdit* broker() { return broker_; }
  QLineEdit* password() { return password_; }
  QLabel* state() { return state_; }

 private:
  void Refresh();
  publish::PublishingService& service_;
  std::filesystem::path installDir_;
  QLineEdit *broker_, *clientId_, *prefix_, *user_, *password_, *caFile_;
  QCheckBox *tls_, *forgetPassword_;
  QSpinBox *spectra_, *spoolMB_;
  QLabel *state_, *error_;
  QTimer* timer_;
};

// Shows the dialog modally.
void RunMqttDialog(QWidget* parent, publish::PublishingService& service,
                   const std::filesystem::path& installDir);

// A permanent status-bar field showing PublishingService::StatusLine, refreshed twice a second.
void InstallMqttStatusField(QMainWindow* window, publish::PublishingService& service);

}  // namespace veridan::gui
