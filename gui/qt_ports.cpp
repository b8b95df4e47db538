// Qt forms of the dialog, clock and sound ports.
#include "gui/qt_ports.h"

#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include "core/graph/canvas.h"
#include "gui/image_canvas.h"

namespace veridan::gui {

using platform::DialogResult;
using platform::MessageKind;

// Implements the program's dialogs, clock and sounds with Qt, translating between its plain types
// and Qt's in both directions. Texts pass through ShownText, which unifies line ends and doubled
// ampersands, before they appear in a message or input box. A cancelled dialog comes back as an
// empty optional or list, and a message box always yields one definite answer. Message, Input, the
// file and colour dialogs and Wait run an event loop, so other handlers can run before they
// return.
QString ShownText(const std::string& text) {
  QString s = QString::fromStdString(text);
  // The pair goes first: replacing single returns first would turn one "\r\n" into two line
  // breaks.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  // The texts double "&" where a menu caption would take it for a mnemonic; a message box shows
  // one.
  s.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return s;
}

namespace {

QString StandardCaption(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error:
      return QStringLiteral("Error");
    case MessageKind::Warning:
      return QStringLiteral("Warning");
    case MessageKind::Information:
      return QStringLiteral("Information");
    case MessageKind::Confirmation:
      return QStringLiteral("Confirm");
  }
  // Reached only by a value outside the enumeration.
  return QStringLiteral("Veridan");
}

// Filters are "Description (*.EXT)" lists; Linux file names are case sensitive, so each
// pattern is offered in both cases.
QString CaseBlindFilter(const std::string& filter) {
  QString f = QString::fromStdString(filter);
  // Static, so the expression is compiled once. It needs letters or digits after the dot, so "*.*"
  // does not match and passes through unchanged.
  static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
  QString out;
  qsizetype last = 0;
  auto it = pattern.globalMatch(f);
  while (it.hasNext()) {
    const auto m = it.next();
    // Copies the text between the previous pattern and this one. "Data (*.Txt)" becomes "Data
    // (*.txt *.TXT)"; a file ending in ".Txt" matches neither form.
    out += f.mid(last, m.capturedStart() - last);
    const QString ext = m.captured(1);
    out += QStringLiteral("*.") + ext.toLower() + QStringLiteral(" *.") + ext.toUpper();
    last = m.capturedEnd();
  }
  // Keeps what follows the last pattern, or the whole filter if none was found.
  out += f.mid(last);
  return out;
}

}  // namespace

DialogResult QtUserDialogs::Message(MessageKind kind, const std::string& caption,
                                    const std::string& text, platform::Buttons buttons) {
  QMessageBox box(parent_);
  // An empty caption falls back to the standard title for the message kind.
  box.setWindowTitle(caption.empty() ? StandardCaption(kind) : QString::fromStdString(caption));
  box.setText(ShownText(text));
  switch (kind) {
    case MessageKind::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageKind::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageKind::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MessageKind::Confirmation:
      box.setIcon(QMessageBox::Question);
      break;
  }
  struct Map {
    platform::Button bit;
    QMessageBox::StandardButton qt;
    DialogResult result;
  };
  // Used in both directions: the requested bits select the buttons to show, and the clicked button
  // is looked up again for the result. A new button needs its row here to work either way.
  static const Map kMap[] = {
      {platform::kYes, QMessageBox::Yes, DialogResult::Yes},
      {platform::kNo, QMessageBox::No, DialogResult::No},
      {platform::kOk, QMessageBox::Ok, DialogResult::Ok},
      {platform::kCancel, QMessageBox::Cancel, DialogResult::Cancel},
      {platform::kAbort, QMessageBox::Abort, DialogResult::Abort},
      {platform::kRetry, QMessageBox::Retry, DialogResult::Retry},
      {platform::kIgnore, QMessageBox::Ignore, DialogResult::Ignore},
  };
  QMessageBox::StandardButtons set;
  for (const auto& m : kMap) {
    if (buttons & m.bit) set |= m.qt;
  }
  // With no known button bit set the box still gets an OK button, so the user can answer it.
  if (!set) set = QMessageBox::Ok;
  box.setStandardButtons(set);
  // Enter or a stray click must not erase what the user set up.
  if ((buttons & platform::kDefaultNo) && (buttons & platform::kNo)) {
    box.setDefaultButton(QMessageBox::No);
  }
  const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const auto& m : kMap) {
    if (clicked == m.qt) return m.result;
  }
  // Closing the box without a button counts as its cancel-like answer.
  if (buttons & platform::kCancel) return DialogResult::Cancel;
  if (buttons & platform::kNo) return DialogResult::No;
  if (buttons & platform::kAbort) return DialogResult::Abort;
  return DialogResult::Ok;
}

