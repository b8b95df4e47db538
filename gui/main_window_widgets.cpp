// The main window's widgets: menus and toolbar from the command table, the slider, the labels,
// the status line with its feedback field, the standard keys and the commands' check marks.
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "core/acquisition/acquisition_controls.h"
#include "core/state/measurement_mode.h"
#include "gui/command_binding.h"
#include "gui/graph_widget.h"
#include "gui/icons.h"
#include "gui/main_window.h"

namespace veridan::gui {

namespace {

// Builds the main window's toolbar, graph area and status bar, and keeps what they show in step
// with the measurement state. BuildWidgets runs once the canvas, graph and publishing service
// exist; it creates the command binding, through which the later lookups by name go. State flows
// one way: CommandStateChanged reads the session, the engine's controls and the graph, and writes
// check marks, icons and hints. UpdateRates turns the engine's running counters into rates by
// remembering the counts of its previous call.
constexpr const char* kCaption = "Veridan  Spectrometer OS  v6.32 jOX   -   Tessaro Instruments";

}  // namespace

void MainWindow::BuildWidgets() {
  setWindowTitle(kCaption);
  caption_ = kCaption;
  setAutoFillBackground(true);
  setPalette(QPalette(Qt::white));

  toolBar1_ = addToolBar("ToolBar1");
  toolBar1_->setObjectName("ToolBar1");
  toolBar1_->setMovable(false);
  // Several tool buttons have a right-click function of their own; the toolbar's own menu
  // (which can hide the toolbar for good) must not pop up over them.
  toolBar1_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolBar1_->setIconSize(QSize(22, 22));

  // The graph widget must exist before the command binding below, whose callback repaints it.
  graphWidget_ = new GraphWidget(canvas_, this);
  graphWidget_->SetGraph(graph_.get());
  setCentralWidget(graphWidget_);

  statusBar()->setSizeGripEnabled(false);
  statusText_ = new QLabel(statusBar());
  statusText_->setObjectName("StatusBar1");
  statusText_->setTextInteractionFlags(Qt::NoTextInteraction);
  statusBar()->addWidget(statusText_, 1);
  // Confirmations ("Dark stored for channel 1", "Saved ...") and menu hints get a field of their
  // own, so the cursor readout is never covered.
  feedback_ = new QLabel(statusBar());
  feedback_->setObjectName("FeedbackField");
  feedback_->setMinimumWidth(220);
  statusBar()->addPermanentWidget(feedback_);
  // Single shot, so a confirmation is cleared once and the field then stays empty until the next
  // Notify.
  feedbackTimer_.setSingleShot(true);
  connect(&feedbackTimer_, &QTimer::timeout, feedback_, &QLabel::clear);
  statusText_->installEventFilter(this);
  statusBar()->installEventFilter(this);
  // The field only polls the service, so it can be installed before the settings are loaded and
  // applied on the next line.
  InstallMqttStatusField(this, *publishing_);
  publishing_->Configure(publish::LoadMqttSettings(options_.installDir));

  // The callback brings the check marks up to date and queues a repaint; update() does not draw at
  // once, so several calls in a row cost one repaint.
  commands_ = std::make_unique<CommandBinding>(*this, *toolBar1_, [this] {
    CommandStateChanged();
    graphWidget_->update();
  });
  // addWidget appends, so the slider has to be added while Build is filling the toolbar; added
  // afterwards it would land behind the last button. Without a ToolButtonIntegration entry
  // trackBar1_ is not created here.
  commands_->Build([this](std::string_view button) {
    if (button != "ToolButtonIntegration") return;
    trackBar1_ = new QSlider(Qt::Horizontal, toolBar1_);
    trackBar1_->setObjectName("TrackBar1");
    trackBar1_->setFixedWidth(140);
    trackBar1_->setToolTip("Integration time");
    // valueChanged also fires when code moves the slider, not only when the user does, so a
    // setValue elsewhere reaches TrackBar1Change too unless signals are blocked.
    connect(trackBar1_, &QSlider::valueChanged, this,
            [this](int position) { acquisition::TrackBar1Change(*acq_, position); });
    toolBar1_->addWidget(trackBar1_);
  });
  // The expanding spacer takes the free width and pushes the two labels to the right end of the
  // toolbar.
  auto* spacer = new QWidget(toolBar1_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolBar1_->addWidget(spacer);
  label2_ = new QLabel(toolBar1_);
  label2_->setObjectName("Label2");
  toolBar1_->addWidget(label2_);
  label1_ = new QLabel(toolBar1_);
  label1_->setObjectName("Label1");
  QFont big = label1_->font();
  big.setPointSize(16);
  label1_->setFont(big);
  label1_->setStyleSheet("color: black;");
  toolBar1_->addWidget(label1_);
  // Comes last because it looks up actions that exist only after Build.
  AddStandardShortcuts();
}

void MainWindow::Notify(const std::string& text) {
  feedback_->setText(QString::fromStdString(text));
  // Starting a running timer restarts it, so a new message gets its full 8 seconds: one shown 5
  // seconds after another stays until second 13, not second 8.
  feedbackTimer_.start(8000);
}

void MainWindow::AddStandardShortcuts() {
  // The keys a Linux user expects, beside the menus' own mnemonics; shown in the menus.
  const std::pair<const char*, QKeySequence> keys[] = {
      {"Open1", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"Sample1", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"Print1", QKeySequence(Qt::CTRL | Qt::Key_P)},
      {"Exit1", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"General1", QKeySequence(Qt::Key_F1)},
      {"sNapshot1", QKeySequence(Qt::Key_F5)}};
  for (const auto& [name, key] : keys) {
    // A name without an action is skipped, so a command missing from the table costs only its key.
    if (auto* a = Action(name)) {
      a->setShortcut(key);
      // The application-wide context lets the key work while another of the program's windows has
      // the focus.
      a->setShortcutContext(Qt::ApplicationShortcut);
    }
  }
  // Copying the graph has no menu entry of its own (it is the snapshot button's right click).
  auto* copy = new QAction(tr("Copy graph"), this);
  copy->setObjectName("CopyGraphShortcut");
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  copy->setShortcutContext(Qt::ApplicationShortcut);
  connect(copy, &QAction::triggered, this, [this] { commands_->Run("CopytoClipBoard"); });
  // A shortcut fires only if its action belongs to a widget; with no menu to hold this one, the
  // window itself does.
  addAction(copy);
}

std::function<void()> MainWindow::Handler(std::string_view name) const {
  return commands_->Find(name);
}

QAction* MainWindow::Action(std::string_view name) const {
  return commands_->Action(name);
}

QToolButton* MainWindow::ToolButton(std::string_view name) const {
  return commands_->Button(name);
}

// ---------------------------------------------------------------------------------------
// GraphHost

int MainWindow::ToolbarHeight() {
  // A hidden toolbar takes no space and counts as 0. isVisible() is also false until the window
  // itself has been shown.
  return toolBar1_->isVisible() ? toolBar1_->height() : 0;
}

void MainWindow::SetStatusText(const std::string& text) {
  statusText_->setText(QString::fromStdString(text));
}

void MainWindow::SetLabel1(const std::string& text) {
  label1_->setText(QString::fromStdString(text));
}

QString MainWindow::StatusText() const {
  return statusText_->text();
}
QString MainWindow::Label1Text() const {
  return label1_->text();
}

std::string MainWindow::TodayText() {
  return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

// Must run after a change to the state it reads, since nothing here observes that state. Clicking
// a checkable action flips its mark by itself; this call sets the mark back to what the state
// says, for instance when the command was cancelled.
void MainWindow::CommandStateChanged() {
  auto& st = session_->state;
  auto& g = graph_->g;
  // Every command with a state shows it, whether or not its table entry says checkable.
  auto check = [this](const char* name, bool on) {
    if (auto* a = Action(name)) {
      a->setCheckable(true);
      // setChecked emits toggled but not triggered, so updating a mark does not run a command
      // connected to triggered.
      a->setChecked(on);
    }
  };
  check("Msodulo321", st.Mod32Enabled);
  check("Averg1", st.AverageDarkBaseline);
  check("Correctfordark1", acq_->controls.TempCompensationChecked);
  check("eXternaltriggercapture1", acq_->controls.ExternalTriggerOn);
  check("Flashcontrolparameters1", st.OpticalTriggerMode);
  // One level drives three marks, so at most one is set: level 1 checks N21 and clears the other
  // two.
  check("N0standardfast1", st.XTimingLevel == 0);
  check("N21", st.XTimingLevel == 1);
  check("N31", st.XTimingLevel == 2);
  check("WarningMessageLevel1", st.WarningMessagesOn);
  check("ContinuousAcquisition1", st.ContinuousAcquisition);
  check("MultGraph1", st.Multigraph);
  check("sNapshot1", g.SnapshotChecked);
  check("Overlay1", st.OverlayOn);
  check("FatLine1", st.FatLine);
  check("LineoverBackground1", st.BackgroundOn);
  check("IrradianceICFfiles1", st.Radiometric.IcfSmoothing);
  // The five area entries share one number in the same way; a value outside 1 to 5, such as 0,
  // clears them all.
  check("DX1Area", st.Radiometric.FluxAreaItem == 1);
  check("DX21", st.Radiometric.FluxAreaItem == 2);
  check("HX2Area", st.Radiometric.FluxAreaItem == 3);
  check("OtherArea", st.Radiometric.FluxAreaItem == 4);
  check("ResetArea", st.Radiometric.FluxAreaItem == 5);
  check("Autofindpeak1", g.Peak.AutoFindPeak);
  check("Continuous1", g.Peak.ContinuousPeak);
  // The measurement mode and the gain in force, so the menus answer "which one am I in?".
  const int mode = st.DisplayFrozen ? g.SnapshotMode : st.MeasurementMode;
  check("Scopemode1", mode == state::ModeScope);
  check("Absorbance1", mode == state::ModeAbsorbance);
  check("Transmission1", mode == state::ModeTransmission);
  check("Refspectra1", mode == state::ModeReference);
  const char* const gains[] = {"setx11", "setx21", "setx31", "setx41", "x51"};
  for (int level = 1; level <= 5; ++level) {
    // Levels count from 1 and the array from 0: level 3 checks gains[2], "setx31". A level outside
    // 1 to 5 leaves all five unchecked.
    check(gains[level - 1], st.Gain.CurrentGainLevel == level);
  }
  if (auto* b = ToolButton("ToolButtonSnapshot")) {
    b->setIcon(MakeIcon(g.SnapshotImage == 19 ? Icon::Run : Icon::Snapshot));
    b->setToolTip(QString::fromStdString(g.SnapshotHint));
  }
  if (auto* b = ToolButton("ToolButton17")) {
    b->setIcon(MakeIcon(g.ZoomButtonShowsUnzoom ? Icon::Unzoom : Icon::Zoom));
  }
  if (auto* b = ToolButton("ToolButtonReference")) {
    b->setToolTip(QString::fromStdString(st.ReferenceButtonHint));
  }
}

void MainWindow::UpdateRates() {
  // Spectra acquired and drawn per second over the last interval, per channel that delivered.
  const auto& cycle = acq_->cycle;
  // Uses the time really elapsed, not a nominal interval. The first call has no interval yet: it
  // starts the clock, records the counts and reports rates of 0.
  const double seconds = rateClock_.isValid() ? rateClock_.restart() / 1000.0 : 0.0;
  if (!rateClock_.isValid()) rateClock_.start();
  QStringList lines;
  // Channels are numbered from 1, so these arrays need kMaxChannels + 1 elements.
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    const auto acquired = cycle.Acquired[ch] - lastAcquired_[ch];
    const auto drawn = cycle.Drawn[ch] - lastDrawn_[ch];
    lastAcquired_[ch] = cycle.Acquired[ch];
    lastDrawn_[ch] = cycle.Drawn[ch];
    // With 25 new spectra and 10 drawn in 1250 ms this gives 20.0 acquired and 8.0 drawn per
    // second.
    acquiredRate_[ch] = seconds > 0 ? acquired / seconds : 0.0;
    drawnRate_[ch] = seconds > 0 ? drawn / seconds : 0.0;
    // The counts and rates above are stored before this test, so an idle channel drops to 0 and
    // merely gets no line in the tooltip.
    if (acquired == 0 && drawn == 0) continue;
    lines << tr("Channel %1: %2 spectra/s acquired, %3/s drawn")
                 .arg(ch)
                 .arg(acquiredRate_[ch], 0, 'f', 1)
                 .arg(drawnRate_[ch], 0, 'f', 1);
  }
  statusText_->setToolTip(lines.isEmpty() ? tr("No spectra in the last second") : lines.join('\n'));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if ((watched == statusText_ || watched == statusBar()) && e->type() == QEvent::MouseButtonPress) {
    graph_->DoStatBarClick();
    graph_->UpdateStatusLine();
    return false;
  }
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace veridan::gui
