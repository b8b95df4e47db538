// The chemometric analyzer window: controls bound to the core handlers.
#include "gui/applications/analyzer_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/acquisition/acquisition.h"
#include "gui/applications/click_label.h"
#include "gui/main_window.h"

namespace veridan::gui {

namespace cm = applications::chemometrics;

namespace {

// The low byte is red and the third byte is blue: 0x0000FF gives red (255, 0, 0) and 0xFF0000
// gives blue. Bits above the lowest 24 are ignored.
QColor FromBgr(graph::Colour c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

// Builds every control once and ends with Refresh, which uses the control pointers without null
// checks, so each one must be set before that call. The window keeps a reference to app, which has
// to outlive it.
AnalyzerWindow::AnalyzerWindow(cm::AnalyzerApplication& app, QWidget* parent)
    : ApplicationWindow("Form14", QString::fromStdString(app.window.caption), parent), app_(app) {
  Bind("Save data", cm::Button1Click)->setObjectName("Button1");
  Bind("View data", cm::Button2Click)->setObjectName("Button2");
  Bind("Save white ref", cm::Button3Click)->setObjectName("Button3");
  Bind("Model Setup", cm::Button4Click)->setObjectName("Button4");
  // Kept in a member because Refresh rewrites the caption from w.button5. A lookup by caption
  // through Button() finds it only under its current text, while the object name stays fixed.
  run_ = Bind("Run", cm::Button5Click);
  run_->setObjectName("Button5");
  Bind("Open IR sample", cm::Button6Click)->setObjectName("Button6");
  Bind("Save IR sample", cm::Button7Click)->setObjectName("Button7");
  extracts_ = new QCheckBox("Extracts", this);
  extracts_->setObjectName("CheckBox1");
  lcData_ = new QCheckBox("LC data", this);
  lcData_->setObjectName("CheckBox2");
  ButtonRow()->addWidget(extracts_);
  ButtonRow()->addWidget(lcData_);
  strains_ = new QComboBox(this);
  strains_->setObjectName("ComboBox1");
  strains_->setToolTip("Select Strain type");
  // Typed tags go through ComboBox1Change ("-tag" removes, "tag+" adds), not straight in.
  strains_->setEditable(true);
  // The combo box adds no items itself: its list is filled only from w.strains in Refresh.
  strains_->setInsertPolicy(QComboBox::NoInsert);
  strains_->setMinimumWidth(160);
  ButtonRow()->addWidget(strains_);
  ButtonRow()->addStretch(1);
  // Uses clicked, not toggled: the setChecked calls in Refresh emit toggled, which would send the
  // core's own state back to it as a user action.
  connect(extracts_, &QCheckBox::clicked, this, [this](bool on) {
    cm::CheckBox1Click(app_, on);
    Refresh();
  });
  connect(lcData_, &QCheckBox::clicked, this, [this](bool on) {
    cm::CheckBox2Click(app_, on);
    Refresh();
  });
  connect(strains_, &QComboBox::currentIndexChanged, this,
          [this](int index) { app_.window.strainIndex = index; });
  // strainIndex is set before the core handler runs; Refresh then copies the list, index and edit
  // text the handler left back to the combo box.
  connect(strains_, &QComboBox::textActivated, this, [this](const QString& text) {
    const int index = strains_->findText(text);
    app_.window.strainIndex = index;
    cm::ComboBox1Change(app_, text.toStdString(), width());
    Refresh();
  });

  auto* panel = new QWidget(this);
  auto* rows = new QVBoxLayout(panel);
  auto* labels = new QHBoxLayout();
  auto* percent = new QLabel("%", panel);
  percent->setObjectName("Label1");
  labels->addWidget(percent);
  QFont caption("Arial Black");
  caption.setBold(true);
  // Object names run two ahead of the index: outputs_[1] is "Label3" and outputs_[6] is "Label8".
  for (int i = 1; i <= 6; ++i) {
    outputs_[i] = new QLabel(panel);
    outputs_[i]->setObjectName(QString("Label%1").arg(i + 2));
    outputs_[i]->setFont(caption);
    outputs_[i]->setFixedWidth(150);
    labels->addWidget(outputs_[i]);
  }
  staticText1_ = new QLabel(panel);
  staticText1_->setObjectName("StaticText1");
  staticText2_ = new QLabel(panel);
  staticText2_->setObjectName("StaticText2");
  image1_ = new ClickLabel("", panel);
  image1_->setObjectName("Image1");
  image1_->setToolTip("Instrument calibration");
  image1_->onClick = [this] {
    cm::DoCAL(app_);
    Refresh();
    cm::FormPaint(app_);
  };
  image1_->setFixedSize(64, 48);
  image1_->setScaledContents(true);
  fit_ = new QLabel(panel);
  fit_->setObjectName("FitStatistics");
  labels->addWidget(fit_);
  labels->addWidget(staticText1_);
  labels->addWidget(staticText2_);
  labels->addStretch(1);
  labels->addWidget(image1_);
  image2_ = new QLabel(panel);
  image2_->setObjectName("Image2");
  image2_->setFixedSize(96, 72);
  image2_->setScaledContents(true);
  labels->addWidget(image2_);
  rows->addLayout(labels);
  label2_ = new ClickLabel("", panel);
  label2_->setObjectName("Label2");
  label2_->setFont(caption);
  label2_->setStyleSheet("color: red");
  label2_->onClick = [this] {
    cm::nobeep(app_);
    Refresh();
  };
  rows->addWidget(label2_);
  // In the base layout, index 0 is the button row and index 1 the canvas, so the panel lands
  // between them and the canvas keeps its stretch.
  if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->insertWidget(1, panel);
  resize(1284, 320);
  setAutoFillBackground(true);
  Refresh();
}

// Wraps a core handler so that a click runs it, copies the resulting state to the controls and
// then calls FormPaint. The handler needs no knowledge of the widgets.
QPushButton* AnalyzerWindow::Bind(const QString& caption,
                                  void (*handler)(cm::AnalyzerApplication&)) {
  return AddButton(caption, [this, handler] {
    handler(app_);
    Refresh();
    cm::FormPaint(app_);
  });
}

// Copies one way, from app_.window to the controls, and calls no core handler. That lets
// CanvasChanged call it without starting a loop.
void AnalyzerWindow::Refresh() {
  const auto& w = app_.window;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, FromBgr(w.colour));
  setPalette(pal);
  setWindowTitle(QString::fromStdString(w.caption));
  run_->setText(QString::fromStdString(w.button5));
  label2_->setText(QString::fromStdString(w.label2));
  for (int i = 1; i <= 6; ++i) {
    QString text = QString::fromStdString(w.labels[i]).trimmed();
    outputs_[i]->setText(text);
  }
  fit_->setText(QString::fromStdString(w.fitText));
  staticText1_->setText(QString::fromStdString(w.staticText1));
  staticText2_->setText(QString::fromStdString(w.staticText2));
  // Loads the picture only while the label has none, so a later change of image1File is not picked
  // up here. An unreadable file leaves the pixmap null and is tried again at the next Refresh.
  if (!w.image1File.empty() && image1_->pixmap().isNull()) {
    image1_->setPixmap(QPixmap(QString::fromStdString(w.image1File.string())));
  }
  // This label serves two pictures: the instrument's own and a strain picture that is not wide.
  // With image1Visible false and a narrow strain picture set, it is still shown.
  image1_->setVisible((w.image1Visible && !w.image1File.empty()) ||
                      (!w.strainPictureWide && !w.strainPicture.empty()));
  extracts_->setVisible(w.extractsVisible);
  lcData_->setVisible(w.lcDataVisible);
  strains_->setVisible(w.strainVisible);
  extracts_->setChecked(w.extracts);
  lcData_->setChecked(w.lcData);
  {
    // Without the blocker, clear() and addItems() would emit currentIndexChanged, and the
    // connected slot would overwrite strainIndex before it is read below: a stored 3 would become
    // -1 and then 0.
    const QSignalBlocker block(strains_);
    QStringList items;
    for (const auto& s : w.strains) items << QString::fromStdString(s);
    QStringList shown;
    for (int i = 0; i < strains_->count(); ++i) shown << strains_->itemText(i);
    if (shown != items) {
      strains_->clear();
      strains_->addItems(items);
    }
    strains_->setCurrentIndex(w.strainIndex);
    // Must follow setCurrentIndex, which puts the chosen item's text into the edit field and would
    // replace strainText.
    strains_->setEditText(QString::fromStdString(w.strainText));
  }
  // The strain picture: a missing or unreadable file shows none.
  const QString picture = QString::fromStdString(w.strainPicture.string());
  // The key holds both path and placement, so "a.png" turning into "a.png|wide" counts as a change
  // and moves the picture to the other label. An equal key skips the file read, even if the file's
  // content has changed.
  const QString shown = picture + (w.strainPictureWide ? "|wide" : "");
  if (shown != strainPictureShown_) {
    strainPictureShown_ = shown;
    const QPixmap pixmap = picture.isEmpty() ? QPixmap() : QPixmap(picture);
    image2_->setPixmap(w.strainPictureWide ? pixmap : QPixmap());
    if (!w.strainPictureWide) {
      // An empty path or an unreadable strain picture falls back to the instrument picture.
      image1_->setPixmap(pixmap.isNull() ? QPixmap(QString::fromStdString(w.image1File.string()))
                                         : pixmap);
    }
  }
  // Comes after the block above because it tests the pixmap set there.
  image2_->setVisible(w.strainPictureWide && !image2_->pixmap().isNull());
}

QString AnalyzerWindow::FitText() const {
  return fit_->text();
}

void AnalyzerWindow::CanvasChanged() {
  ApplicationWindow::CanvasChanged();
  Refresh();
}

// The view is registered before AnalyzerActivate and FormPaint, so it is in place while they run.
// Refresh comes last to show the state they leave.
void AnalyzerWindow::showEvent(QShowEvent* e) {
  ApplicationWindow::showEvent(e);
  app_.view = this;
  cm::AnalyzerActivate(app_);
  cm::FormPaint(app_);
  Refresh();
}

void AnalyzerWindow::hideEvent(QHideEvent* e) {
  // Clears the view only if it is still this window, so a view registered by another one stays.
  if (app_.view == this) app_.view = nullptr;
  ApplicationWindow::hideEvent(e);
}

// Accepting, rejecting and closing the dialog all arrive here, so dclose runs for each. It runs
// before the base class hides the window, while app_.view is still set. A plain hide() does not
// pass through here.
void AnalyzerWindow::done(int r) {
  cm::dclose(app_);
  ApplicationWindow::done(r);
}

// ---- binding ----

AnalyzerBinding::AnalyzerBinding(MainWindow& w)
    : w_(w), app_(w.Applications().analyzer), engine_(w.Acq()) {
  // The core gets its instrument, windows, loader and library paths before AnalyzerCreate runs, so
  // all of them are available to it.
  app_.instrument = this;
  app_.windows = this;
  app_.loader = &loader_;
  // The library built or installed with the program, after the toolbox folder's own.
  const std::filesystem::path exe = QCoreApplication::applicationDirPath().toStdString();
  // exe is the program's folder, not its file: for /usr/bin the second entry is
  // /usr/bin/../lib/veridan/libplstoolbox.so.
  app_.fallbackLibraries = {exe / "libplstoolbox.so", exe / "../lib/veridan/libplstoolbox.so",
                            exe / "../lib/libplstoolbox.so", exe / "../toolbox/libplstoolbox.so"};
#ifdef VERIDAN_TOOLBOX_BUILD_PATH
  app_.fallbackLibraries.emplace_back(VERIDAN_TOOLBOX_BUILD_PATH);
#endif
  cm::AnalyzerCreate(app_);
  // The OEM edition's branding.
  if (!app_.window.mainTitle.empty()) w_.SetCaption(app_.window.mainTitle);
  if (!app_.window.icon.empty()) {
    const QIcon icon(QString::fromStdString(app_.window.icon.string()));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
  }
  // The OEM edition's start-up route opens the analyzer from the scan cycle.
  auto& cycleOem = w_.Acq().cycle.OemName;
  // A name the scan cycle already has wins; only an empty one is filled in.
  if (cycleOem.empty() && !app_.OemName.empty()) cycleOem = app_.OemName;
}

AnalyzerBinding::~AnalyzerBinding() {
  cm::FormDestroy(app_);
}

void AnalyzerBinding::Open() {
  cm::ChemometricPredictor1Click(app_);
}

// Created at first use and reused afterwards. The main window is its Qt parent and deletes it, so
// this class must not.
AnalyzerWindow& AnalyzerBinding::Window() {
  if (!window_) window_ = new AnalyzerWindow(app_, &w_);
  return *window_;
}

// A name without a handler runs nothing, but the command state is still refreshed.
void AnalyzerBinding::Run(const char* handler) {
  if (auto h = w_.Handler(handler)) h();
  w_.CommandStateChanged();
}

// The two checks exclude each other: order 1 sets the first, 2 the second, and any other value,
// such as 0, clears both.
void AnalyzerBinding::SetDerivativeChecks(int order) {
  if (auto* a = w_.Action("N1stDerivative1")) a->setChecked(order == 1);
  if (auto* a = w_.Action("N2ndDerivitive1")) a->setChecked(order == 2);
}

void AnalyzerBinding::SetAverageChecked(bool on) {
  if (auto* a = w_.Action("Averg1")) a->setChecked(on);
}

void AnalyzerBinding::RepaintMainAndStatus() {
  w_.Acq().cycle.RepaintPending = true;
  w_.CommandStateChanged();
  w_.update();
}

std::string AnalyzerBinding::OpenCommand(const std::string&, int) {
  Run("Open1Click");
  return w_.statusBar() ? std::string() : std::string();
}

// If the read throws, the exception passes to the caller and CommandStateChanged is not run; a
// plain false result still updates the command state.
bool AnalyzerBinding::ReadSpectrum(const std::filesystem::path& file) {
  auto& acq = w_.Acq();
  const bool ok = files::ReadSpectrumFile(acq.ctx, acq.files, file, &acq.fileHost());
  w_.CommandStateChanged();
  return ok;
}

void AnalyzerBinding::WriteSpectrum(const std::filesystem::path& file) {
  auto& acq = w_.Acq();
  files::WriteSpectrumFile(acq.ctx, acq.files, file, &acq.fileHost());
}

// The flag is set before the command so that its handler can see it.
void AnalyzerBinding::QuietSnapshotCommand() {
  w_.Acq().controls.QuietSnapshot = true;
  Run("sNapshot1Click");
}

void AnalyzerBinding::SetMenuEnabled(bool enabled) {
  if (auto* a = w_.Action("ChemometricPredictor1")) a->setEnabled(enabled);
}

// exec() returns only when the dialog is finished. Clearing modeless first keeps HideModeless from
// hiding the window during that time.
void AnalyzerBinding::ShowAnalyzerModal() {
  auto& win = Window();
  win.modeless = false;
  win.exec();
}

void AnalyzerBinding::ShowModeless() {
  auto& win = Window();
  win.modeless = true;
  win.show();
}

// Tests window_ instead of calling Window(), so hiding never creates a window. It uses hide(), so
// done() and its dclose call are skipped.
void AnalyzerBinding::HideModeless() {
  if (window_ && window_->modeless && window_->isVisible()) window_->hide();
}

}  // namespace veridan::gui
