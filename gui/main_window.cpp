// The main window: start-up, command binding, toolbar, status line, timer and Simulator menu.
#include "gui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QScreen>
#include <QPrinterInfo>
#include <QSlider>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "common/device_library_settings.h"
#include "common/ini_file.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/capture.h"
#include "core/acquisition/processing.h"
#include "core/acquisition/scan_cycle.h"
#include "core/acquisition/startup.h"
#include "core/instrument/eeprom.h"
#include "core/instrument/gain.h"
#include "core/instrument/hardware_setup.h"
#include "core/instrument/settings.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"
#include "core/radiometry/calibration.h"
#include "core/state/measurement_mode.h"
#include "gui/acquisition_dialogs.h"
#include "gui/applications/spectral_id_binding.h"
#include "gui/peak_tool_window.h"
#include "gui/application.h"
#include "gui/applications/chem_window.h"
#include "gui/applications/analyzer_window.h"
#include "gui/applications/colour_windows.h"
#include "gui/applications/light_monitor_window.h"
#include "gui/episodic/operator_window.h"
#include "gui/applications/log_viewer_window.h"
#include "gui/file_commands_binding.h"
#include "gui/graph_widget.h"
#include "gui/hardware_setup_dialog.h"
#include "gui/qt_serial_link.h"
#include "sim/micronir_instrument.h"
#include "gui/help_viewer.h"
#include "gui/icons.h"
#include "gui/net_client_binding.h"
#include "core/devicelib/kvdll_device_api.h"
#include "sim/simulator.h"

namespace veridan::gui {

namespace fs = std::filesystem;

namespace {

// Title from construction until start-up; ApplyStartupMarks replaces it when the state's
// WindowTitle has more than one character, so an empty or one-character title leaves this text in
// place.
constexpr const char* kCaption =
    "Veridan  Spectrometer OS  v6.32 jOX   -   Tessaro Instruments";

// The window whose core the process-exit hook shuts down (null once it is gone).
MainWindow* gExitHookWindow = nullptr;

// std::atexit takes a plain function without arguments, so the window has to be found through the
// global pointer. EndApplication and the destructor set that pointer to null, and the hook then
// does nothing instead of calling into a window that has finished.
void ExitHook() {
  if (gExitHookWindow) gExitHookWindow->Exit1Click();
}

}  // namespace

// Instrument set-up operations of the window: gain menus and timing entries.
class MainWindow::Hooks : public acquisition::InstrumentHooks {
 public:
  explicit Hooks(MainWindow& w) : w_(w) {}
  void HideGainMenus() override {
    // The strings are full menu paths exactly as MenuFor stored them, with the ampersands and the
    // blanks before the slash. A path that differs by one blank is not found, and the menu then
    // stays visible without any error.
    for (const char* m : {"&Setup/Spe&ctometer channels   /Electronic &Gain",
                          "&Setup/Spe&ctometer channels   /Electronic &Baseline"}) {
      if (auto it = w_.menus_.find(m); it != w_.menus_.end()) it->second->menuAction()->setVisible(false);
    }
  }
  void SetupIntegrationSlider(state::Context&) override {
    acquisition::SetupIntegrationSlider(*w_.acq_);
  }
  // Works in one direction: a true argument disables, a false one leaves the entries as they are.
  // The two single entries are command actions looked up by name, while the whole menu is looked
  // up by its path.
  void DisableTimingEntries(bool entries2And3, bool wholeMenu) override {
    if (entries2And3) {
      if (auto* a = w_.Action("N21")) a->setEnabled(false);
      if (auto* a = w_.Action("N31")) a->setEnabled(false);
    }
    if (wholeMenu) {
      if (auto it = w_.menus_.find("&Setup/&XTiming resolution control"); it != w_.menus_.end()) {
        it->second->setEnabled(false);
      }
    }
  }

 private:
  MainWindow& w_;
};

// The acquisition engine is built before the graph it draws through.
class MainWindow::DisplayForwarder : public graph::GraphDisplay {
 public:
  // Running the event loop here lets timers, clicks and paint events fire while the caller is
  // still in the middle of its work. Code that calls this must expect a command or another scan to
  // have run, and state to have changed, by the time it returns.
  void ProcessMessages() override { QCoreApplication::processEvents(); }
};

// The application windows' way out: data folder, clock text, sounds and the modal windows.
class MainWindow::ApplicationsHost : public applications::ApplicationHost,
                                     public applications::colour::ColourWindows,
                                     public applications::chem::ChemWindows,
                                     public applications::lightmon::LightMonitorCommands {
 public:
  explicit ApplicationsHost(MainWindow& w) : w_(w) {}
  // Read from the window at each call because the folder is still empty when this object is built;
  // ChooseDataFolder fills it in during start-up.
  fs::path DataFolder() override { return w_.dataDir_; }
  std::string DateTimeText() override {
    // The system locale is asked for by name because DoFormCreate makes the C locale the default
    // one; a default QLocale would lose the user's own date and time format.
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return (locale.toString(now.date(), QLocale::ShortFormat) + " " +
            locale.toString(now.time(), QLocale::LongFormat))
        .toStdString();
  }
  void PlaySound(const std::string& name) override { w_.acq_->PlaySound(name); }
  void ShowLogViewer() override {
    // Created on first use and then kept, so a second opening shows the same window again. The
    // exec call below blocks in a modal loop until the window is closed; the other modal windows
    // of this class follow the same pattern.
    if (!w_.logViewer_) {
      w_.logViewer_ =
          new LogViewerWindow(*w_.dialogs_, w_.apps_->shared.LogViewer, w_.dataDir_, &w_);
    }
    w_.logViewer_->exec();
  }
  void ShowCielabModal() override {
    if (!w_.cielabWindow_) w_.cielabWindow_ = new CielabWindow(w_.apps_->colour, Commands(), &w_);
    w_.cielabWindow_->exec();
  }
  void ShowLightModal() override {
    if (!w_.lightWindow_) w_.lightWindow_ = new LightWindow(w_.apps_->colour, Commands(), &w_);
    w_.lightWindow_->exec();
  }
  void ShowChemModal() override {
    if (!w_.chemWindow_) {
      w_.chemWindow_ = new ChemWindow(w_.apps_->chem, Commands().newReference, &w_);
    }
    w_.chemWindow_->exec();
  }
  void ChooseWatts() override { radiometry::WattsperMeter21Click(w_.radiometer_); }
  void ChooseMicroWatts() override {
    radiometry::uWattspersquarecentimeter1Click(w_.radiometer_);
  }
  void ShowLightMonitorModal() override {
    if (!w_.lightMonitorWindow_) {
      w_.lightMonitorWindow_ =
          new LightMonitorWindow(w_.apps_->lightMonitor, Commands().zeroLight, &w_);
    }
    w_.lightMonitorWindow_->exec();
  }

 private:
  ColourWindowCommands Commands() {
    // Turns a handler name into a callable that looks the handler up when it is pressed, not when
    // it is made. The captured pointer stays valid because the names passed in are string
    // literals. The menu marks are refreshed afterwards even when no handler is bound.
    auto run = [this](const char* handler) {
      return [this, handler] {
        if (auto h = w_.Handler(handler)) h();
        w_.CommandStateChanged();
      };
    };
    // The callables are matched to the members by position, so this order has to follow the
    // declaration of ColourWindowCommands.
    return ColourWindowCommands{run("Reference1Click"), run("Dark1Click"),
                                run("ToolButton1Click"), run("ToolButton2Click")};
  }
  MainWindow& w_;
};

// Builds and connects the objects but does not start the device; DoFormCreate does that once the
// window is shown or activated. The order is fixed by what each step dereferences: dialogs and
// device go into the context, the context into the application set and the engine, the engine into
// the graph, and all of them into the command handlers.
MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  // Zero point for firstTraceMs_, which therefore measures from the construction of the window to
  // its first drawn trace.
  constructed_.start();
  setObjectName("Form1");
  QApplication::setApplicationName("Veridan");
  // Dialogs passed in by the caller win and stay the caller's. Otherwise the window owns Qt
  // dialogs and puts FormDialogs in front of them. A null qtDialogs_ is later the sign for
  // supplied dialogs, as About1Click tests it, and formDialogs_ is null in the same case.
  if (!options_.dialogs) qtDialogs_ = std::make_unique<QtUserDialogs>(this);
  dialogs_ = options_.dialogs ? options_.dialogs : qtDialogs_.get();
  if (qtDialogs_) {
    formDialogs_ = std::make_unique<FormDialogs>(*qtDialogs_);
    dialogs_ = formDialogs_.get();
  }
  platform::DeviceApi* device = options_.device;
  // A device given in the options is used but not owned; without one the window creates the
  // library-backed device and keeps it in ownDevice_.
  if (!device) {
    ownDevice_ = std::make_unique<devicelib::KvdllDeviceApi>(*dialogs_);
    device = ownDevice_.get();
  }
  muxPort_ = std::make_unique<instrument::ParallelPortOutput>();
  hooks_ = std::make_unique<Hooks>(*this);
  display_ = std::make_unique<DisplayForwarder>();
  applications_ = std::make_unique<ApplicationFeedForwarder>();
  // The dialogs are dereferenced here, so the choice of dialogs above has to be final by now;
  // pointing dialogs_ elsewhere later would not be a supported way to swap them.
  ctx_ = std::make_unique<state::Context>(
      state::Context{state_, *dialogs_, clock_, options_.installDir, device, this});
  appsHost_ = std::make_unique<ApplicationsHost>(*this);
  apps_ = std::make_unique<applications::ApplicationSet>(*ctx_, *appsHost_);
  apps_->colour.windows = appsHost_.get();
  // The light-colour window reads the integrated radiometric readout the radiometer computes.
  apps_->colour.reading = &radiometricReading_;
  // The forwarder exists before its receivers so that the engine can be given a port early. This
  // receiver is set now; the spectral identification target follows in BindHandlers, because it
  // needs the engine and the graph.
  applications_->others = apps_.get();
  apps_->chem.windows = appsHost_.get();
  apps_->lightMonitor.commands = appsHost_.get();
  // The engine gets its way out through these pointers. The objects behind them are members of the
  // window, since the engine goes on using them long after this local structure is gone.
  acquisition::AcquisitionPorts ports;
  ports.display = display_.get();
  ports.applications = applications_.get();
  ports.program = this;
  ports.instrument = hooks_.get();
  ports.muxPort = muxPort_.get();
  ports.sound = &sound_;
  ports.controls = this;
  ports.radiometry = &radiometer_;
  serialLink_ = std::make_unique<QtSerialLink>();
  microNir_ = std::make_unique<instrument::MicroNirLink>(*ctx_, *serialLink_);
  microNir_->findPort = [this] { return FindMicroNirPort(); };
  ports.microNir = microNir_.get();
  episodic_ = std::make_unique<episodic::EpisodicCapture>();
  ports.episodes = episodic_.get();
  acq_ = std::make_unique<acquisition::Acquisition>(*ctx_, ports);
  // The episodes and the engine refer to each other: the engine received the pointer through its
  // ports, and the episodes can learn of the engine only now that it exists.
  episodic_->Bind(*acq_);
  radiometer_.Attach(*acq_, &canvas_);
  chemInstrument_ = std::make_unique<applications::chem::EngineInstrument>(*acq_);
  chemInstrument_->onCommandStateChanged = [this] { CommandStateChanged(); };
  apps_->chem.instrument = chemInstrument_.get();
  graph_ = std::make_unique<graph::Graph>(*acq_, canvas_, *this);
  // Closes the loop between engine and graph. The engine was handed the display forwarder before a
  // graph existed, so nothing above this line may make the engine draw.
  display_->graph = graph_.get();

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

