// The " Peak Tool" window: the peak readout (peak, centroid, FWHM, width, PSD, base) and the
// seek and continuous controls, bound to the graph's peak tools.
#pragma once

#include <QDialog>

#include "core/graph/graph.h"

class QLabel;

namespace veridan::gui {

class ClickLabel;

class PeakToolWindow : public QDialog {
 public:
  PeakToolWindow(graph::Graph& graph, QWidget* parent);
  // Shows the graph's current readout texts.
  void Refresh();

 private:
  graph::Graph& graph_;
  QLabel* label7_;   // peak
  QLabel* label8_;   // centroid
  QLabel* label9_;   // FWHM
  QLabel* label10_;  // width
  QLabel* label11_;  // PSD
  QLabel* label12_;  // base
  ClickLabel* label15_;
};

}  // namespace veridan::gui
