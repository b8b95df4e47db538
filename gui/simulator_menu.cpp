// The Simulator menu.
#include "gui/simulator_menu.h"

#include <QActionGroup>

#include "kvsim.h"

namespace veridan::gui {

SimulatorMenuWidget::SimulatorMenuWidget(QWidget* parent) : QMenu(tr("Si&mulator"), parent) {
  setObjectName("SimulatorMenu");
  light_ = addAction(tr("&Light on"));
  light_->setObjectName("SimLight");
  light_->setCheckable(true);
  // QAction emits toggled for setChecked as well as for clicks, so this runs on every change of
  // the mark. Refresh has to block the signal when it copies the simulator's state into the marks.
  connect(light_, &QAction::toggled, this, [](bool on) { kvsim_set_light(on); });
  sample_ = addAction(tr("&Sample in"));
  sample_->setObjectName("SimSample");
  sample_->setCheckable(true);
  connect(sample_, &QAction::toggled, this, [](bool in) { kvsim_set_sample_in(in); });
  noise_ = addAction(tr("&Noise"));
  noise_->setObjectName("SimNoise");
  noise_->setCheckable(true);
  connect(noise_, &QAction::toggled, this, [](bool on) { kvsim_set_noise(on); });
  sources_ = addMenu(tr("S&ource"));
  // An action group is exclusive by default, so choosing one source clears the mark of the
  // previous one.
  auto* group = new QActionGroup(sources_);
  // These names serve twice: kvsim_set_scene receives them, and they form the object names that
  // Refresh compares with the current scene. Each must stay at the same index as its label below.
  const char* const sources[] = {"halogen", "led", "hgar", "pattern", "libs", "raman"};
  const char* labels[] = {"&Halogen lamp", "White &LED",   "&Hg-Ar lines",
                          "Test &pattern", "LIBS pl&asma", "&Raman fingerprint"};
  for (int i = 0; i < 6; ++i) {
    auto* a = sources_->addAction(tr(labels[i]));
    a->setObjectName(QString("SimSource_") + sources[i]);
    a->setCheckable(true);
    group->addAction(a);
    const char* const s = sources[i];
    // Connected to triggered, which setChecked does not emit, so Refresh can move the mark without
    // setting the scene again.
    connect(a, &QAction::triggered, this, [s] { kvsim_set_scene(s); });
  }
  // The laser shot of the plasma scene: an external trigger with its flash.
  auto* fire = addAction(tr("&Fire laser (external trigger)"));
  fire->setObjectName("SimFireLaser");
  connect(fire, &QAction::triggered, this, [] { kvsim_fire_trigger(); });
  // Which model each unit is (KVD_SIM_MODEL, [Simulator] Model or --sim-model chose them).
  models_ = addMenu(tr("&Models in use"));
  models_->setObjectName("SimModels");
  connect(this, &QMenu::aboutToShow, this, [this] { Refresh(); });
  // Refresh uses the actions and both submenus, so the first call comes after all of them exist.
  Refresh();
}

void SimulatorMenuWidget::Refresh() {
  // Without the blockers, each setChecked that changes a mark would send the state just read back
  // to the simulator.
  const QSignalBlocker b1(light_), b2(sample_), b3(noise_);
  light_->setChecked(kvsim_light() != 0);
  sample_->setChecked(kvsim_sample_in() != 0);
  noise_->setChecked(kvsim_noise() != 0);
  models_->clear();
  for (int unit = 1; unit <= kvsim_unit_count(); ++unit) {
    char model[32];
    kvsim_unit_model(unit, model, sizeof model);
    auto* a = models_->addAction(tr("Unit %1: %2").arg(unit).arg(QString::fromUtf8(model)));
    a->setObjectName(QString("SimModel_%1").arg(unit));
    a->setCheckable(true);
    a->setChecked(true);
    // An entry shows a unit's model; the model is chosen before the program starts.
    a->setEnabled(false);
  }
  char scene[32];
  kvsim_scene(scene, sizeof scene);
  // With the scene "led", only SimSource_led is checked; a name matching no entry leaves them all
  // unchecked.
  for (auto* a : sources_->actions()) {
    a->setChecked(a->objectName() == QString("SimSource_") + scene);
  }
}

}  // namespace veridan::gui