  graphWidget_ = new GraphWidget(canvas_, this);
  graphWidget_->SetGraph(graph_.get());
  setCentralWidget(graphWidget_);

  statusBar()->setSizeGripEnabled(false);
  statusText_ = new QLabel(statusBar());
  statusText_->setObjectName("StatusBar1");
  statusText_->setTextInteractionFlags(Qt::NoTextInteraction);
  // The stretch factor of 1 gives the readout the width left over, while the permanent field on
  // the right keeps at least its minimum of 220 pixels.
  statusBar()->addWidget(statusText_, 1);
  // Confirmations ("Dark stored for channel 1", "Saved ...") and menu hints get a field of their
  // own, so the cursor readout is never covered.
  feedback_ = new QLabel(statusBar());
  feedback_->setObjectName("FeedbackField");
  feedback_->setMinimumWidth(220);
  statusBar()->addPermanentWidget(feedback_);
  feedbackTimer_.setSingleShot(true);
  connect(&feedbackTimer_, &QTimer::timeout, feedback_, &QLabel::clear);
  statusText_->installEventFilter(this);
  statusBar()->installEventFilter(this);

  // The widgets come first and the handlers second. This works because a widget stores the name of
  // its handler and looks it up when it is used.
  BuildCommands();
  BindHandlers();
  for (const auto& entry : Commands()) {
    // A table entry whose handler name was not registered stays visible but is disabled and shows
    // the kNotAvailable hint. The loop has to run after BindHandlers, and before the analyzer
    // binding is built, because it would overwrite the enabled state that binding sets for its own
    // entry.
    const bool bound = handlers_.count(entry.handler) > 0;
    const QString hint = bound ? QString::fromUtf8(entry.hint.data(), entry.hint.size())
                               : QString::fromUtf8(kNotAvailable.data(), kNotAvailable.size());
    if (entry.place == Place::ToolButton) {
      auto* b = buttons_.at(std::string(entry.name));
      b->setEnabled(bound);
      b->setToolTip(hint);
    } else {
      auto* a = actions_.at(std::string(entry.name));
      a->setEnabled(bound);
      if (!bound || !entry.hint.empty()) a->setToolTip(hint);
      a->setStatusTip(hint);
    }
  }
  // The analyzer enables its menu entry by the model it finds.
  analyzer_ = std::make_unique<AnalyzerBinding>(*this);

  AddStandardShortcuts();

  timer1_.setObjectName("Timer1");
  // A provisional period; the timer is not running yet, and ApplyStartupMarks sets the period from
  // the settings before SetScanTimerEnabled starts it.
  timer1_.setInterval(250);
  connect(&timer1_, &QTimer::timeout, this, [this] { acquisition::DoScan(*acq_); });
  // Continuous acquisition draws the newest held-back trace once per screen frame.
  const qreal hz = screen() ? screen()->refreshRate() : 60.0;
  // One frame in whole milliseconds, held between 4 and 50. A 60 Hz screen gives 16.67, rounded to
  // 17; 144 Hz gives 7; 360 Hz gives 3, raised to 4. A reported rate of 1 or less is taken as 60,
  // which also avoids a division by zero.
  const int frameMs = std::clamp(static_cast<int>(std::lround(1000.0 / (hz > 1 ? hz : 60.0))), 4, 50);
  // The engine and the flush timer below share this value, so a trace the engine holds back waits
  // for about one frame.
  acq_->cycle.DrawIntervalMs = frameMs;
  frameTimer_.setInterval(frameMs);
  connect(&frameTimer_, &QTimer::timeout, this, [this] { acquisition::FlushPendingTrace(*acq_); });
  frameTimer_.start();
  // A short-lived fast poll that DoFormCreate starts. It scans until the current channel has drawn
  // its first trace, and stops without one after 2 seconds or at shutdown; the ordinary scan timer
  // runs independently of it.
  firstTracePoll_.setInterval(2);
  connect(&firstTracePoll_, &QTimer::timeout, this, [this] {
    // The channel is clamped because it indexes the per-channel counters, which are used from 1 to
    // kMaxChannels.
    const int ch = std::clamp(state_.CurrentChannel, 1, kMaxChannels);
    // The counter is tested before and after the scan: a trace already drawn by the scan timer
    // ends the poll without another scan, and one drawn by this scan ends it in the same tick.
    if (acq_->cycle.Drawn[ch] == 0) acquisition::DoScan(*acq_);
    if (acq_->cycle.Drawn[ch] > 0) {
      firstTraceMs_ = constructed_.elapsed();
      firstTracePoll_.stop();
    } else if (state_.ShuttingDown || firstTraceStart_.elapsed() > 2000) {
      firstTracePoll_.stop();
    }
  });
  rateTimer_.setInterval(1000);
  connect(&rateTimer_, &QTimer::timeout, this, [this] { UpdateRates(); });
  rateTimer_.start();

