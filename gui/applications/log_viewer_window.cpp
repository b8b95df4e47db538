// The measurement log viewer window.
#include "gui/applications/log_viewer_window.h"

#include <QFont>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace veridan::gui {

LogViewerWindow::LogViewerWindow(platform::UserDialogs& dialogs,
                                 applications::LogViewerState& viewer,
                                 std::filesystem::path dataDir, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), viewer_(viewer), dataDir_(std::move(dataDir)) {
  setObjectName("Form5");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("ListBox1");
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  auto* done = new QPushButton("&Done", this);
  auto* print = new QPushButton("&Print", this);
  auto* clear = new QPushButton("&Clear", this);
  // Buttons in a QDialog are auto-default, so without this the Enter key could press Done, Print
  // or Clear.
  for (auto* b : {done, print, clear}) {
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  layout->addLayout(row);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  connect(print, &QPushButton::clicked, this, [this] { PrintClick(); });
  connect(clear, &QPushButton::clicked, this, [this] {
    // The list is not refreshed after clearing, since the window closes and showEvent loads the
    // log again at the next opening.
    applications::ClearLogClick(dialogs_, dataDir_, viewer_);
    accept();
  });
  resize(1000, 600);
}

void LogViewerWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  const auto view = applications::LoadLogView(dialogs_, dataDir_, viewer_);
  setWindowTitle(QString::fromStdString(view.caption));
  // The same window can be shown more than once, so old lines go before the fresh ones are added.
  list_->clear();
  // The face the old program asked for; font matching picks the nearest installed one.
  QFont font("ariel black", 24);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::TypeWriter);
  list_->setFont(font);
  for (const auto& line : view.lines) list_->addItem(QString::fromStdString(line));
}

// Prints a picture of the whole window, so only the lines scrolled into view reach the paper.
// False means that painting could not start, and printedFile_ then keeps its former value.
bool LogViewerWindow::PrintClick() {
  QPrinter printer;
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(
        QString::fromStdString((dataDir_ / (viewer_.FileName + " file.pdf")).string()));
  }
  const QImage picture = grab().toImage();
  QPainter p;
  if (!p.begin(&printer)) {
    dialogs_.ShowError("The log could not be printed.");
    return false;
  }
  const QRect page = p.viewport();
  QSize size = picture.size();
  // Fits the picture to the page without distortion, enlarging it if needed: 1000 by 600 on a 5000
  // by 7000 page becomes 5000 by 3000, placed at the top left.
  size.scale(page.size(), Qt::KeepAspectRatio);
  p.drawImage(QRect(page.topLeft(), size), picture);
  p.end();
  printedFile_ = printer.outputFileName();
  return true;
}

}  // namespace veridan::gui
