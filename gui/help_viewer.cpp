// The help text viewer.
#include "gui/help_viewer.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/platform/paths.h"

namespace veridan::gui {

// Shows one text file in a read-only memo and prints a picture of the window. The constructor
// builds the memo and its buttons once; Load then refills that same memo, so one viewer can serve
// many files, and its result tells the caller whether there is anything to show. The caption and
// the file lookup both start from the name with one leading slash or backslash dropped.
QString HelpCaption(const std::string& helpFile) {
  std::string name = helpFile;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
  if (name.size() >= 4) name.erase(name.size() - 4);
  return QStringLiteral("Veridan Help ... ") + QString::fromStdString(name);
}

HelpViewer::HelpViewer(QWidget* parent) : QDialog(parent) {
  setObjectName("Form3");
  memo_ = new QPlainTextEdit(this);
  memo_->setReadOnly(true);
  QFont courier = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  courier.setFamilies({"courier", courier.family()});
  memo_->setFont(courier);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* exitButton = new QPushButton(tr("E&xit"), this);
  auto* printButton = new QPushButton(tr("&Print"), this);
  connect(exitButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(printButton, &QPushButton::clicked, this, &HelpViewer::PrintText);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(printButton);
  buttons->addWidget(exitButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memo_);
  layout->addLayout(buttons);
  resize(760, 560);
}

bool HelpViewer::Load(const std::filesystem::path& installDir, const std::string& helpFile) {
  memo_->clear();
  // Hidden until the read succeeds, so a failed load leaves neither the previous file's text nor
  // an empty box on view.
  memo_->hide();
  setWindowTitle(HelpCaption(helpFile));
  std::string name = helpFile;
  // With the separator left on, the name would be a rooted path instead of one relative to the
  // install folder.
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
  const auto path = platform::ResolveFile(installDir, name);
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QApplication::beep();
    return false;
  }
  memo_->setPlainText(QString::fromUtf8(file.readAll()));
  memo_->show();
  return true;
}

QString HelpViewer::Text() const {
  return memo_->toPlainText();
}

void HelpViewer::PrintText() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The window's picture scaled to the page, as the other print commands do.
  const QPixmap picture = grab();
  QPainter p(&printer);
  const QRect page = p.viewport();
  QSize size = picture.size();
  // Fits the picture inside the page undistorted: 760 x 560 on a page of 1520 x 2000 becomes 1520
  // x 1120, drawn from the top left corner.
  size.scale(page.size(), Qt::KeepAspectRatio);
  p.drawPixmap(QRect(page.topLeft(), size), picture);
}

}  // namespace veridan::gui