  helpViewer_ = new HelpViewer(this);
  resize(1280, 860);
}

// Members are destroyed before the QWidget base deletes its child windows, so a child that refers
// to apps_ would outlive what it refers to. That is why windows are deleted by hand here; deleting
// one that was not opened is harmless, as its pointer is null.
MainWindow::~MainWindow() {
  timer1_.stop();
  // The application windows refer to the application state; they go first.
  delete logViewer_;
  delete cielabWindow_;
  delete lightWindow_;
  // A window whose start-up never ran has nothing to shut down. This call still needs the engine,
  // so it belongs in the destructor body, before the members go.
  if (started_) Exit1Click();
  // Without this the process-exit hook would call into a destroyed window.
  if (gExitHookWindow == this) gExitHookWindow = nullptr;
}

// Each call restarts the 8 seconds, so a second message gets its full time. While the timer runs,
// event() ignores empty menu hints, which keeps a confirmation from being wiped when the pointer
// leaves a menu.
void MainWindow::Notify(const std::string& text) {
  feedback_->setText(QString::fromStdString(text));
  feedbackTimer_.start(8000);
}

void MainWindow::AddStandardShortcuts() {
  // The keys a Linux user expects, beside the menus' own mnemonics; shown in the menus.
  const std::pair<const char*, QKeySequence> keys[] = {
      {"Open1", QKeySequence(Qt::CTRL | Qt::Key_O)},  {"Sample1", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"Print1", QKeySequence(Qt::CTRL | Qt::Key_P)}, {"Exit1", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"General1", QKeySequence(Qt::Key_F1)},         {"sNapshot1", QKeySequence(Qt::Key_F5)}};
  for (const auto& [name, key] : keys) {
    if (auto* a = Action(name)) {
      a->setShortcut(key);
      // The application-wide context lets the key work while another non-modal window of the
      // program is the active one.
      a->setShortcutContext(Qt::ApplicationShortcut);
    }
  }
  // Copying the graph has no menu entry of its own (it is the snapshot button's right click).
  auto* copy = new QAction(tr("Copy graph"), this);
  copy->setObjectName("CopyGraphShortcut");
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  copy->setShortcutContext(Qt::ApplicationShortcut);
  connect(copy, &QAction::triggered, this, [this] {
    if (auto h = Handler("CopytoClipBoard")) {
      h();
      CommandStateChanged();
      graphWidget_->update();
    }
  });
  // This action is in no menu, and Qt serves a shortcut only for an action that belongs to a
  // widget, so it is added to the window itself.
  addAction(copy);
}

// Finds or creates the menu for a path and creates missing parents by recursion. For
// "&Setup/&XTiming resolution control" the last slash is at index 6: the title is the text after
// it, and the parent "&Setup" is found or put on the menu bar first. Menus are cached by full
// path, so equal titles under different parents stay apart.
QMenu* MainWindow::MenuFor(std::string_view path) {
  if (auto it = menus_.find(path); it != menus_.end()) return it->second;
  const auto slash = path.rfind('/');
  QMenu* menu;
  const QString title = QString::fromUtf8(path.substr(slash == std::string_view::npos ? 0 : slash + 1).data(),
                                          static_cast<int>(path.size() - (slash == std::string_view::npos ? 0 : slash + 1)));
  if (slash == std::string_view::npos) {
    menu = menuBar()->addMenu(title);
  } else {
    menu = MenuFor(path.substr(0, slash))->addMenu(title);
  }
  // Qt hides tool tips of menu entries by default; the hints set in the constructor would not be
  // seen without this.
  menu->setToolTipsVisible(true);
  menus_.emplace(std::string(path), menu);
  return menu;
}

