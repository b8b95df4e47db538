// The light monitor window: controls bound to the core handlers.
#include "gui/applications/light_monitor_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>

namespace veridan::gui {

namespace lm = applications::lightmon;

// Keeps a reference to the application state, so that state must outlive the window.
// LightMonitorCreate runs last, once the controls and their connections exist.
LightMonitorWindow::LightMonitorWindow(lm::LightMonitorApplication& app,
                                       std::function<void()> zeroDark, QWidget* parent)
    : ApplicationWindow("Form7", "Solar Match Monitor", parent), app_(app) {
  AddButton("Save sample", [this] { lm::LightMonitorSaveSample(app_); });
  AddButton("Data log", [this] { lm::LightMonitorDataLogClick(app_); });
  // The callback is copied into the button's handler because the constructor's parameter is gone
  // by the time of a click; an empty one makes the button do nothing.
  AddButton("Zero dark", [zeroDark] {
    if (zeroDark) zeroDark();
  });
  list_ = new QListWidget(this);
  list_->setObjectName("ListBox1");
  list_->setMaximumHeight(60);
  // The order here is a rule: the row number is cast straight to MonitorMode, so row 0 must stay
  // the enumerator with value 0.
  list_->addItems({"SOLAR", "UV-USA", "UV-Europe"});
  ButtonRow()->addWidget(list_);
  effective_ = new QCheckBox("Show effective watts = absolute * factor", this);
  effective_->setObjectName("CheckBox1");
  ButtonRow()->addWidget(effective_);
  ButtonRow()->addStretch(1);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Qt reports row -1 when nothing is selected, which must not be cast to a mode.
    if (row < 0) return;
    lm::SetMonitorMode(app_, static_cast<lm::MonitorMode>(row));
    ShowMode();
  });
  connect(effective_, &QCheckBox::toggled, this, [this](bool on) { lm::SetEffective(app_, on); });
  lm::LightMonitorCreate(app_);
}

void LightMonitorWindow::ShowMode() {
  const auto captions = lm::CaptionsFor(app_.settings);
  setWindowTitle(QString::fromStdString(captions.caption));
  effective_->setVisible(captions.offerEffective);
  lm::DrawMonitor(app_, canvas_);
  CanvasChanged();
}

void LightMonitorWindow::showEvent(QShowEvent* e) {
  ApplicationWindow::showEvent(e);
  app_.view = this;
  lm::LightMonitorActivate(app_);
  {
    // Blocked so that going back to row 0 does not run SetMonitorMode; ShowMode below draws once
    // for both controls.
    const QSignalBlocker block(list_);
    list_->setCurrentRow(0);
  }
  {
    const QSignalBlocker block(effective_);
    effective_->setChecked(app_.settings.effective);
  }
  ShowMode();
}

void LightMonitorWindow::hideEvent(QHideEvent* e) {
  // Clears the pointer only while it is still this window, so a view registered since then stays.
  if (app_.view == this) app_.view = nullptr;
  ApplicationWindow::hideEvent(e);
}

}  // namespace veridan::gui
