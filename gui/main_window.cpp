// The main window's composition (the engine, its ports and the application set), its
// start-up on the first activation and the commands the window answers itself.
#include "gui/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QScreen>
#include <QStatusTipEvent>
#include <clocale>
#include <cmath>

#include "common/device_library_settings.h"
#include "common/ini_file.h"
#include "core/acquisition/capture.h"
#include "core/acquisition/scan_cycle.h"
#include "core/acquisition/startup.h"
#include "core/instrument/settings.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"
#include "core/state/measurement_mode.h"
#include "gui/acquisition_dialogs.h"
#include "gui/application.h"
#include "gui/applications/analyzer_window.h"
#include "gui/applications/spectral_id_binding.h"
#include "gui/episodic/operator_window.h"
#include "gui/file_commands_binding.h"
#include "gui/graph_widget.h"
#include "gui/help_viewer.h"
#include "gui/main_window_ports.h"
#include "gui/net_client_binding.h"
#include "gui/qt_serial_link.h"
#include "gui/simulator_menu.h"
#include "kvsim.h"

namespace veridan::gui {

// Builds the session, graph, application set and widgets, and starts the instrument later, once
// the window is shown or activated. The constructor links the parts by pointers and references, so
// order matters: dialogs and ports come before the session, and the session before whatever uses
// its context or acquisition state. DoFormCreate does the start-up once, opening the device, then
// setting up channels, sliders and data folder, and gives up when the state reports a shutdown.
// Separate timers drive scanning, drawing and the rate readout.
MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  constructed_.start();
  setObjectName("Form1");
  QApplication::setApplicationName("Veridan");
  if (!options_.dialogs) qtDialogs_ = std::make_unique<QtUserDialogs>(this);
  dialogs_ = options_.dialogs ? options_.dialogs : qtDialogs_.get();
  // True only when the options brought no dialogs. Dialogs passed in are used directly and not
  // owned, and qtDialogs_ then stays null, which About1Click tests as well.
  if (qtDialogs_) {
    formDialogs_ = std::make_unique<FormDialogs>(*qtDialogs_);
    dialogs_ = formDialogs_.get();
  }
  muxPort_ = std::make_unique<instrument::ParallelPortOutput>();
  hooks_ = std::make_unique<Hooks>(*this);
  display_ = std::make_unique<DisplayForwarder>();
  applications_ = std::make_unique<ApplicationFeedForwarder>();
  serialLink_ = std::make_unique<QtSerialLink>();
  session::SessionOptions so;
  so.installDir = options_.installDir;
  so.dialogs = dialogs_;
  so.clock = &clock_;
  so.device = options_.device;
  so.repainter = this;
  so.ports.display = display_.get();
  so.ports.applications = applications_.get();
  so.ports.program = this;
  so.ports.instrument = hooks_.get();
  so.ports.muxPort = muxPort_.get();
  so.ports.sound = &sound_;
  so.ports.controls = this;
  publishing_ = std::make_unique<publish::PublishingService>(options_.installDir);
  so.ports.spectra = publishing_.get();
  so.serialLink = serialLink_.get();
  so.findMicroNirPort = [this] { return FindMicroNirPort(); };
  so.radiometerCanvas = &canvas_;
  // The options are moved from, so nothing may read them after this. ctx_ and acq_ point into the
  // session and are valid only as long as it lives.
  session_ = std::make_unique<session::Session>(std::move(so));
  ctx_ = &session_->ctx;
  acq_ = &session_->acq;
  appsHost_ = std::make_unique<ApplicationsHost>(*this);
  apps_ = std::make_unique<applications::ApplicationSet>(*ctx_, *appsHost_);
  apps_->colour.windows = appsHost_.get();
  // The light-colour window reads the integrated radiometric readout the radiometer computes.
  apps_->colour.reading = &radiometricReading_;
  // The forwarders went into the session unconnected, because their targets are built from the
  // session's own state. This one gets its target here and the display forwarder gets the graph a
  // few lines on.
  applications_->others = apps_.get();
  apps_->chem.windows = appsHost_.get();
  apps_->lightMonitor.commands = appsHost_.get();
  chemInstrument_ = std::make_unique<applications::chem::EngineInstrument>(*acq_);
  chemInstrument_->onCommandStateChanged = [this] { CommandStateChanged(); };
  apps_->chem.instrument = chemInstrument_.get();
  graph_ = std::make_unique<graph::Graph>(*acq_, canvas_, *this);
  display_->graph = graph_.get();