// The table order becomes the order on screen, for menus as well as for the toolbar. The names
// serve as keys of actions_ and buttons_ and as object names, and much of this class looks entries
// up by them, so renaming one in the table means changing its uses too.
void MainWindow::BuildCommands() {
  for (const auto& entry : Commands()) {
    const std::string name(entry.name);
    const QString caption = QString::fromUtf8(entry.caption.data(), static_cast<int>(entry.caption.size()));
    const std::string handler(entry.handler);
    // The name is copied into the callable because the loop variable is gone when the command
    // runs. After the handler the marks are refreshed and the graph widget repainted, so single
    // handlers need not do either.
    auto run = [this, handler] {
      if (auto h = Handler(handler)) {
        h();
        CommandStateChanged();
        graphWidget_->update();
      }
    };
    switch (entry.place) {
      case Place::Menu: {
        auto* a = MenuFor(entry.menu)->addAction(caption);
        a->setObjectName(QString::fromStdString(name));
        a->setCheckable(entry.checkable);
        a->setChecked(entry.checked);
        // Check marks follow the state the handler leaves, not the click itself.
        connect(a, &QAction::triggered, this, run);
        actions_.emplace(name, a);
        break;
      }
      case Place::BarItem: {
        // The separator is a disabled bar entry placed directly before its item. DoFormCreate
        // relies on that position when it hides ID1 together with its "|".
        menuBar()->addAction("|")->setEnabled(false);
        auto* a = menuBar()->addAction(caption);
        a->setObjectName(QString::fromStdString(name));
        connect(a, &QAction::triggered, this, run);
        actions_.emplace(name, a);
        break;
      }
      case Place::ToolButton: {
        auto* b = new QToolButton(toolBar1_);
        b->setObjectName(QString::fromStdString(name));
        b->setIcon(MakeIcon(entry.icon));
        if (entry.name == "AutoDSF") {
          b->setText(caption);
          b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        b->setAutoRaise(true);
        b->setMinimumWidth(26);
        connect(b, &QToolButton::clicked, this, run);
        if (!entry.other.empty()) {
          // The second handler name travels with the button as a property; eventFilter reads it
          // there when the right mouse button is used.
          b->setProperty("otherHandler", QString::fromUtf8(entry.other.data(), entry.other.size()));
          b->installEventFilter(this);
        }
        toolBar1_->addWidget(b);
        buttons_.emplace(name, b);
        // The slider follows this button directly. It is created nowhere else, so the slider
        // methods, which use trackBar1_ without a test, depend on the table having this entry.
        if (entry.name == "ToolButtonIntegration") {
          trackBar1_ = new QSlider(Qt::Horizontal, toolBar1_);
          trackBar1_->setObjectName("TrackBar1");
          trackBar1_->setFixedWidth(140);
          trackBar1_->setToolTip("Integration time");
          // valueChanged also fires when code sets the value, not just when the user drags.
          // SetupSlider and SetSliderPosition block signals for that reason.
          connect(trackBar1_, &QSlider::valueChanged, this,
                  [this](int position) { acquisition::TrackBar1Change(*acq_, position); });
          toolBar1_->addWidget(trackBar1_);
        }
        break;
      }
    }
  }
  // An empty widget that takes the spare width and so pushes the two labels to the right end of
  // the toolbar.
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
}

// Prefers a simulated instrument over real ports. The settings are read again at each call, and a
// simulator is used when StartMicroNirSimulator returns one; otherwise a port is chosen from the
// serial candidates.
std::string MainWindow::FindMicroNirPort() {
  const auto lib = common::ReadDeviceLibrarySettings(
      common::IniFile(options_.installDir / instrument::kSettingsFileName));
  if (auto sim = sim::StartMicroNirSimulator(lib.SimScene, lib.SimFault)) {
    // The path is copied before the next line moves the pointer away, which leaves sim empty.
    // microNirSim_ then keeps the simulated instrument alive after this method returns, so that
    // its port can be used.
    const std::string path = sim->Path();
    microNirSim_ = std::shared_ptr<sim::MicroNirInstrument>(std::move(sim));
    return path;
  }
  return instrument::ChooseMicroNirPort(options_.installDir, SerialPortCandidates());
}

void MainWindow::BindHandlers() {
  // The handlers below capture these references by reference. That binds them to the engine, graph
  // and context themselves and not to the local names, so they stay valid after this method
  // returns, for as long as those objects live.
  auto& a = *acq_;
  auto& g = *graph_;
  auto& ctx = *ctx_;
  // Stores a handler under the name the command table uses. A second registration under the same
  // name replaces the first, and a name missing here leaves its table entry disabled.
  auto H = [this](const char* name, std::function<void()> f) { handlers_[name] = std::move(f); };
  // File: Sample1Click, Open1Click, Export1Click, QDisk1Click (and their toolbar buttons).
  fileCommands_ = std::make_unique<FileCommandsBinding>(this, a, g, canvas_, *this,
                                                        [this] { return dataDir_; });
  fileCommands_->Register(H);
  // Spectral identification: LIBS elements or library search, by the Raman setting.
  SpectralIdHooks idHooks;
  // Passed as a function because the data folder is chosen later, during start-up; a copy taken
  // now would be empty.
  idHooks.dataFolder = [this] { return dataDir_; };
  idHooks.saveSpectrum = [this] {
    if (auto h = Handler("Sample1Click")) h();
  };
  idHooks.openFile = [this] {
    if (auto h = Handler("Open1Click")) h();
  };
  idHooks.heldFile = [this] {
    // A file name is given just while the display is frozen, and it is the one in slot 1; with a
    // live display the result is empty.
    return state_.DisplayFrozen ? fileCommands_->Commands().s.LoadedFileNames[1] : std::string();
  };
  idHooks.dateTime = [] {
    const QDateTime now = QDateTime::currentDateTime();
    return (QLocale::system().toString(now.date(), QLocale::ShortFormat) + " " +
            QLocale::system().toString(now.time(), QLocale::LongFormat))
        .toStdString();
  };
  spectralId_ = std::make_unique<SpectralIdBinding>(this, a, g, std::move(idHooks));
  // Completes the feed forwarder that the engine received before this object could be built.
  applications_->target = spectralId_.get();
  // Connected after both objects exist. The file commands ask through this callable and need not
  // know the identification binding.
  fileCommands_->libraryOpened = [this] { return spectralId_->LibrarySearchOpened(); };
  spectralId_->Register(H);
  // File
  H("Reference1Click", [&a] { acquisition::Reference1Click(a); });
  H("Dark1Click", [&a] { acquisition::Dark1Click(a); });
  H("Episodicdatacapture1Click", [this] {
    // The operator window and the counter drawing are set up on the first use of the command and
    // kept for later ones; the command itself runs at each click.
    if (!operatorWindow_) {
      operatorWindow_ = new OperatorPromptWindow(*episodic_, this);
      episodic_->operatorWindow = operatorWindow_;
      // The running episode number, 10 characters from the right, two text lines down.
      episodic_->drawCounter = [this](const std::string& text) {
        const graph::TextSize h = canvas_.TextExtent("H");
        canvas_.SetFont(graph::Font{});
        canvas_.SetBrush(graph::kWhite, true);
        canvas_.Text(canvas_.Width() - 10 * h.width, 2 * h.height, text + "   ");
        CanvasChanged();
      };
    }
    episodic_->Episodicdatacapture1Click();
  });
  H("Dark1MouseUP", [&a] { acquisition::Dark1MouseUP(a, true); });
  H("PrintSetup1Click", [this] { PrintSetup1Click(); });
  H("Print1Click", [&g] { g.Print1Click(); });
  H("Exit1Click", [this] { Exit1Click(); });
  // Setup
  H("BoxCar1Click", [&a] { acquisition::BoxCar1Click(a); });
  H("SavitzkyGolay1Click", [&a] { acquisition::SavitzkyGolay1Click(a); });
  H("Msodulo321Click", [&a] { acquisition::Msodulo321Click(a); });
  H("Displaypersistance1Click", [&a] { acquisition::Displaypersistance1Click(a); });
  H("Averg1Click", [&a] { acquisition::Averg1Click(a); });
  H("Driftcorrectreference1Click", [&a] { acquisition::Driftcorrectreference1Click(a); });
  // The third argument is null when the caller supplied its own dialogs, because formDialogs_ is
  // built only around the window's Qt dialogs.
  H("DetectorIntegrationKHz1Click",
    [this, &a] { RunIntegrationDialog(this, a, formDialogs_.get()); });
  H("NumberofScansToAverage1Click", [&a] { acquisition::NumberofScansToAverage1Click(a); });
  H("Correctfordark1Click", [&a] { acquisition::Correctfordark1Click(a); });
  H("N0standardfast1Click", [&a] { acquisition::N0standardfast1Click(a); });
  H("N21Click", [&a] { acquisition::N21Click(a); });
  H("N31Click", [&a] { acquisition::N31Click(a); });
  H("Flashcontrolparameters1Click",
    [this, &a] { RunTriggerSetupDialog(this, a, formDialogs_.get()); });
  H("eXternaltriggercapture1Click", [&a] { acquisition::eXternaltriggercapture1Click(a); });
  H("Displayrefreshrate1Click", [&a] { acquisition::Displayrefreshrate1Click(a); });
  H("ContinuousAcquisition1Click", [&a] { acquisition::ContinuousAcquisition1Click(a); });
  H("AutoDSFClick", [&a] { acquisition::AutoDSFClick(a); });
  H("setx11Click", [&ctx] { instrument::setx11Click(ctx); });
  H("setx21Click", [&ctx] { instrument::setx21Click(ctx); });
  H("setx31Click", [&ctx] { instrument::setx31Click(ctx); });
  H("setx41Click", [&ctx] { instrument::setx41Click(ctx); });
  H("x51Click", [&ctx] { instrument::x51Click(ctx); });
  H("Up2Click", [&ctx] { instrument::Up2Click(ctx); });
  H("Down2Click", [&ctx] { instrument::Down2Click(ctx); });
  H("Down3Click", [&ctx] { instrument::Down3Click(ctx); });
  H("Up3Click", [&ctx] { instrument::Up3Click(ctx); });
  H("Reset1Click", [&ctx] { instrument::Reset1Click(ctx); });
  H("MultiGraphstartend1Click", [&g] { g.MultiGraphstartend1Click(); });
  netClient_ = std::make_unique<NetClientBinding>(a, g, this);
  H("ServeroverIP1Click", [this] { netClient_->ServeroverIP1Click(); });
  H("UnitTracecolors1Click", [&g] { g.UnitTracecolors1Click(); });
  H("PrintGraph1Click", [&g] { g.PrintGraph1Click(); });
  H("Unitcalibrationcoef1Click", [&ctx] {
    // The writer lives just for this call, so the command must be finished with it when it
    // returns; the hardware view further down is used the same way.
    instrument::UnitEepromWriter eeprom;
    instrument::Unitcalibrationcoef1Click(ctx, &eeprom);
  });
  H("RamanlaserforCM1Xaxis1Click", [&ctx] { instrument::RamanlaserforCM1Xaxis1Click(ctx); });
  H("FiberOpticMultiplexor1Click", [&ctx] { instrument::FiberOpticMultiplexor1Click(ctx); });
  H("DriverportIRQ1Click", [this, &ctx] {
    QtHardwareSetupView view(this);
    instrument::DriverportIRQ1Click(ctx, view);
  });
  H("WarningMessageLevel1Click", [this] { WarningMessageLevel1Click(); });
  // View
  H("Scopemode1Click", [this] { ModeClick(state::ModeScope); });
  H("Absorbance1Click", [this] { ModeClick(state::ModeAbsorbance); });
  H("Transmission1Click", [this] { ModeClick(state::ModeTransmission); });
  H("Refspectra1Click", [this] { ModeClick(state::ModeReference); });
  H("Channel1Click", [&a] { acquisition::Channel1Click(a); });
  H("MultGraph1Click", [&g] { g.MultGraph1Click(); });
  H("sNapshot1Click", [&g] { g.sNapshot1Click(); });
  H("CopytoClipBoard", [&g] { g.CopytoClipBoard(); });
  H("Wavelengthratio1Click", [&a] { acquisition::Wavelengthratio1Click(a); });
  H("asWavelength1Click", [&ctx] { instrument::asWavelength1Click(ctx); });
  H("asRamanCM11Click", [&ctx] { instrument::asRamanCM11Click(ctx); });
  H("Absolute1Click", [&g] { g.Absolute1Click(); });
  H("setMinY1Click", [&g] { g.setMinY1Click(); });
  H("Log1Click", [&a] { acquisition::Log1Click(a); });
  H("Zoom1Click", [&g] { g.Zoom1Click(); });
  H("Overlay1Click", [&g] { g.Overlay1Click(); });
  H("FatLine1Click", [&g] { g.FatLine1Click(); });
  H("LineoverBackground1Click", [&g] { g.LineoverBackground1Click(); });
  H("N1stDerivative1Click", [&a] { acquisition::N1stDerivative1Click(a); });
  H("N2ndDerivitive1Click", [&a] { acquisition::N2ndDerivitive1Click(a); });
  H("Derivativesetup1Click", [&a] { acquisition::Derivativesetup1Click(a); });
  // Applications and help
  H("CIELABColorMonitor1Click", [this, &st = state_, &g] {
    // A frozen display shows a snapshot, so the colour monitor is opened with the mode the
    // snapshot was taken in, not with the live mode. CommandStateChanged makes the same choice for
    // its mode marks.
    applications::colour::CIELABColorMonitor1Click(
        apps_->colour, st.DisplayFrozen ? g.g.SnapshotMode : st.MeasurementMode);
  });
  H("ChemDorMethods1Click", [this] { applications::chem::ChemDorMethods1Click(apps_->chem); });
  H("ChemometricPredictor1Click", [this] {
    // Tested because the analyzer binding is created after the handlers are bound.
    if (analyzer_) analyzer_->Open();
  });
  H("UVabcIrradianceMonitor1Click",
    [this] { applications::lightmon::UVabcIrradianceMonitor1Click(apps_->lightMonitor); });
  H("Solar1Click", [this] { applications::lightmon::Solar1Click(apps_->lightMonitor); });
  H("NeuralNet1Click", [this] { NeuralNet1Click(); });
  H("General1Click", [this] { General1Click(); });
  H("File2Click", [this] { File2Click(); });
  H("Setup2Click", [this] { Setup2Click(); });
  H("View2Click", [this] { View2Click(); });
  H("Apps2Click", [this] { Apps2Click(); });
  H("About1Click", [this] { About1Click(); });
  // Menu-bar items
  H("Sco1Click", [this] { ModeClick(state::ModeScope); });
  H("Abs1Click", [this] { ModeClick(state::ModeAbsorbance); });
  H("Trm1Click", [this] { ModeClick(state::ModeTransmission); });
  // Radiometry
  auto& rad = radiometer_;
  H("Irr1Click", [&rad] { radiometry::Irr1Click(rad); });
  H("Lumen1Click", [&rad] { radiometry::Lumen1Click(rad); });
  H("WattsperMeter21Click", [&rad] { radiometry::WattsperMeter21Click(rad); });
  H("uWattspersquarecentimeter1Click",
    [&rad] { radiometry::uWattspersquarecentimeter1Click(rad); });
  H("uMolesperMeter2perSec1Click", [&rad] { radiometry::uMolesperMeter2perSec1Click(rad); });
  H("I1Click", [&rad] { radiometry::I1Click(rad); });
  H("Lumenperfoot2Footcandles1Click",
    [&rad] { radiometry::Lumenperfoot2Footcandles1Click(rad); });
  H("DX1AreaClick", [&rad] { radiometry::DX1AreaClick(rad); });
  H("DX21Click", [&rad] { radiometry::DX21Click(rad); });
  H("HX2AreaClick", [&rad] { radiometry::HX2AreaClick(rad); });
  H("OtherAreaClick", [&rad] { radiometry::OtherAreaClick(rad); });
  H("ResetAreaClick", [&rad] { radiometry::ResetAreaClick(rad); });
  H("SetupRangeforWattPSD1Click", [&rad] { radiometry::SetupRangeforWattPSD1Click(rad); });
  H("SetupICFcompensationforAperture1Click",
    [&rad] { radiometry::SetupICFcompensationforAperture1Click(rad); });
  H("IrradianceICFfiles1Click", [&rad] { radiometry::IrradianceICFfiles1Click(rad); });
  H("IrradianceCalibration1Click", [&rad] { radiometry::IrradianceCalibration1Click(rad); });
  H("SetupandLoadCalibrationfile1Click",
    [&rad] { radiometry::SetupandLoadCalibrationfile1Click(rad); });
  // Toolbar
  H("ToolButton1Click", [&g] { g.ToolButton1Click(); });
  H("ToolButton2Click", [&g] { g.ToolButton2Click(); });
  H("ToolButton17Click", [&g] { g.ToolButton17Click(); });
  H("DoYZoom", [&g] { g.DoYZoom(); });
  H("ToolButton19Click", [&g] { g.ToolButton19Click(); });
  // Peak tools
  H("ToolButton21Click", [&g] { g.ToolButton21Click(); });
  H("ToolButton21MouseUp", [&g] { g.ToolButton21MouseUp(); });
  H("DoTB1DN", [&g] { g.DoTB1DN(); });
  H("DoTB2DN", [&g] { g.DoTB2DN(); });
  H("Autofindpeak1Click", [&g] { g.Autofindpeak1Click(); });
  H("Continuous1Click", [&g] { g.Continuous1Click(); });
  H("DoYscaleOFF", [&g] { g.DoYscaleOFF(); });
}

// Returns a copy, so a running handler is not affected if the table changes meanwhile. An unknown
// name gives an empty function, which callers have to test before calling it.
std::function<void()> MainWindow::Handler(std::string_view name) const {
  if (auto it = handlers_.find(name); it != handlers_.end()) return it->second;
  return {};
}

// Covers menu and menu-bar entries; toolbar buttons are kept in a table of their own and are found
// by ToolButton. An unknown name gives null.
QAction* MainWindow::Action(std::string_view name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QToolButton* MainWindow::ToolButton(std::string_view name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------
// Start-up

bool MainWindow::event(QEvent* e) {
  // Menu hints would otherwise replace the whole status line, readout included.
  if (e->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    // An empty tip means the pointer has left an entry, and it may clear the field unless a
    // confirmation is still being timed. A real hint replaces the confirmation at once, and the
    // pending timeout then clears that hint.
    if (!tip.isEmpty() || !feedbackTimer_.isActive()) feedback_->setText(tip);
    return true;
  }
  // Activation and showEvent can both queue the start-up, even more than once. The extra calls are
  // harmless because DoFormCreate returns when started_ is already set.
  if (e->type() == QEvent::WindowActivate && options_.startOnActivation && !started_) {
    // The start-up opens dialogs of its own; it runs after the activation has finished.
    QTimer::singleShot(0, this, [this] { DoFormCreate(); });
  }
  return QMainWindow::event(e);
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Without a window manager a shown window may never be activated.
  if (options_.startOnActivation && !started_) {
    // The 50 ms leave time for a normal activation to begin the start-up first; this call then
    // finds started_ set and does nothing.
    QTimer::singleShot(50, this, [this] { DoFormCreate(); });
  }
}

// Runs the start-up once: device, menu marks, plot layout, channels, slider, data folder,
// simulator menu and finally the scan timer. Several steps can end the program from inside, so
// ShuttingDown is tested after them; returning there leaves the scan timer off.
void MainWindow::DoFormCreate() {
  auto& st = state_;
  // Qt takes over the user's locale on Linux, where a decimal comma would change how the C
  // functions read and write numbers. Both the C library and Qt's default are set to the plain
  // form; text meant for the user asks for the system locale explicitly.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  netPort_ = 5000;
  netAddress_ = "192.168.1.100";
  // Only the first activation starts: the device is not initialised and no exit hook exists.
  if (started_ || exitHookInstalled_ || st.DeviceOpen) return;
  // Set before the device is started: the dialogs shown during start-up run event loops, and an
  // activation arriving there would otherwise begin a second start-up inside the first.
  started_ = true;

  // The cast fails when the program runs under another application class; exceptions then do not
  // come to AppException through this route.
  if (auto* app = dynamic_cast<VeridanApplication*>(QCoreApplication::instance())) {
    app->SetExceptionHandler([this](const std::string& m) { AppException(m); });
  }

  const auto& dir = options_.installDir;
  // With an error code the file tests do not throw; a path that cannot be examined counts as
  // missing.
  std::error_code ec;
  const bool videoCap =
      fs::exists(platform::DriveRootFolder("Program Files") / "VideoCapX" / "videocapx.ocx", ec);
  const bool microscope = platform::FindFileCaseInsensitive(dir, "KVDMscope.exe").has_value();
  const bool dnVideo =
      fs::exists(platform::DriveRootFolder("windows") / "system32" / "dnvideox.ocx", ec);
  // One of the three finds is enough to keep the entry enabled.
  if (!videoCap && !microscope && !dnVideo) Action("NeuralNet1")->setEnabled(false);

  // The spectral-ID stores are reserved when either identification window can open.
  {
    bool raman = false;
    try {
      raman = common::IniFile(dir / "kv.ini").ReadFloat("Setup", "Raman", "0.0") > 0;
    } catch (const std::exception&) {
      raman = false;  // the settings' own load reports an unreadable value
    }
    // Either the Raman setting or one of the two library files is enough. The flag is set before
    // StartDevice so that it is in place for the whole of the device start.
    acq_->startup.SpectralIdSearchEnabled =
        raman || platform::FindFileCaseInsensitive(dir, "kvsid.dat") ||
        platform::FindFileCaseInsensitive(dir, "kvsid.db");
  }
  acquisition::StartDevice(*acq_);
  // The device start can end the program; going on would lay out and scan with an engine that has
  // been shut down.
  if (st.ShuttingDown) return;

  // Without a library file and without a positive RamanLaserNm there is nothing to identify with,
  // so both entries are switched off. The negated comparison also treats a value that is not a
  // number as absent.
  if (!platform::FindFileCaseInsensitive(dir, "kvsid.dat") &&
      !platform::FindFileCaseInsensitive(dir, "kvsid.db") && !(st.RamanLaserNm > 0)) {
    Action("SpectralID1")->setEnabled(false);
    Action("ID1")->setVisible(false);
    Action("ID1")->setEnabled(false);
    // Its "|" separator goes with it.
    const auto bar = menuBar()->actions();
    const auto at = bar.indexOf(Action("ID1"));
    // The index is -1 when the entry is not on the bar and 0 when nothing precedes it; in both
    // cases there is no separator to hide.
    if (at > 0) bar[at - 1]->setVisible(false);
  }
  ApplyStartupMarks();

  graphWidget_->SyncCanvasSize();
  graph_->UpdatePlotGeometry();
  // Screen column of the cursor: the distance from the zoom start, scaled and moved to the plot's
  // left edge. With PlotLeft 60, CursorPixel 500, ZoomStart 100 and PlotScaleX 0.5 the result is
  // 60 + 200 = 260. It needs the geometry computed just above, which in turn needs the canvas size
  // from SyncCanvasSize.
  graph_->g.CursorX = st.PlotLeft + static_cast<int>((st.CursorPixel - st.ZoomStart) * st.PlotScaleX);
  instrument::SetupCommonAxis(st);
  Repaint();

  acquisition::InitChannelsStep0(*acq_);
  Repaint();
  Repaint();
  if (st.ShuttingDown) return;

  // The limits in the state are set first, since the slider is then set up from that state.
  acquisition::InitSliderMax(st);
  acquisition::SetupIntegrationSlider(*acq_);
  ChooseDataFolder();
  acq_->PlaySound("kvdo.wav");

  acquisition::InitChannelSetup(*acq_);
  if (st.ShuttingDown) return;
  instrument::SetupCommonAxis(st);
  if (st.DeviceReady && st.MeasurementMode == state::ModeRadiometric) {
    state::SetMeasurementMode(*ctx_, state::ModeRadiometric);
  }
  graph_->UpdatePlotGeometry();
  Repaint();

  BuildSimulatorMenu();
  CommandStateChanged();
  if (!st.ShuttingDown) {
    SetScanTimerEnabled(true);
    // The units are ready now: the first spectrum is collected as soon as it is exposed
    // rather than one or two scan-timer periods later.
    firstTraceStart_.start();
    // The poll gives up by firstTraceStart_, so that clock has to be started before the poll.
    firstTracePoll_.start();
  }
}

void MainWindow::ApplyStartupMarks() {
  auto& st = state_;
  Action("Averg1")->setChecked(st.AverageDarkBaseline);
  // The period from the settings passes through ScanTimerInterval, just as a later change through
  // SetScanTimerInterval does.
  timer1_.setInterval(acquisition::ScanTimerInterval(st, st.TimerIntervalMs));
  st.Wavelength.CoefficientsChanged.fill(false);
  Action("Autofindpeak1")->setChecked(true);
  // The timing menu is available except for SpectroVer 0 and 5. The lookup throws if the command
  // table has no such menu path.
  menus_.at("&Setup/&XTiming resolution control")
      ->setEnabled(st.SpectroVer != 0 && st.SpectroVer != 5);
  Action("WarningMessageLevel1")->setChecked(st.WarningMessagesOn);
  // This copy in the engine's controls is what CommandStateChanged shows later, so it has to be
  // set from the settings before the first refresh.
  acq_->controls.TempCompensationChecked = st.TempCompensation > 0;
  Action("Correctfordark1")->setChecked(acq_->controls.TempCompensationChecked);
  if (st.WindowTitle.size() > 1) caption_ = st.WindowTitle;
  UpdateCaption();
  const bool mod32 = st.SpectroVer == 4 || st.SpectroType == 3;
  // Clears an enabled flag from the settings on units without this function; the entry is disabled
  // there, so the user could not switch it off.
  if (!mod32) st.Mod32Enabled = false;
  Action("Msodulo321")->setEnabled(mod32 && Handler("Msodulo321Click"));
  Action("Msodulo321")->setChecked(st.Mod32Enabled);
}

void MainWindow::UpdateCaption() { setWindowTitle(QString::fromStdString(caption_)); }

// Picks the folder for the user's files. Without a TessaroDat folder at the drive root the desktop
// is the base: an existing "Data" there is used, otherwise "TessaroDat" is created. With such a
// folder the base is its parent, and nothing is created.
void MainWindow::ChooseDataFolder() {
  std::error_code ec;
  const fs::path desktop = platform::DesktopDir();
  const std::string folder = fs::is_directory(desktop / "Data", ec) ? "Data" : "TessaroDat";
  const fs::path rootData = platform::DriveRootFolder("TessaroDat");
  fs::path base;
  if (!fs::exists(rootData, ec)) {
    base = desktop;
    fs::create_directories(desktop / folder, ec);  // errors are ignored: dialogs still open
  } else {
    base = rootData.parent_path();
  }
  dataDir_ = base / folder;
}

void MainWindow::BuildSimulatorMenu() {
  // Built at most once, and just when a simulator is active; this is why it is called late in
  // start-up, after the device has been opened.
  if (simulatorMenu_ || !sim::IsActive()) return;
  simulatorMenu_ = new QMenu(tr("Si&mulator"), this);
  simulatorMenu_->setObjectName("SimulatorMenu");
  // Inserted before the Help menu, so that one stays last; the command table must provide a menu
  // with exactly this path.
  menuBar()->insertMenu(menus_.at("&Help")->menuAction(), simulatorMenu_);
  auto* light = simulatorMenu_->addAction(tr("&Light on"));
  light->setObjectName("SimLight");
  light->setCheckable(true);
  connect(light, &QAction::toggled, this, [](bool on) { sim::SetLight(on); });
  auto* sample = simulatorMenu_->addAction(tr("&Sample in"));
  sample->setObjectName("SimSample");
  sample->setCheckable(true);
  connect(sample, &QAction::toggled, this, [](bool in) { sim::SetSampleIn(in); });
  auto* noise = simulatorMenu_->addAction(tr("&Noise"));
  noise->setObjectName("SimNoise");
  noise->setCheckable(true);
  connect(noise, &QAction::toggled, this, [](bool on) { sim::SetNoise(on); });
  auto* sourceMenu = simulatorMenu_->addMenu(tr("S&ource"));
  // The group is exclusive by default, so choosing one source unchecks the previous one.
  auto* group = new QActionGroup(sourceMenu);
  const sim::Source sources[] = {sim::Source::Halogen,    sim::Source::WhiteLed,
                                 sim::Source::HgAr,       sim::Source::TestPattern,
                                 sim::Source::LibsPlasma, sim::Source::Fingerprint};
  const char* labels[] = {"&Halogen lamp", "White &LED",  "&Hg-Ar lines",
                          "Test &pattern", "LIBS pl&asma", "&Raman fingerprint"};
  // The two arrays above are read in parallel and hold six items each; a new source needs an entry
  // in both at the same position and a higher limit here.
  for (int i = 0; i < 6; ++i) {
    auto* a = sourceMenu->addAction(tr(labels[i]));
    a->setObjectName(QString("SimSource_") + sim::SourceName(sources[i]));
    a->setCheckable(true);
    group->addAction(a);
    // Copied into the callable because the array is local to this method.
    const sim::Source s = sources[i];
    // Listens to triggered, which a setChecked from code does not emit, so matching the marks to
    // the simulator does not set the source again.
    connect(a, &QAction::triggered, this, [s] { sim::SetSource(s); });
  }
  // The laser shot of the plasma scene: an external trigger with its flash.
  auto* fire = simulatorMenu_->addAction(tr("&Fire laser (external trigger)"));
  fire->setObjectName("SimFireLaser");
  connect(fire, &QAction::triggered, this, [] { sim::FireExternalTrigger(); });
  // The checks show the simulator's state whenever the menu opens.
  connect(simulatorMenu_, &QMenu::aboutToShow, this, [light, sample, noise, sourceMenu] {
    // These three actions command the simulator through toggled, which setChecked does emit.
    // Without the blockers, opening the menu could send commands back to the simulator.
    const QSignalBlocker b1(light), b2(sample), b3(noise);
    light->setChecked(sim::LightOn());
    sample->setChecked(sim::SampleIn());
    noise->setChecked(sim::NoiseOn());
    for (auto* a : sourceMenu->actions()) {
      // The object name was built from the same SourceName call, so comparing names finds the
      // current source.
      a->setChecked(a->objectName() == QString("SimSource_") + sim::SourceName(sim::CurrentSource()));
    }
  });
  // Runs the update once by hand, so the checks are right before the menu is first opened.
  emit simulatorMenu_->aboutToShow();
}

// ---------------------------------------------------------------------------------------
// Exit paths

void MainWindow::AppException(const std::string& message) {
  // The message comes first, while the program can still show it; after that the program is ended,
  // so an exception that gets this far is fatal.
  dialogs_->ShowError(message);
  acquisition::ShutdownProgram(*acq_);
}

// The Exit command, aboutToQuit, the process-exit hook and the destructor all come through here
// without checking whether the shutdown has run; ShutdownProgram has to cope with being called
// again.
void MainWindow::Exit1Click() { acquisition::ShutdownProgram(*acq_); }

void MainWindow::closeEvent(QCloseEvent* e) {
  // No network client socket or second timer exists in this program yet.
  if (started_ && !acq_->startup.ShutdownRan) acquisition::ShutdownProgram(*acq_);
  timer1_.stop();
  // The close is accepted in any case; nothing here lets the user cancel it.
  e->accept();
}

void MainWindow::InstallExitHook() {
  // This flag also keeps DoFormCreate from starting once a hook is in place.
  exitHookInstalled_ = true;
  gExitHookWindow = this;
  static bool registered = false;
  // An atexit registration cannot be withdrawn, so it is made once per process and the global
  // pointer decides which window it serves. The connection below is made once per window and runs
  // earlier, while the application object still exists.
  if (!registered) {
    registered = true;
    std::atexit(&ExitHook);
  }
  if (!quitHookConnected_) {
    quitHookConnected_ = true;
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Exit1Click(); });
  }
}

void MainWindow::EndApplication() {
  timer1_.stop();
  // The shutdown is already under way, so the process-exit hook must not begin another one.
  if (gExitHookWindow == this) gExitHookWindow = nullptr;
  // Queued and not called directly, so that the command which led here can return before the
  // window receives its close event.
  QTimer::singleShot(0, this, [this] { close(); });
  QCoreApplication::quit();
}

void MainWindow::SetScanTimerEnabled(bool enabled) {
  // A request to start is refused during shutdown and stops the timer instead, so late code cannot
  // set scanning going again.
  if (enabled && !state_.ShuttingDown) {
    timer1_.start();
  } else {
    timer1_.stop();
  }
}

void MainWindow::SetScanTimerInterval(int ms) {
  // The requested period passes through ScanTimerInterval together with the state, so the timer
  // may run at another period than the one asked for.
  timer1_.setInterval(acquisition::ScanTimerInterval(state_, ms));
}

void MainWindow::UpdateRates() {
  // Spectra acquired and drawn per second over the last interval, per channel that delivered.
  const auto& cycle = acq_->cycle;
  // Uses the measured time, because a busy event loop can delay the one-second timer: 25 spectra
  // in 1250 ms are 20.0 per second. On the first call the clock is not running, seconds is 0 and
  // the rates are set to 0, while the counters are still recorded as the base for the next call.
  const double seconds = rateClock_.isValid() ? rateClock_.restart() / 1000.0 : 0.0;
  if (!rateClock_.isValid()) rateClock_.start();
  QStringList lines;
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    const auto acquired = cycle.Acquired[ch] - lastAcquired_[ch];
    const auto drawn = cycle.Drawn[ch] - lastDrawn_[ch];
    lastAcquired_[ch] = cycle.Acquired[ch];
    lastDrawn_[ch] = cycle.Drawn[ch];
    acquiredRate_[ch] = seconds > 0 ? acquired / seconds : 0.0;
    drawnRate_[ch] = seconds > 0 ? drawn / seconds : 0.0;
    // Silent channels are left out of the tool tip, but only after their last counts and zero
    // rates have been stored.
    if (acquired == 0 && drawn == 0) continue;
    lines << tr("Channel %1: %2 spectra/s acquired, %3/s drawn")
                 .arg(ch)
                 .arg(acquiredRate_[ch], 0, 'f', 1)
                 .arg(drawnRate_[ch], 0, 'f', 1);
  }
  statusText_->setToolTip(lines.isEmpty() ? tr("No spectra in the last second") : lines.join('\n'));
}

