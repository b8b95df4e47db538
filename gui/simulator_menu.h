// The Simulator menu: light, sample, noise, the scene's source and the laser shot of the
// simulated instrument; present only while the simulator runs.
#pragma once

#include <QMenu>

namespace veridan::gui {

class SimulatorMenuWidget : public QMenu {
 public:
  explicit SimulatorMenuWidget(QWidget* parent);
  // The check marks show the simulator's state (also whenever the menu opens).
  void Refresh();

 private:
  QAction* light_;
  QAction* sample_;
  QAction* noise_;
  QMenu* sources_;
};

}  // namespace veridan::gui