  BuildWidgets();
  BindHandlers();
  commands_->ApplyHints();
  // The analyzer enables its menu entry by the model it finds.
  analyzer_ = std::make_unique<AnalyzerBinding>(*this);

  timer1_.setObjectName("Timer1");
  // Only a first value: ApplyStartupMarks replaces it, and the timer is not started until
  // DoFormCreate has finished.
  timer1_.setInterval(250);
  connect(&timer1_, &QTimer::timeout, this, [this] { acquisition::DoScan(*acq_); });
  // Continuous acquisition draws the newest held-back trace once per screen frame.
  const qreal hz = screen() ? screen()->refreshRate() : 60.0;
  // One screen frame in whole milliseconds: 60 Hz gives 16.67, rounded to 17, and 144 Hz gives 7.
  // A reported rate of 1 or less counts as 60, and the limits of 4 and 50 ms hold the result
  // between 250 and 20 draws a second.
  const int frameMs =
      std::clamp(static_cast<int>(std::lround(1000.0 / (hz > 1 ? hz : 60.0))), 4, 50);
  acq_->cycle.DrawIntervalMs = frameMs;
  frameTimer_.setInterval(frameMs);
  connect(&frameTimer_, &QTimer::timeout, this, [this] { acquisition::FlushPendingTrace(*acq_); });
  frameTimer_.start();
  firstTracePoll_.setInterval(2);
  connect(&firstTracePoll_, &QTimer::timeout, this, [this] {
    // The channel is an index into Drawn, counted from 1, so it is forced into range first.
    const int ch = std::clamp(session_->state.CurrentChannel, 1, kMaxChannels);
    // Scans only while the channel has no trace, then looks at the count again, since that very
    // scan may have drawn it. The poll ends with the first trace, on shutdown, or after two
    // seconds; only the first case records a time, measured from construction.
    if (acq_->cycle.Drawn[ch] == 0) acquisition::DoScan(*acq_);
    if (acq_->cycle.Drawn[ch] > 0) {
      firstTraceMs_ = constructed_.elapsed();
      firstTracePoll_.stop();
    } else if (session_->state.ShuttingDown || firstTraceStart_.elapsed() > 2000) {
      firstTracePoll_.stop();
    }
  });
  rateTimer_.setInterval(1000);
  connect(&rateTimer_, &QTimer::timeout, this, [this] { UpdateRates(); });
  rateTimer_.start();

  helpViewer_ = new HelpViewer(this);
  resize(1280, 860);
}

MainWindow::~MainWindow() {
  timer1_.stop();
  // The application windows refer to the application state; they go first.
  delete logViewer_;
  // Leaving child windows to Qt would be too late: the base class deletes them after this class's
  // members, the session among them, are gone.
  delete cielabWindow_;
  delete lightWindow_;
  // A window that was never started has no device or settings to close down, so the exit steps are
  // skipped.
  if (started_) Exit1Click();
  ReleaseExitHook();
}

// Tries the simulator chosen by the settings file first; a null result means none was started, and
// the serial ports present are searched instead.
std::string MainWindow::FindMicroNirPort() {
  const auto lib = common::ReadDeviceLibrarySettings(
      common::IniFile(options_.installDir / instrument::kSettingsFileName));
  if (kvsim_micronir* sim =
          kvsim_micronir_start_selected(lib.SimScene.c_str(), lib.SimFault.c_str())) {
    // The stop function is the deleter, so the simulator runs while this pointer is held and ends
    // when it is replaced or the window goes.
    microNirSim_ = std::shared_ptr<kvsim_micronir>(sim, kvsim_micronir_stop);
    return kvsim_micronir_path(sim);
  }
  return instrument::ChooseMicroNirPort(options_.installDir, SerialPortCandidates());
}

// ---------------------------------------------------------------------------------------
// Start-up

bool MainWindow::event(QEvent* e) {
  // Menu hints would otherwise replace the whole status line, readout included.
  if (e->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    // Qt sends an empty tip when the pointer leaves a menu entry. It clears the label only if no
    // timed feedback is showing; a real hint replaces the feedback at once.
    if (!tip.isEmpty() || !feedbackTimer_.isActive()) feedback_->setText(tip);
    return true;
  }
  // Several activations can queue the start-up before it has run; DoFormCreate itself turns the
  // extra calls away.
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
    // The delay lets a normal activation come first; the later of the two calls then returns at
    // the started_ check.
    QTimer::singleShot(50, this, [this] { DoFormCreate(); });
  }
}

