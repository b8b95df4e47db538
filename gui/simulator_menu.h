// The Simulator menu: light, sample, noise, the scene's source, the laser shot and the models
// of the simulated units; present only while the simulator runs.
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
  QMenu* models_;  // the model of each simulated unit, shown as the units are
};

}  // namespace veridan::gui
