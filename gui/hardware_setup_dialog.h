// The Qt form of the hardware set-up window: controls that call the core rules and show
// what they leave.
#pragma once

#include <QDialog>
#include <array>

#include "core/instrument/hardware_setup.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace veridan::gui {

class HardwareSetupDialog : public QDialog {
  Q_OBJECT
 public:
  HardwareSetupDialog(instrument::HardwareSetup& setup, QWidget* parent);

  // Controls by caption, for tests.
  QCheckBox* Box(instrument::SetupBox box) const { return boxes_[static_cast<std::size_t>(box)]; }
  QRadioButton* PortButton(int index) const { return ports_[static_cast<std::size_t>(index)]; }
  QRadioButton* TypeButton(int type) const { return types_[static_cast<std::size_t>(type - 1)]; }
  QSpinBox* ChannelControl() const { return channel_; }
  QLineEdit* PortField() const { return portField_; }
  QPushButton* ExitButton() const { return exit_; }

 private:
  void Refresh();

  instrument::HardwareSetup& setup_;
  std::array<QCheckBox*, instrument::kSetupBoxCount> boxes_{};
  std::array<QRadioButton*, 9> ports_{};
  std::array<QRadioButton*, 6> types_{};
  QSpinBox* channel_ = nullptr;
  QLineEdit* portField_ = nullptr;
  QPushButton* other_ = nullptr;
  QPushButton* exit_ = nullptr;
  bool refreshing_ = false;
};

// The view the menu handler runs: the dialog, modal over `parent`.
class QtHardwareSetupView : public instrument::HardwareSetupView {
 public:
  explicit QtHardwareSetupView(QWidget* parent) : parent_(parent) {}
  void Run(instrument::HardwareSetup& setup) override;

 private:
  QWidget* parent_;
};

}  // namespace veridan::gui