void MainWindow::DoFormCreate() {
  auto& st = session_->state;
  // On Unix a Qt program takes over the user's locale, where 0.5 may be written 0,5. The C library
  // and Qt are both set back, so numbers are read and written with a point.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  netPort_ = 5000;
  netAddress_ = "192.168.1.100";
  // Only the first activation starts: the device is not initialised and no exit hook exists.
  if (started_ || exitHookInstalled_ || st.DeviceOpen) return;
  // Set before any step that may open a dialog, because a dialog's event loop can deliver a second
  // queued call while the first is still running.
  started_ = true;

  // Under any other application class the cast gives null and no handler is installed.
  if (auto* app = dynamic_cast<VeridanApplication*>(QCoreApplication::instance())) {
    app->SetExceptionHandler([this](const std::string& m) { AppException(m); });
  }

  const auto& dir = options_.installDir;
  // The overloads taking an error code report a failed lookup as "not there" instead of throwing.
  std::error_code ec;
  const bool videoCap =
      fs::exists(platform::DriveRootFolder("Program Files") / "VideoCapX" / "videocapx.ocx", ec);
  const bool microscope = platform::FindFileCaseInsensitive(dir, "KVDMscope.exe").has_value();
  const bool dnVideo =
      fs::exists(platform::DriveRootFolder("windows") / "system32" / "dnvideox.ocx", ec);
  // Any one of the three finds keeps the command enabled.
  if (!videoCap && !microscope && !dnVideo) Action("NeuralNet1")->setEnabled(false);

  // The spectral-ID stores are reserved when either identification window can open.
  {
    bool raman = false;
    try {
      raman = common::IniFile(dir / "kv.ini").ReadFloat("Setup", "Raman", "0.0") > 0;
    } catch (const std::exception&) {
      raman = false;  // the settings' own load reports an unreadable value
    }
    // Set ahead of StartDevice, which is why the laser value was read straight from the file; the
    // check after the start uses the value in the state.
    acq_->startup.SpectralIdSearchEnabled = raman ||
                                            platform::FindFileCaseInsensitive(dir, "kvsid.dat") ||
                                            platform::FindFileCaseInsensitive(dir, "kvsid.db");
  }
  acquisition::StartDevice(*acq_);
  // Start-up steps can end in a shutdown. Returning here, and at the same checks below, leaves the
  // scan timer off and skips steps that expect a working device.
  if (st.ShuttingDown) return;

  // Written as "not greater than zero" so that a value that is not a number also counts as no
  // laser.
  if (!platform::FindFileCaseInsensitive(dir, "kvsid.dat") &&
      !platform::FindFileCaseInsensitive(dir, "kvsid.db") && !(st.RamanLaserNm > 0)) {
    Action("SpectralID1")->setEnabled(false);
    Action("ID1")->setVisible(false);
    Action("ID1")->setEnabled(false);
    // Its "|" separator goes with it.
    const auto bar = menuBar()->actions();
    const auto at = bar.indexOf(Action("ID1"));
    // An index of 0 has no neighbour on its left, and -1 means the entry is not on the bar.
    if (at > 0) bar[at - 1]->setVisible(false);
  }
  ApplyStartupMarks();

  graphWidget_->SyncCanvasSize();
  graph_->UpdatePlotGeometry();
  // Turns the cursor's detector pixel into a screen column: with a plot left of 50, a zoom start
  // of 100 and a scale of 0.5, pixel 300 lands on 50 + 200 * 0.5 = 150. It needs the geometry
  // updated just before.
  graph_->g.CursorX =
      st.PlotLeft + static_cast<int>((st.CursorPixel - st.ZoomStart) * st.PlotScaleX);
  instrument::SetupCommonAxis(st);
  Repaint();

  acquisition::InitChannelsStep0(*acq_);
  Repaint();
  Repaint();
  if (st.ShuttingDown) return;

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
  publishing_->SetInstruments(st);
  if (!st.ShuttingDown) {
    // Scanning starts last, when channels, axis, geometry and menus are in place.
    SetScanTimerEnabled(true);
    // The units are ready now: the first spectrum is collected as soon as it is exposed
    // rather than one or two scan-timer periods later.
    firstTraceStart_.start();
    firstTracePoll_.start();
  }
}

