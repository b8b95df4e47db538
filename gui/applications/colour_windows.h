// The two colour windows: CIELAB colour of samples and the chromaticity of light sources.
#pragma once

#include <functional>

#include "core/applications/colour/colour_windows.h"
#include "gui/applications/application_window.h"

class QListWidget;

namespace veridan::gui {

// Main-window commands the colour windows' buttons run.
struct ColourWindowCommands {
  std::function<void()> newReference;  // reference capture
  std::function<void()> zeroLight;     // dark capture
  std::function<void()> cursorLeft, cursorRight;
};

class CielabWindow : public ApplicationWindow {
  Q_OBJECT
 public:
  CielabWindow(applications::colour::ColourApplications& apps, ColourWindowCommands commands,
               QWidget* parent);
  QListWidget* IlluminantList() const { return list_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  applications::colour::ColourApplications& apps_;
  QListWidget* list_ = nullptr;
};

class LightWindow : public ApplicationWindow {
  Q_OBJECT
 public:
  LightWindow(applications::colour::ColourApplications& apps, ColourWindowCommands commands,
              QWidget* parent);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  applications::colour::ColourApplications& apps_;
  QPushButton* test_ = nullptr;
};

}  // namespace veridan::gui