// ---------------------------------------------------------------------------------------
// Commands of this window

void MainWindow::ModeClick(int mode) {
  // Callers need not refresh the marks: the command wrapper made in BuildCommands does so after
  // the handler returns.
  state::SetMeasurementMode(*ctx_, mode);
  Repaint();
}

void MainWindow::WarningMessageLevel1Click() {
  state_.WarningMessagesOn = !state_.WarningMessagesOn;
  Action("WarningMessageLevel1")->setChecked(state_.WarningMessagesOn);
}

void MainWindow::ShowHelp(const std::string& file) {
  helpFile_ = file;
  // The viewer opens only if the text was loaded, so a missing help file does not bring up an
  // empty window.
  if (helpViewer_->Load(options_.installDir, helpFile_)) helpViewer_->exec();
}

void MainWindow::About1Click() {
  acq_->PlaySound("kvdo.wav");
  const std::string text =
      "  Spectrometer Software v6.32\r\rTessaro Instruments - Veridan for Linux\r\rAll rights "
      "reserved.\r\rContact: support@tessaro-instruments.example";
  // With supplied dialogs no Qt box is opened; the text goes to those dialogs, so a caller that
  // answers them itself is not held up by a modal window.
  if (qtDialogs_) {
    QMessageBox box(QMessageBox::NoIcon, "Veridan", ShownText(text), QMessageBox::Ok, this);
    box.exec();
  } else {
    dialogs_->Message(platform::MessageKind::Information, "Veridan", text, platform::kOk);
  }
}

