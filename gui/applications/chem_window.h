// The concentration window: method fields, the point editor and buttons bound to the core
// handlers.
#pragma once

#include <functional>

#include "core/applications/chem/chem_window.h"
#include "gui/applications/application_window.h"

class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;

namespace veridan::gui {

class ChemWindow : public ApplicationWindow {
  Q_OBJECT
 public:
  ChemWindow(applications::chem::ChemApplication& app, std::function<void()> zeroReference,
             QWidget* parent);
  void CanvasChanged() override;
  // Shows the core's fields, captions and which controls are offered.
  void Refresh();
  QLineEdit* Field(const QString& objectName) const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QLineEdit* AddField(const QString& objectName, const QString& label, std::string* target);
  applications::chem::ChemApplication& app_;
  QPushButton* open_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* sample_ = nullptr;
  QPushButton* log_ = nullptr;
  QLabel* percent_ = nullptr;
  QWidget* editor_ = nullptr;
  QSpinBox* item_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* wave_ = nullptr;
  QLineEdit* a_ = nullptr;
  QLineEdit* b_ = nullptr;
  QLineEdit* r_ = nullptr;
  QLineEdit* conc_ = nullptr;
  QLineEdit* spectro_ = nullptr;
  QWidget* results_ = nullptr;
};

}  // namespace veridan::gui
