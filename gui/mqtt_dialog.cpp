// The broker settings window; see mqtt_dialog.h.
#include "gui/mqtt_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace veridan::gui {

// Edits the broker settings in a modal window and shows publishing state both there and in the
// main window's status bar. The constructor fills the fields from the settings stored under the
// install folder; Apply gathers them into a new settings object and hands it to the service, whose
// error text decides whether the window closes. Connection state is polled twice a second by
// timers instead of being signalled. The service is held by reference in both places and must
// outlive them.
MqttDialog::MqttDialog(QWidget* parent, publish::PublishingService& service,
                       std::filesystem::path installDir)
    : QDialog(parent), service_(service), installDir_(std::move(installDir)) {
  setObjectName("MqttDialog");
  setWindowTitle(tr("MQTT broker"));
  // Reads the member, because the parameter was moved from in the initialiser list.
  const publish::MqttSettings s = publish::LoadMqttSettings(installDir_);
  auto* form = new QFormLayout;
  broker_ = new QLineEdit(QString::fromStdString(s.broker));
  broker_->setPlaceholderText(tr("host:port (empty: off)"));
  form->addRow(tr("&Broker"), broker_);
  clientId_ = new QLineEdit(QString::fromStdString(s.clientId));
  clientId_->setPlaceholderText(QString::fromStdString(publish::DefaultClientId(installDir_)));
  form->addRow(tr("&Client ID"), clientId_);
  prefix_ = new QLineEdit(QString::fromStdString(s.topicPrefix));
  // Worked out once from the stored settings, so the hint does not follow a client ID typed
  // afterwards.
  prefix_->setPlaceholderText(QString::fromStdString(
      publish::EffectiveTopicPrefix(s, publish::EffectiveClientId(s, installDir_))));
  form->addRow(tr("&Topic prefix"), prefix_);
  user_ = new QLineEdit(QString::fromStdString(s.username));
  form->addRow(tr("&User name"), user_);
  // The stored password is never put into the window; an empty field keeps it.
  password_ = new QLineEdit;
  password_->setEchoMode(QLineEdit::Password);
  password_->setPlaceholderText(s.password.empty() ? tr("none") : tr("(stored; type to replace)"));
  forgetPassword_ = new QCheckBox(tr("&Forget the stored password"));
  // With no stored password there is nothing to forget, so the box cannot be ticked.
  forgetPassword_->setEnabled(!s.password.empty());
  auto* pw = new QVBoxLayout;
  pw->addWidget(password_);
  pw->addWidget(forgetPassword_);
  // A row holding a layout gets no buddy of its own: the label names the field it opens.
  auto* pwLabel = new QLabel(tr("&Password"));
  pwLabel->setBuddy(password_);
  form->addRow(pwLabel, pw);
  tls_ = new QCheckBox(tr("Use T&LS"));
  tls_->setChecked(s.tls);
  form->addRow(QString(), tls_);
  caFile_ = new QLineEdit(QString::fromStdString(s.caFile));
  caFile_->setPlaceholderText(tr("the system's certificates"));
  auto* browse = new QPushButton(tr("..."));
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, tr("CA file"), caFile_->text(),
                                                   tr("Certificates (*.pem *.crt);;All files (*)"));
    // Cancelling the file dialog returns an empty name, which must not wipe the path already
    // entered.
    if (!f.isEmpty()) caFile_->setText(f);
  });
  auto* ca = new QHBoxLayout;
  ca->addWidget(caFile_);
  ca->addWidget(browse);
  auto* caLabel = new QLabel(tr("C&A file"));
  caLabel->setBuddy(caFile_);
  form->addRow(caLabel, ca);
  spectra_ = new QSpinBox;
  // The range comes before the value: a spin box starts with 0 to 99, so a stored 500 would be cut
  // to 99 if it were set first.
  spectra_->setRange(0, 100000);
  spectra_->setValue(s.spectra);
  // The special text replaces the whole display at the minimum: 0 reads "none", while 5 reads
  // "every 5. spectrum".
  spectra_->setSpecialValueText(tr("none"));
  spectra_->setPrefix(tr("every "));
  spectra_->setSuffix(tr(". spectrum"));
  form->addRow(tr("&Spectra"), spectra_);
  spoolMB_ = new QSpinBox;
  // The minimum is 1, so a smaller stored value is raised to 1 when the field is filled.
  spoolMB_->setRange(1, 65536);
  spoolMB_->setValue(s.spoolMB);
  spoolMB_->setSuffix(tr(" MB"));
  form->addRow(tr("Spool &limit"), spoolMB_);
  state_ = new QLabel;
  state_->setObjectName("ConnectionState");
  state_->setWordWrap(true);
  form->addRow(tr("Connection"), state_);
  error_ = new QLabel;
  error_->setObjectName("SettingsError");
  error_->setStyleSheet("color: #b00000");
  error_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // On an error the window stays open with the message and the entries in place, so the user can
    // correct them.
    if (Apply()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(error_);
  layout->addWidget(buttons);
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
  timer_->start(500);
  // Fills the state at once; the timer's first tick comes only after half a second.
  Refresh();
}

void MqttDialog::Refresh() {
  state_->setText(QString::fromStdString(publish::ConnectionStateText(service_)));
}

// Returns true when the service reports no error. It does not close the window, so it can be
// called more than once.
bool MqttDialog::Apply() {
  publish::MqttSettings s;
  s.broker = broker_->text().trimmed().toStdString();
  s.clientId = clientId_->text().trimmed().toStdString();
  s.topicPrefix = prefix_->text().trimmed().toStdString();
  // User name and password are taken exactly as typed, since spaces may belong to them; the other
  // text fields are trimmed.
  s.username = user_->text().toStdString();
  s.password = password_->text().toStdString();
  s.tls = tls_->isChecked();
  s.caFile = caFile_->text().trimmed().toStdString();
  s.spectra = spectra_->value();
  s.spoolMB = spoolMB_->value();
  const std::string error =
      publish::ApplySettingsClick(service_, installDir_, s, !forgetPassword_->isChecked());
  // Also clears the message of an earlier failed attempt, because success gives an empty text.
  error_->setText(QString::fromStdString(error));
  Refresh();
  return error.empty();
}

void RunMqttDialog(QWidget* parent, publish::PublishingService& service,
                   const std::filesystem::path& installDir) {
  MqttDialog dialog(parent, service, installDir);
  // Blocks until the window is closed; the dialog then goes out of scope and takes its timer with
  // it.
  dialog.exec();
}

void InstallMqttStatusField(QMainWindow* window, publish::PublishingService& service) {
  auto* field = new QLabel(window->statusBar());
  field->setObjectName("MqttStatusField");
  field->hide();
  window->statusBar()->addPermanentWidget(field);
  // The timer is a child of the field and the field is its connection context, so polling ends
  // when the status bar deletes the field.
  auto* timer = new QTimer(field);
  QObject::connect(timer, &QTimer::timeout, field, [field, &service] {
    const QString text = QString::fromStdString(service.StatusLine());
    // Setting the text only when it differs avoids needless layout and repaint work on each tick.
    if (text != field->text()) field->setText(text);
    // An empty status line hides the field, giving its space back to the status bar.
    field->setVisible(!text.isEmpty());
  });
  timer->start(500);
}

}  // namespace veridan::gui