void MainWindow::ApplyStartupMarks() {
  auto& st = session_->state;
  Action("Averg1")->setChecked(st.AverageDarkBaseline);
  timer1_.setInterval(acquisition::ScanTimerInterval(st, st.TimerIntervalMs));
  st.Wavelength.CoefficientsChanged.fill(false);
  Action("Autofindpeak1")->setChecked(true);
  commands_->Menu(MenuId::Timing)->setEnabled(st.SpectroVer != 0 && st.SpectroVer != 5);
  Action("WarningMessageLevel1")->setChecked(st.WarningMessagesOn);
  // The control flag and the menu's tick are two copies of one setting and are set together.
  acq_->controls.TempCompensationChecked = st.TempCompensation > 0;
  Action("Correctfordark1")->setChecked(acq_->controls.TempCompensationChecked);
  // An empty or one-character title is ignored and the present caption stays.
  if (st.WindowTitle.size() > 1) caption_ = st.WindowTitle;
  UpdateCaption();
  const bool mod32 = st.SpectroVer == 4 || st.SpectroType == 3;
  // A setting left on from elsewhere is cleared on a unit without this mode, so it cannot stay
  // active behind a disabled entry. The entry also needs a registered handler.
  if (!mod32) st.Mod32Enabled = false;
  Action("Msodulo321")->setEnabled(mod32 && Handler("Msodulo321Click"));
  Action("Msodulo321")->setChecked(st.Mod32Enabled);
}

void MainWindow::UpdateCaption() {
  setWindowTitle(QString::fromStdString(caption_));
}

void MainWindow::ChooseDataFolder() {
  std::error_code ec;
  const fs::path desktop = platform::DesktopDir();
  const std::string folder = fs::is_directory(desktop / "Data", ec) ? "Data" : "TessaroDat";
  const fs::path rootData = platform::DriveRootFolder("TessaroDat");
  fs::path base;
  // Without the root folder, data go to the desktop: into its "Data" folder if there is one,
  // otherwise into "TessaroDat", which is created. With it, the chosen name is placed beside the
  // root folder's own.
  if (!fs::exists(rootData, ec)) {
    base = desktop;
    fs::create_directories(desktop / folder, ec);  // errors are ignored: dialogs still open
  } else {
    base = rootData.parent_path();
  }
  dataDir_ = base / folder;
}

QMenu* MainWindow::SimulatorMenu() const {
  return simulatorMenu_;
}

void MainWindow::BuildSimulatorMenu() {
  // Does nothing on a second call or with no simulator running, so real hardware shows no such
  // menu. It has to follow the device start, which can bring a simulator up.
  if (simulatorMenu_ || !kvsim_is_active()) return;
  simulatorMenu_ = new SimulatorMenuWidget(this);
  menuBar()->insertMenu(commands_->Menu(MenuId::Help)->menuAction(), simulatorMenu_);
}

// ---------------------------------------------------------------------------------------
// Commands of this window

void MainWindow::ModeClick(int mode) {
  state::SetMeasurementMode(*ctx_, mode);
  Repaint();
}

void MainWindow::WarningMessageLevel1Click() {
  // The state holds the setting; the tick is copied from it afterwards, so the two agree whatever
  // the click did to the action.
  session_->state.WarningMessagesOn = !session_->state.WarningMessagesOn;
  Action("WarningMessageLevel1")->setChecked(session_->state.WarningMessagesOn);
}

void MainWindow::ShowHelp(const std::string& file) {
  helpFile_ = file;
  // The viewer opens only if the file loaded; on failure it has already beeped and nothing more is
  // shown.
  if (helpViewer_->Load(options_.installDir, helpFile_)) helpViewer_->exec();
}

void MainWindow::About1Click() {
  acq_->PlaySound("kvdo.wav");
  const std::string text =
      "  Spectrometer Software v6.32\r\rTessaro Instruments - Veridan for Linux\r\rAll rights "
      "reserved.\r\rContact: support@tessaro-instruments.example";
  // With dialogs supplied from outside, the text goes through them, so no modal box waits for a
  // click.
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
    // Both values change only on a find; otherwise the earlier ones stay.
    microscopeProgram_ = *exe;
    microscopeFolder_ = options_.installDir;
  }
}

void MainWindow::PrintSetup1Click() {
  // The dialog writes accepted choices into the printer_ member, so they outlive this call and its
  // result need not be checked.
  QPrintDialog dialog(&printer_, this);
  dialog.setWindowTitle(tr("Print Setup"));
  dialog.exec();
}

}  // namespace veridan::gui