std::optional<std::string> QtUserDialogs::Input(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& defaultText) {
  // The caption is most boxes' question; a window title cuts it short, so it is also shown as
  // a heading inside the box, above the prompt.
  QInputDialog box(parent_);
  box.setObjectName("InputBox");
  box.setWindowTitle(QString::fromStdString(caption));
  box.setInputMode(QInputDialog::TextInput);
  // Escaping comes before the line breaks are inserted, or the <br> tags would be escaped too and
  // show as text.
  const QString heading = ShownText(caption).toHtmlEscaped().replace('\n', "<br>");
  const QString body = ShownText(prompt).toHtmlEscaped().replace('\n', "<br>");
  box.setLabelText("<b>" + heading + "</b>" + (body.isEmpty() ? QString() : "<br>" + body));
  box.setTextValue(QString::fromStdString(defaultText));
  const QFontMetrics metrics(box.font());
  // Sized to the longest line plus 60 pixels, between 240 and 900: a 400-pixel line gives 460, a
  // 1000-pixel line is held at 900.
  int width = 240;
  for (const QString& line : (ShownText(caption) + '\n' + ShownText(prompt)).split('\n'))
    width = std::max(width, metrics.horizontalAdvance(line) + 60);
  box.setMinimumWidth(std::min(width, 900));
  // Cancel gives no value, whereas accepting an empty field gives an empty string; callers can
  // tell the two apart.
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.textValue().toStdString();
}

void QtUserDialogs::Beep() {
  QApplication::beep();
}

std::optional<std::filesystem::path> QtUserDialogs::OpenFile(const std::string& caption,
                                                             const std::filesystem::path& folder,
                                                             const std::string& filter) {
  const QString file = QFileDialog::getOpenFileName(parent_, QString::fromStdString(caption),
                                                    QString::fromStdString(folder.string()),
                                                    CaseBlindFilter(filter));
  if (file.isEmpty()) return std::nullopt;
  return std::filesystem::path(file.toStdString());
}

std::vector<std::filesystem::path> QtUserDialogs::OpenFiles(const std::string& caption,
                                                            const std::filesystem::path& folder,
                                                            const std::string& filter) {
  const QStringList chosen = QFileDialog::getOpenFileNames(parent_, QString::fromStdString(caption),
                                                           QString::fromStdString(folder.string()),
                                                           CaseBlindFilter(filter));
  std::vector<std::filesystem::path> out;
  // Cancelling leaves the list empty, so the caller gets an empty vector.
  for (const QString& f : chosen) out.emplace_back(f.toStdString());
  return out;
}

std::optional<std::filesystem::path> QtUserDialogs::SaveFile(const std::string& caption,
                                                             const std::filesystem::path& suggested,
                                                             const std::string& filter) {
  // The suggested path sets both the starting folder and the proposed file name. By default Qt
  // itself asks before an existing file is chosen.
  const QString file = QFileDialog::getSaveFileName(parent_, QString::fromStdString(caption),
                                                    QString::fromStdString(suggested.string()),
                                                    CaseBlindFilter(filter));
  if (file.isEmpty()) return std::nullopt;
  return std::filesystem::path(file.toStdString());
}

std::optional<std::uint32_t> QtUserDialogs::ChooseColour(std::uint32_t initial) {
  const QColor c = QColorDialog::getColor(ToQColor(initial), parent_);
  // An invalid colour is how Qt reports that the dialog was cancelled.
  if (!c.isValid()) return std::nullopt;
  return FromQColor(c);
}

std::chrono::system_clock::time_point QtClock::Now() {
  return std::chrono::system_clock::now();
}

std::int64_t QtClock::MonotonicMs() {
  // Started by the first call and shared by all clocks, so that call returns about 0. Only
  // differences between readings mean something; for the time of day use Now().
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

// Keeps the window responsive while waiting, so clicks and timers can re-enter the caller. Zero or
// less handles pending events once and returns; a slow handler can stretch the wait beyond ms.
void QtClock::Wait(int ms) {
  if (ms <= 0) {
    QCoreApplication::processEvents();
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Defined here, where QSoundEffect is a complete type, as deleting one through a unique_ptr
// requires.
QtSound::QtSound() = default;
QtSound::~QtSound() = default;

void QtSound::PlayWave(const std::filesystem::path& file) {
  std::error_code ec;
  // The error code form does not throw; a missing or unreachable file just plays nothing.
  if (!std::filesystem::exists(file, ec)) return;
  // One effect is kept per path, created on first use. It has to outlive this call because play()
  // returns at once and the sound would stop if the effect were destroyed.
  auto& effect = effects_[file.string()];
  if (!effect) {
    effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  }
  effect->play();
}

}  // namespace veridan::gui