void MainWindow::NeuralNet1Click() {
  // The microscope program is only located; starting it is left to the user.
  if (auto exe = platform::FindFileCaseInsensitive(options_.installDir, "KVDMscope.exe")) {
    microscopeProgram_ = *exe;
    microscopeFolder_ = options_.installDir;
  }
}

void MainWindow::PrintSetup1Click() {
  // The dialog works on the window's own printer object, so the choices made here are kept for
  // PrintWindow; nothing is printed at this point.
  QPrintDialog dialog(&printer_, this);
  dialog.setWindowTitle(tr("Print Setup"));
  dialog.exec();
}

// ---------------------------------------------------------------------------------------
// GraphHost

int MainWindow::ToolbarHeight() { return toolBar1_->isVisible() ? toolBar1_->height() : 0; }

void MainWindow::SetStatusText(const std::string& text) {
  statusText_->setText(QString::fromStdString(text));
}

void MainWindow::SetLabel1(const std::string& text) { label1_->setText(QString::fromStdString(text)); }

QString MainWindow::StatusText() const { return statusText_->text(); }
QString MainWindow::Label1Text() const { return label1_->text(); }

std::string MainWindow::TodayText() {
  return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

// Sets the marks afresh from the state after a command, so handlers change state and leave the
// menus alone. A new command with an on/off state needs a line here. Setting a mark does not run
// its command, since the actions are connected to triggered.
void MainWindow::CommandStateChanged() {
  auto& st = state_;
  auto& g = graph_->g;
  // Every command with a state shows it, whether or not its table entry says checkable.
  auto check = [this](const char* name, bool on) {
    if (auto* a = Action(name)) {
      a->setCheckable(true);
      a->setChecked(on);
    }
  };
  check("Msodulo321", st.Mod32Enabled);
  check("Averg1", st.AverageDarkBaseline);
  check("Correctfordark1", acq_->controls.TempCompensationChecked);
  check("eXternaltriggercapture1", acq_->controls.ExternalTriggerOn);
  check("Flashcontrolparameters1", st.OpticalTriggerMode);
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
    // Gain levels 1 to 5 belong to array positions 0 to 4; at level 3 "setx31" is marked and the
    // other four are cleared. A level outside that range leaves all five unmarked.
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

void MainWindow::ShowPeakToolWindow() {
  PeakToolWindow w(*graph_, this);
  // The window is a local object, and the pointer lets PeakReadoutChanged refresh it while exec
  // runs its modal loop. It must be null again before the object goes out of scope, or a later
  // readout would use a dead window.
  peakTool_ = &w;
  w.exec();
  peakTool_ = nullptr;
}

void MainWindow::PeakReadoutChanged() {
  if (peakTool_) peakTool_->Refresh();
}

void MainWindow::SetSliderEnabled(bool enabled) { trackBar1_->setEnabled(enabled); }

void MainWindow::SetupSlider(const acquisition::SliderSetup& setup) {
  // Setting the range must not count as the user moving the slider.
  const QSignalBlocker block(trackBar1_);
  // The range is set before the value because the slider clamps a value to its current range: with
  // a maximum of 99 still in force, a position of 500 would end up as 99.
  trackBar1_->setRange(setup.minimum, setup.maximum);
  trackBar1_->setTickInterval(setup.tickFrequency);
  trackBar1_->setTickPosition(QSlider::TicksBelow);
  trackBar1_->setSingleStep(setup.lineSize);
  trackBar1_->setPageStep(setup.pageSize);
  trackBar1_->setValue(setup.position);
}

void MainWindow::SetSliderPosition(int position) {
  // Without the blocker this would come back as TrackBar1Change, as if the user had moved the
  // slider.
  const QSignalBlocker block(trackBar1_);
  trackBar1_->setValue(position);
}

void MainWindow::SetHourglass(bool on) {
  if (on) {
    // Qt stacks override cursors, so calls with true and false must be paired; two with true and
    // one with false leave the wait cursor showing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void MainWindow::ShowCursor() {
  auto& st = state_;
  // Rounds down even for a cursor left of the zoom start: with CursorPixel 95, ZoomStart 100 and
  // PlotScaleX 0.5 the offset is -2.5 and becomes -3, where a plain cast would give -2. The
  // position and visibility have to be set before DrawCursor is called.
  graph_->g.CursorX = st.PlotLeft + static_cast<int>(std::floor((st.CursorPixel - st.ZoomStart) * st.PlotScaleX));
  graph_->g.CursorVisible = true;
  graph_->DrawCursor();
}

void MainWindow::CopyWindowToClipboard() {
  // grab() renders the whole window, so the toolbar and status line are in the copied picture too.
  QGuiApplication::clipboard()->setImage(grab().toImage());
  Notify("Graph copied to the clipboard");
}

bool MainWindow::PrintWindow() {
  // A file name already set or an available printer leaves the printer's output as it is. Once the
  // PDF fallback has been taken, the name stays in printer_, so later prints go to the same file.
  if (printer_.outputFileName().isEmpty() && QPrinterInfo::availablePrinters().isEmpty()) {
    // Without a printer the page goes to a PDF file in the data folder.
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString::fromStdString((dataDir_ / "Veridan graph.pdf").string()));
  }
  printer_.setPageOrientation(QPageLayout::Landscape);
  QPainter p;
  // Failing here returns before the canvas is redirected, so there is nothing to undo.
  if (!p.begin(&printer_)) return false;
  // The page gets the window's layout in the window's pixels, scaled onto the whole printable
  // area: text keeps its proportions to the plot and lines stay vectors at the printer's dots.
  const QRect page = p.viewport();
  // Printer dots for one window pixel. A 600 dpi printer and a 96 dpi picture give 6.25, so a page
  // 6000 dots wide is laid out as 960 pixels, which setWindow and setViewport then stretch over
  // the page.
  const qreal dotsPerPixel = printer_.resolution() / static_cast<qreal>(canvas_.Image().logicalDpiX());
  const int width = static_cast<int>(page.width() / dotsPerPixel);
  const int height = static_cast<int>(page.height() / dotsPerPixel);
  p.setWindow(0, 0, width, height);
  p.setViewport(page);
  // Between these two calls the canvas draws through the local painter, so EndExternal has to come
  // before the painter ends and goes out of scope.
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

// Hiding the toolbar also makes ToolbarHeight report 0, so a layout that asks for it leaves no
// room for the toolbar.
void MainWindow::SetPrintLayout(bool printing) { toolBar1_->setVisible(!printing); }

void MainWindow::DrawFileLegend(int index) {
  // The graph exists before the file commands do, so a legend asked for during construction is
  // skipped.
  if (fileCommands_) files::DrawFileLegend(fileCommands_->Commands(), index);
}

void MainWindow::CanvasChanged() {
  // Only what was drawn goes to the screen: a live trace touches its band, not the window.
  const QRect changed = canvas_.TakeDirty();
  // TakeDirty has already reset the canvas's record, so this rectangle must be passed on now;
  // otherwise the change would stay off the screen until something else repainted that area.
  if (!changed.isEmpty()) graphWidget_->update(changed);
}

void MainWindow::Repaint() {
  // Lets callers ask for a repaint before the graph has been built.
  if (!graph_) return;
  // The size is matched before painting because resizing the canvas discards its contents; in the
  // other order the fresh drawing could be lost.
  graphWidget_->SyncCanvasSize();
  graph_->DoPaint();
  graphWidget_->update();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if ((watched == statusText_ || watched == statusBar()) && e->type() == QEvent::MouseButtonPress) {
    graph_->DoStatBarClick();
    graph_->UpdateStatusLine();
    // The press is observed and not consumed, so the status line still handles it in the usual
    // way.
    return false;
  }
  if (auto* b = qobject_cast<QToolButton*>(watched)) {
    const QString other = b->property("otherHandler").toString();
    if (!other.isEmpty() && (e->type() == QEvent::MouseButtonPress ||
                             e->type() == QEvent::MouseButtonRelease)) {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() == Qt::RightButton) {
        // The handler's name decides the moment: one ending in MouseUp or MouseUP, such as
        // Dark1MouseUP, runs on release, any other, such as DoTB1DN, on press. The comparison
        // below is true for release with an up handler and for press with another, so one click
        // runs the handler once.
        const bool onUp = other.endsWith("MouseUp") || other.endsWith("MouseUP");
        if ((e->type() == QEvent::MouseButtonRelease) == onUp) {
          if (auto h = Handler(other.toStdString())) {
            h();
            CommandStateChanged();
            graphWidget_->update();
          }
        }
        // Both halves of a right click are swallowed, including the one that ran nothing, so the
        // button does not see half a click. Left clicks fall through and reach the ordinary
        // command.
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace veridan::gui
