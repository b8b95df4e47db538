// The graph's host in the main window: the slider, the cursor, repaints, the Peak Tool window,
// printing and the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinterInfo>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <cmath>

#include "gui/file_commands_binding.h"
#include "gui/graph_widget.h"
#include "gui/main_window.h"
#include "gui/peak_tool_window.h"

namespace veridan::gui {

void MainWindow::ShowPeakToolWindow() {
  PeakToolWindow w(*graph_, this);
  peakTool_ = &w;
  w.exec();
  peakTool_ = nullptr;
}

void MainWindow::PeakReadoutChanged() {
  if (peakTool_) peakTool_->Refresh();
}

void MainWindow::SetSliderEnabled(bool enabled) {
  trackBar1_->setEnabled(enabled);
}

void MainWindow::SetupSlider(const acquisition::SliderSetup& setup) {
  // Setting the range must not count as the user moving the slider.
  const QSignalBlocker block(trackBar1_);
  trackBar1_->setRange(setup.minimum, setup.maximum);
  trackBar1_->setTickInterval(setup.tickFrequency);
  trackBar1_->setTickPosition(QSlider::TicksBelow);
  trackBar1_->setSingleStep(setup.lineSize);
  trackBar1_->setPageStep(setup.pageSize);
  trackBar1_->setValue(setup.position);
}

void MainWindow::SetSliderPosition(int position) {
  const QSignalBlocker block(trackBar1_);
  trackBar1_->setValue(position);
}

void MainWindow::SetHourglass(bool on) {
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void MainWindow::ShowCursor() {
  auto& st = session_->state;
  graph_->g.CursorX =
      st.PlotLeft + static_cast<int>(std::floor((st.CursorPixel - st.ZoomStart) * st.PlotScaleX));
  graph_->g.CursorVisible = true;
  graph_->DrawCursor();
}

void MainWindow::CopyWindowToClipboard() {
  QGuiApplication::clipboard()->setImage(grab().toImage());
  Notify("Graph copied to the clipboard");
}

bool MainWindow::PrintWindow() {
  if (printer_.outputFileName().isEmpty() && QPrinterInfo::availablePrinters().isEmpty()) {
    // Without a printer the page goes to a PDF file in the data folder.
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString::fromStdString((dataDir_ / "Veridan graph.pdf").string()));
  }
  printer_.setPageOrientation(QPageLayout::Landscape);
  QPainter p;
  if (!p.begin(&printer_)) return false;
  // The page gets the window's layout in the window's pixels, scaled onto the whole printable
  // area: text keeps its proportions to the plot and lines stay vectors at the printer's dots.
  const QRect page = p.viewport();
  const qreal dotsPerPixel =
      printer_.resolution() / static_cast<qreal>(canvas_.Image().logicalDpiX());
  const int width = static_cast<int>(page.width() / dotsPerPixel);
  const int height = static_cast<int>(page.height() / dotsPerPixel);
  p.setWindow(0, 0, width, height);
  p.setViewport(page);
  canvas_.BeginExternal(p, width, height);
  graph_->DoPaint();
  canvas_.EndExternal();
  p.end();
  // The stored trace points now follow the page; the window is drawn again at its own size.
  graph_->DoPaint2();
  graphWidget_->update();
  if (printer_.outputFormat() == QPrinter::PdfFormat) {
    statusBar()->showMessage(tr("Graph printed to %1").arg(printer_.outputFileName()), 8000);
  }
  return true;
}

void MainWindow::SetPrintLayout(bool printing) {
  toolBar1_->setVisible(!printing);
}

void MainWindow::DrawFileLegend(int index) {
  if (fileCommands_) files::DrawFileLegend(fileCommands_->Commands(), index);
}

void MainWindow::CanvasChanged() {
  // Only what was drawn goes to the screen: a live trace touches its band, not the window.
  const QRect changed = canvas_.TakeDirty();
  if (!changed.isEmpty()) graphWidget_->update(changed);
}

void MainWindow::Repaint() {
  if (!graph_) return;
  graphWidget_->SyncCanvasSize();
  graph_->DoPaint();
  graphWidget_->update();
}

}  // namespace veridan::gui
