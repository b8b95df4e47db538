// The colour windows: controls bound to the core handlers.
#include "gui/applications/colour_windows.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

namespace veridan::gui {

namespace ac = applications::colour;

// Two dialogs work on one shared ColourApplications: their buttons run core handlers or commands
// supplied by the caller. Showing a window registers it as its view, activates its core part and
// then marks a colour redraw as pending; a resize sets the same flag instead of drawing at once.
// Hiding withdraws the view, but only if it is still this window.
CielabWindow::CielabWindow(ac::ColourApplications& apps, ColourWindowCommands commands,
                           QWidget* parent)
    : ApplicationWindow("Form4", "CIELAB SpectroColorimeter", parent), apps_(apps) {
  AddButton("New Reference", commands.newReference);
  AddButton("Save Sample", [this] { ac::CielabSaveSample(apps_); });
  AddButton("Data Log", [this] { ac::CielabDataLogClick(apps_); });
  AddButton("Save Standard", [this] { ac::SaveStandardClick(apps_); });
  AddButton("Load Standard", [this] {
    ac::LoadStandardClick(apps_);
    // A standard brings its illuminant along.
    const QSignalBlocker block(list_);
    // IlluminantIndex counts from 1 and list rows from 0, so index 1 selects row 0. The blocker
    // keeps this selection from coming back through IlluminantChange.
    list_->setCurrentRow(apps_.cielab.IlluminantIndex - 1);
  });
  list_ = new QListWidget(this);
  list_->setObjectName("ListBox1");
  list_->setMaximumHeight(60);
  list_->setFlow(QListView::LeftToRight);
  list_->setWrapping(true);
  for (const char* name : ac::kIlluminantNames) list_->addItem(name);
  ButtonRow()->addWidget(list_, 1);
  // Connected after the list is filled, so adding names cannot run IlluminantChange. The bare row
  // number is passed on, so the list must stay in kIlluminantNames order.
  connect(list_, &QListWidget::currentRowChanged, this,
          [this](int row) { ac::IlluminantChange(apps_, row); });
  area_->onResize = [this] { apps_.ColorRedrawPending = true; };
}

void CielabWindow::showEvent(QShowEvent* e) {
  ApplicationWindow::showEvent(e);
  apps_.cielabView = this;
  const int selection = ac::CielabActivate(apps_);
  const QSignalBlocker block(list_);
  list_->setCurrentRow(selection);
  apps_.ColorRedrawPending = true;
}

void CielabWindow::hideEvent(QHideEvent* e) {
  if (apps_.cielabView == this) apps_.cielabView = nullptr;
  ApplicationWindow::hideEvent(e);
}

LightWindow::LightWindow(ac::ColourApplications& apps, ColourWindowCommands commands,
                         QWidget* parent)
    : ApplicationWindow("Form8", "1931 CIE Chromaticity Diagram", parent), apps_(apps) {
  AddButton("Save Sample", [this] { ac::LightSaveSample(apps_); });
  AddButton("Data Log", [this] { ac::LightDataLogClick(apps_); });
  AddButton("Zero Light", commands.zeroLight);
  AddButton("<<", commands.cursorLeft);
  AddButton(">>", commands.cursorRight);
  AddButton("Auto Scale", [this] {
    // The request has to be set before Repaint, so that it is already there for that repaint.
    apps_.ctx.state.AutoScaleRequest = true;
    apps_.ctx.Repaint();
  });
  AddButton("CCT", [this] { ac::CctClick(apps_); });
  AddButton("Color", [this] { ac::ColorClick(apps_); });
  test_ = AddButton("Test", [this] { ac::LightTestClick(apps_); });
  ButtonRow()->addStretch(1);
  area_->onResize = [this] { apps_.ColorRedrawPending = true; };
  ac::LightCreate(apps_);
}

void LightWindow::showEvent(QShowEvent* e) {
  ApplicationWindow::showEvent(e);
  apps_.lightView = this;
  // The button is built once, but its availability is asked again at each showing.
  test_->setVisible(ac::LightTestAvailable(apps_));
  ac::LightActivate(apps_);
  apps_.ColorRedrawPending = true;
}

void LightWindow::hideEvent(QHideEvent* e) {
  if (apps_.lightView == this) apps_.lightView = nullptr;
  // Runs on each hide, not just at destruction, and after this window has been withdrawn as the
  // view.
  ac::LightClose(apps_);
  ApplicationWindow::hideEvent(e);
}

}  // namespace veridan::gui
