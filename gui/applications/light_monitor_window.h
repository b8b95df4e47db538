// The solar and UV light monitor window: the mode list, the effective-watts box and buttons
// bound to the core handlers; the values are drawn on the canvas.
#pragma once

#include <functional>

#include "core/applications/lightmon/light_monitor.h"
#include "gui/applications/application_window.h"

class QCheckBox;
class QListWidget;

namespace veridan::gui {

class LightMonitorWindow : public ApplicationWindow {
  Q_OBJECT
 public:
  LightMonitorWindow(applications::lightmon::LightMonitorApplication& app,
                     std::function<void()> zeroDark, QWidget* parent);
  QListWidget* ModeList() const { return list_; }
  QCheckBox* EffectiveBox() const { return effective_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void ShowMode();
  applications::lightmon::LightMonitorApplication& app_;
  QListWidget* list_ = nullptr;
  QCheckBox* effective_ = nullptr;
};

}  // namespace veridan::gui
