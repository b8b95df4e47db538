// The Peak Tool window.
#include "gui/peak_tool_window.h"

#include <QGridLayout>
#include <QLabel>

#include "gui/applications/click_label.h"

namespace veridan::gui {

namespace {

// Lays out the peak readout as a grid of captions and value labels and keeps it in step with the
// graph. The window stores no readings of its own: Refresh copies the texts from graph_.g.Peak.
// Each click handler lets the graph act first and then calls Refresh, so a change made elsewhere
// shows only after another Refresh call.
QLabel* Caption(const char* text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet("color: navy; font-weight: bold;");
  return l;
}

QLabel* Value(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  // The label has no text until Refresh fills it, and the minimum width keeps its column from
  // collapsing meanwhile.
  l->setMinimumWidth(70);
  return l;
}

}  // namespace

PeakToolWindow::PeakToolWindow(graph::Graph& graph, QWidget* parent)
    : QDialog(parent, Qt::Tool), graph_(graph) {
  setObjectName("Form13");
  setWindowTitle(" Peak Tool");
  setAutoFillBackground(true);
  setPalette(QPalette(Qt::white));
  auto* grid = new QGridLayout(this);
  label7_ = Value("Label7", this);
  label8_ = Value("Label8", this);
  label9_ = Value("Label9", this);
  label10_ = Value("Label10", this);
  label11_ = Value("Label11", this);
  label12_ = Value("Label12", this);
  // Columns 0 and 2 hold captions, columns 1 and 3 their values; row 3 takes the click controls.
  grid->addWidget(Caption("Peak", this), 0, 0);
  grid->addWidget(label7_, 0, 1);
  grid->addWidget(Caption("Centroid ", this), 1, 0);
  grid->addWidget(label8_, 1, 1);
  grid->addWidget(Caption("FWHM", this), 2, 0);
  grid->addWidget(label9_, 2, 1);
  grid->addWidget(Caption("Width", this), 0, 2);
  grid->addWidget(label10_, 0, 3);
  grid->addWidget(Caption("PSD", this), 1, 2);
  grid->addWidget(label11_, 1, 3);
  grid->addWidget(Caption("Base", this), 2, 2);
  grid->addWidget(label12_, 2, 3);
  auto* left = new ClickLabel("<", this);
  left->setObjectName("Label13");
  auto* right = new ClickLabel(">", this);
  right->setObjectName("Label14");
  label15_ = new ClickLabel(QString::fromUtf8("\u25CF"), this);
  label15_->setObjectName("Label15");
  // label15_ is left out because Refresh sets its colour from the state.
  for (auto* l : {left, right}) l->setStyleSheet("color: red; font-weight: bold;");
  left->onClick = [this] {
    graph_.Label13Click();
    Refresh();
  };
  right->onClick = [this] {
    graph_.Label14Click();
    Refresh();
  };
  label15_->onClick = [this] {
    graph_.Label15Click();
    Refresh();
  };
  grid->addWidget(left, 3, 0);
  grid->addWidget(label15_, 3, 1);
  grid->addWidget(right, 3, 2);
  // This must follow the creation of all the labels, which Refresh uses without a null check.
  Refresh();
}

void PeakToolWindow::Refresh() {
  const auto& pk = graph_.g.Peak;
  label7_->setText(QString::fromStdString(pk.PeakText));
  label8_->setText(QString::fromStdString(pk.CentroidText));
  label9_->setText(QString::fromStdString(pk.FwhmText));
  label10_->setText(QString::fromStdString(pk.WidthText));
  label11_->setText(QString::fromStdString(pk.PsdText));
  label12_->setText(QString::fromStdString(pk.BaseText));
  // Setting a style sheet replaces the whole previous one, so the bold weight is repeated in both.
  label15_->setStyleSheet(pk.ContinuousPeak ? "color: green; font-weight: bold;"
                                            : "color: red; font-weight: bold;");
}

}  // namespace veridan::gui
