// The hardware set-up window's controls; every rule lives in instrument::HardwareSetup.
#include "gui/hardware_setup_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace veridan::gui {

using instrument::SetupBox;

HardwareSetupDialog::HardwareSetupDialog(instrument::HardwareSetup& setup, QWidget* parent)
    : QDialog(parent), setup_(setup) {
  setObjectName("Form2");
  setWindowTitle(instrument::kHardwareSetupCaption);
  auto* top = new QHBoxLayout(this);

  auto* portGroup = new QGroupBox(" Port Address ", this);
  auto* portLayout = new QVBoxLayout(portGroup);
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    const auto& b = instrument::kPortButtons[i];
    auto* r = new QRadioButton(b.caption, portGroup);
    r->setAutoExclusive(false);  // no button is checked for a port without one
    // The clicked signal comes from the user and not from setChecked. Since the buttons do not
    // exclude one another, the Refresh after the click is what clears the one ticked before.
    connect(r, &QRadioButton::clicked, this, [this, port = b.port] {
      if (refreshing_) return;
      setup_.ClickPortButton(port);
      Refresh();
    });
    ports_[i] = r;
    portLayout->addWidget(r);
  }
  auto* fieldRow = new QGridLayout;
  fieldRow->addWidget(new QLabel("Parallel", portGroup), 0, 0);
  fieldRow->addWidget(new QLabel("Port", portGroup), 1, 0);
  portField_ = new QLineEdit(portGroup);
  portField_->setObjectName("PortField");
  portField_->setMaxLength(8);
  fieldRow->addWidget(portField_, 1, 1);
  fieldRow->addWidget(new QLabel(" Hex", portGroup), 1, 2);
  portLayout->addLayout(fieldRow);
  // textEdited is not sent for setText, so Refresh can fill the field without the text coming back
  // here as an edit.
  connect(portField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { setup_.SetPortText(text.toStdString()); });
  top->addWidget(portGroup);

  auto* typeGroup = new QGroupBox(" Detector Type ", this);
  auto* typeLayout = new QVBoxLayout(typeGroup);
  // Types count from 1 and the arrays from 0, so type 1 uses caption 0 and slot 0.
  for (int t = 1; t <= 6; ++t) {
    auto* r = new QRadioButton(instrument::kDetectorTypeCaptions[static_cast<std::size_t>(t - 1)],
                               typeGroup);
    r->setAutoExclusive(false);
    connect(r, &QRadioButton::clicked, this, [this, t] {
      if (refreshing_) return;
      setup_.ClickTypeButton(t);
      Refresh();
    });
    types_[static_cast<std::size_t>(t - 1)] = r;
    typeLayout->addWidget(r);
  }
  auto* chanRow = new QHBoxLayout;
  chanRow->addWidget(new QLabel("Detector Type Channel", typeGroup));
  channel_ = new QSpinBox(typeGroup);
  channel_->setRange(1, 8);
  connect(channel_, &QSpinBox::valueChanged, this, [this](int value) {
    if (refreshing_) return;
    // Only the direction of the change is passed on: going from 3 to 4 asks for one step up.
    // Refresh then shows the channel the setup has arrived at.
    setup_.StepChannel(value > setup_.ShownChannel() ? +1 : -1);
    Refresh();
  });
  chanRow->addWidget(channel_);
  typeLayout->addLayout(chanRow);
  top->addWidget(typeGroup);

  auto* right = new QVBoxLayout;
  for (int b = 0; b < instrument::kSetupBoxCount; ++b) {
    const auto box = static_cast<SetupBox>(b);
    auto* c = new QCheckBox(instrument::SetupBoxCaption(box), this);
    // toggled is also sent when Refresh calls setChecked, so the guard is what keeps a refresh
    // from writing boxes back into the setup.
    connect(c, &QCheckBox::toggled, this, [this, box](bool on) {
      if (refreshing_) return;
      setup_.SetBox(box, on);
      Refresh();
    });
    boxes_[static_cast<std::size_t>(b)] = c;
    right->addWidget(c);
  }
  other_ = new QPushButton("Click for other  Spectro Options", this);
  connect(other_, &QPushButton::clicked, this, [this] { setup_.OtherOptionsClick(); });
  right->addWidget(other_);
  exit_ = new QPushButton("E&xit Setup", this);
  exit_->setObjectName("ExitSetup");
  connect(exit_, &QPushButton::clicked, this, [this] {
    // The field's text is handed over once more so that the exit check works on what is shown.
    // When ExitClick returns false, the window stays open.
    setup_.SetPortText(portField_->text().toStdString());
    if (setup_.ExitClick()) accept();
  });
  right->addWidget(exit_);
  right->addStretch();
  top->addLayout(right);
  // Comes last because it touches the controls created above.
  Refresh();
}

void HardwareSetupDialog::Refresh() {
  // Setting boxes and the channel sends their change signals. Without this flag the handlers would
  // change the setup and call Refresh again while half of the controls still show old values.
  refreshing_ = true;
  for (int b = 0; b < instrument::kSetupBoxCount; ++b) {
    boxes_[static_cast<std::size_t>(b)]->setChecked(setup_.Box(static_cast<SetupBox>(b)));
  }
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    // A port that matches no button leaves them all clear.
    ports_[i]->setChecked(instrument::kPortButtons[i].port == setup_.PortAddress());
    ports_[i]->setEnabled(setup_.PortControlsEnabled());
  }
  portField_->setEnabled(setup_.PortControlsEnabled());
  // Text that already matches is left alone, because setText would move the cursor to the end
  // while the user is typing.
  if (portField_->text().toStdString() != setup_.PortText()) {
    portField_->setText(QString::fromStdString(setup_.PortText()));
  }
  for (int t = 1; t <= 6; ++t)
    types_[static_cast<std::size_t>(t - 1)]->setChecked(t == setup_.ShownType());
  channel_->setValue(setup_.ShownChannel());
  refreshing_ = false;
}

void QtHardwareSetupView::Run(instrument::HardwareSetup& setup) {
  // A new dialog is built for each run, so it starts from the current state of the setup; exec
  // returns once it is closed.
  HardwareSetupDialog dialog(setup, parent_);
  dialog.exec();
}

}  // namespace veridan::gui
