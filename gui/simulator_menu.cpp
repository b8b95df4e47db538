// The Simulator menu.
#include "gui/simulator_menu.h"

#include <QActionGroup>

#include "sim/simulator.h"

namespace veridan::gui {

SimulatorMenuWidget::SimulatorMenuWidget(QWidget* parent) : QMenu(tr("Si&mulator"), parent) {
  setObjectName("SimulatorMenu");
  light_ = addAction(tr("&Light on"));
  light_->setObjectName("SimLight");
  light_->setCheckable(true);
  connect(light_, &QAction::toggled, this, [](bool on) { sim::SetLight(on); });
  sample_ = addAction(tr("&Sample in"));
  sample_->setObjectName("SimSample");
  sample_->setCheckable(true);
  connect(sample_, &QAction::toggled, this, [](bool in) { sim::SetSampleIn(in); });
  noise_ = addAction(tr("&Noise"));
  noise_->setObjectName("SimNoise");
  noise_->setCheckable(true);
  connect(noise_, &QAction::toggled, this, [](bool on) { sim::SetNoise(on); });
  sources_ = addMenu(tr("S&ource"));
  auto* group = new QActionGroup(sources_);
  const sim::Source sources[] = {sim::Source::Halogen,    sim::Source::WhiteLed,
                                 sim::Source::HgAr,       sim::Source::TestPattern,
                                 sim::Source::LibsPlasma, sim::Source::Fingerprint};
  const char* labels[] = {"&Halogen lamp", "White &LED",  "&Hg-Ar lines",
                          "Test &pattern", "LIBS pl&asma", "&Raman fingerprint"};
  for (int i = 0; i < 6; ++i) {
    auto* a = sources_->addAction(tr(labels[i]));
    a->setObjectName(QString("SimSource_") + sim::SourceName(sources[i]));
    a->setCheckable(true);
    group->addAction(a);
    const sim::Source s = sources[i];
    connect(a, &QAction::triggered, this, [s] { sim::SetSource(s); });
  }
  // The laser shot of the plasma scene: an external trigger with its flash.
  auto* fire = addAction(tr("&Fire laser (external trigger)"));
  fire->setObjectName("SimFireLaser");
  connect(fire, &QAction::triggered, this, [] { sim::FireExternalTrigger(); });
  connect(this, &QMenu::aboutToShow, this, [this] { Refresh(); });
  Refresh();
}

void SimulatorMenuWidget::Refresh() {
  const QSignalBlocker b1(light_), b2(sample_), b3(noise_);
  light_->setChecked(sim::LightOn());
  sample_->setChecked(sim::SampleIn());
  noise_->setChecked(sim::NoiseOn());
  for (auto* a : sources_->actions()) {
    a->setChecked(a->objectName() == QString("SimSource_") + sim::SourceName(sim::CurrentSource()));
  }
}

}  // namespace veridan::gui
