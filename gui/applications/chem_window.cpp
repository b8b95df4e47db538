// The concentration window: controls bound to the core handlers.
#include "gui/applications/chem_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace veridan::gui {

namespace ch = applications::chem;

// Keeps a dialog in step with one shared ChemApplication. Buttons pass clicks to the core
// handlers, typed text goes straight into the core's strings, and Refresh copies the core state
// back into the controls. The constructor creates the controls before ChemCreate and the first
// Refresh, since Refresh dereferences them unchecked. Showing the window registers it as the
// core's view and hiding withdraws it. The application is held by reference and must outlive the
// window.
ChemWindow::ChemWindow(ch::ChemApplication& app, std::function<void()> zeroReference,
                       QWidget* parent)
    : ApplicationWindow("Form6", "ChemDor Concentration Predictor", parent), app_(app) {
  open_ = AddButton("Open Method", [this] {
    ch::OpenMethodClick(app_);
    Refresh();
  });
  edit_ = AddButton("Edit Method", [this] {
    ch::EditMethodClick(app_);
    Refresh();
  });
  sample_ = AddButton("Save Sample", [this] {
    ch::SaveSampleClick(app_);
    Refresh();
  });
  AddButton("Zero Reference", [this, zeroReference] {
    if (zeroReference) zeroReference();
  });
  log_ = AddButton("Data Log", [this] { ch::ChemDataLogClick(app_); });
  ButtonRow()->addStretch(1);

  auto* panel = new QWidget(this);
  auto* form = new QFormLayout(panel);
  name_ = AddField("Edit1", "Method", &app_.fields.name);
  wave_ = AddField("Edit2", "Wavelength nm", &app_.fields.wave);
  form->addRow("Method", name_);
  form->addRow("Wavelength nm", wave_);
  results_ = new QWidget(panel);
  auto* rl = new QFormLayout(results_);
  a_ = AddField("Edit3", "A=Yintcpt", &app_.fields.a);
  b_ = AddField("Edit4", "B=Slope", &app_.fields.b);
  r_ = AddField("Edit5", "R=CCoeff", &app_.fields.r);
  rl->addRow("A=Yintcpt", a_);
  rl->addRow("B=Slope", b_);
  rl->addRow("R=CCoeff", r_);
  form->addRow(results_);
  editor_ = new QWidget(panel);
  auto* el = new QFormLayout(editor_);
  item_ = new QSpinBox(editor_);
  item_->setObjectName("UpDown1");
  item_->setRange(1, ch::kMaxPoints);
  conc_ = AddField("Edit6", "Concentration", &app_.fields.concentration);
  spectro_ = AddField("Edit7", "Spectro Value", &app_.fields.spectro);
  el->addRow("Item", item_);
  el->addRow("Concentration", conc_);
  el->addRow("Spectro Value", spectro_);
  form->addRow(editor_);
  percent_ = new QLabel("% concentration", panel);
  percent_->setObjectName("Label1");
  form->addRow(percent_);
  // Only the direction of a change reaches the core: with Item at 3, a box value of 7 makes one
  // ItemStep of +1, and Refresh then sets the box to the Item the core holds.
  connect(item_, &QSpinBox::valueChanged, this, [this](int value) {
    if (value == app_.Item) return;
    ch::ItemStep(app_, value > app_.Item ? 1 : -1);
    Refresh();
  });
  if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->insertWidget(1, panel);
  ch::ChemCreate(app_);
  Refresh();
}

// The lambda keeps the raw target pointer, so that string must live as long as the edit.
// textEdited reports user typing but not setText, so Refresh can fill the field without writing
// back.
QLineEdit* ChemWindow::AddField(const QString& objectName, const QString&, std::string* target) {
  auto* e = new QLineEdit(this);
  e->setObjectName(objectName);
  connect(e, &QLineEdit::textEdited, this,
          [target](const QString& text) { *target = text.toStdString(); });
  return e;
}

QLineEdit* ChemWindow::Field(const QString& objectName) const {
  return findChild<QLineEdit*>(objectName);
}

void ChemWindow::Refresh() {
  const bool edit = app_.EditMode;
  auto show = [](QLineEdit* e, const std::string& text) {
    const QString q = QString::fromStdString(text);
    // Setting text moves the cursor to the end, so an unchanged field is left alone; a refresh
    // during typing would otherwise disturb it.
    if (e->text() != q) e->setText(q);
  };
  show(name_, app_.fields.name);
  show(wave_, app_.fields.wave);
  show(a_, app_.fields.a);
  show(b_, app_.fields.b);
  show(r_, app_.fields.r);
  show(conc_, app_.fields.concentration);
  show(spectro_, app_.fields.spectro);
  for (auto* e : {name_, a_, b_, r_}) e->setReadOnly(true);
  wave_->setReadOnly(!edit);
  edit_->setText(edit ? "Save Method" : "Edit Method");
  sample_->setText(edit ? "Read Spectro" : "Save Sample");
  open_->setEnabled(!edit);
  log_->setEnabled(!edit);
  editor_->setVisible(edit);
  results_->setVisible(edit);
  percent_->setVisible(app_.ConcentrationShown && !edit);
  // An Item of 0 would be clamped to 1 by the box, differ from Item and trigger a step, so the
  // signal is held back here.
  const QSignalBlocker block(item_);
  item_->setValue(app_.Item);
}

void ChemWindow::CanvasChanged() {
  ApplicationWindow::CanvasChanged();
  Refresh();
}

void ChemWindow::showEvent(QShowEvent* e) {
  ApplicationWindow::showEvent(e);
  app_.view = this;
  canvas_.FillRect(0, 0, canvas_.Width(), canvas_.Height(), graph::kWhite);
  ch::ChemActivate(app_);
  Refresh();
}

void ChemWindow::hideEvent(QHideEvent* e) {
  // Another window may have become the view meanwhile; its registration must survive this one's
  // hiding.
  if (app_.view == this) app_.view = nullptr;
  ApplicationWindow::hideEvent(e);
}

}  // namespace veridan::gui
