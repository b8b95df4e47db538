// The main window TForm1: start-up on first activation, the command table bound to the core
// handlers, toolbar, status line, scan timer, Simulator menu, printing, help and About.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/acquisition/acquisition.h"
#include "core/acquisition/controls_state.h"
#include "core/applications/chem/engine_instrument.h"
#include "core/applications/feed.h"
#include "core/episodic/capture.h"
#include "core/graph/graph.h"
#include "core/instrument/multiplexer.h"
#include "core/radiometry/radiometry.h"
#include "core/session/session.h"
#include "core/state/context.h"
#include "gui/command_table.h"
#include "gui/image_canvas.h"
#include "gui/mqtt_dialog.h"
#include "gui/qt_ports.h"

class QLabel;
class QSlider;
class QToolBar;
class QToolButton;
class QMenu;
class QAction;

namespace veridan::gui {

class ApplicationFeedForwarder;
class CommandBinding;
class SimulatorMenuWidget;
class FileCommandsBinding;
class NetClientBinding;
class FormDialogs;
class PeakToolWindow;
class SpectralIdBinding;
class GraphWidget;
class HelpViewer;
class ChemWindow;
class AnalyzerBinding;
class CielabWindow;
class LightMonitorWindow;
class LightWindow;
class LogViewerWindow;
class OperatorPromptWindow;

struct MainWindowOptions {
  std::filesystem::path installDir;          // seeded install folder
  platform::UserDialogs* dialogs = nullptr;  // null: Qt message boxes
  platform::DeviceApi* device = nullptr;     // null: libkvdll.so
  bool startOnActivation = true;             // DoFormCreate on the first activation
};

class MainWindow : public QMainWindow,
                   public graph::GraphHost,
                   public acquisition::ProgramHost,
                   public acquisition::ControlsView,
                   public state::Repainter {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- Window events and program paths ----
  void DoFormCreate();
  void AppException(const std::string& message);
  void Exit1Click();
  // The end asked for from outside (a signal, the session manager): the shutdown without its
  // question, then the program ends.
  void EndFromOutside();
  bool Started() const { return started_; }

  // ---- Handlers of this window ----
  void General1Click() { ShowHelp("\\General.hlp"); }
  void File2Click() { ShowHelp("\\File.hlp"); }
  void Setup2Click() { ShowHelp("\\Setup.hlp"); }
  void View2Click() { ShowHelp("\\View.hlp"); }
  void Apps2Click() { ShowHelp("\\Apps.hlp"); }
  void About1Click();
  void NeuralNet1Click();
  void PrintSetup1Click();
  void WarningMessageLevel1Click();
  void ModeClick(int mode);

  // ---- Access for tests and the program entry ----
  state::InstrumentState& State() { return session_->state; }
  acquisition::Acquisition& Acq() { return *acq_; }
  radiometry::Radiometer& Radiometer() { return session_->radiometer; }
  graph::Graph& GraphView() { return *graph_; }
  ImageCanvas& Canvas() { return canvas_; }
  GraphWidget* GraphArea() { return graphWidget_; }
  QTimer& Timer1() { return timer1_; }
  // Spectra per second of the last rate interval (the status line's tool-tip shows them).
  double AcquiredRate(int channel) const { return acquiredRate_[channel]; }
  double DrawnRate(int channel) const { return drawnRate_[channel]; }
  void UpdateRates();
  // Milliseconds from the window's construction to the first live trace (-1: none yet).
  qint64 FirstTraceMs() const { return firstTraceMs_; }
  QPrinter& Printer() { return printer_; }
  // Every command of the table by designer name.
  QAction* Action(std::string_view name) const;
  QToolButton* ToolButton(std::string_view name) const;
  // The handler bound to a table handler name (null for a name the table does not bind).
  std::function<void()> Handler(std::string_view name) const;
  QMenu* SimulatorMenu() const;
  SpectralIdBinding& SpectralId() { return *spectralId_; }
  PeakToolWindow* PeakTool() const { return peakTool_; }
  QString StatusText() const;
  QString Label1Text() const;
  const std::filesystem::path& DataDir() const { return dataDir_; }
  HelpViewer* Form3() const { return helpViewer_; }
  applications::ApplicationSet& Applications() { return *apps_; }
  // The window title from now on (an edition's branding); a settings title still wins.
  void SetCaption(const std::string& caption) {
    caption_ = caption;
    UpdateCaption();
  }
  // The application windows once they were first shown (null before).
  CielabWindow* Form4() const { return cielabWindow_; }
  LightWindow* Form8() const { return lightWindow_; }
  LogViewerWindow* Form5() const { return logViewer_; }
  ChemWindow* Form6() const { return chemWindow_; }
  LightMonitorWindow* Form7() const { return lightMonitorWindow_; }
  const std::string& HelpFile() const { return helpFile_; }
  episodic::EpisodicCapture& Episodic() { return session_->episodic; }
  OperatorPromptWindow* Form9() const { return operatorWindow_; }

  // ---- GraphHost ----
  int ToolbarHeight() override;
  void SetStatusText(const std::string& text) override;
  void SetLabel1(const std::string& text) override;
  std::string TodayText() override;
  void CommandStateChanged() override;
  void SetSliderEnabled(bool enabled) override;
  void CopyWindowToClipboard() override;
  bool PrintWindow() override;
  void SetPrintLayout(bool printing) override;
  void CanvasChanged() override;
  void DrawFileLegend(int index) override;
  void ShowPeakToolWindow() override;
  void PeakReadoutChanged() override;

  // ---- ProgramHost ----
  void SetScanTimerEnabled(bool enabled) override;
  void SetScanTimerInterval(int ms) override;
  void InstallExitHook() override;
  void EndApplication() override;
  void CloseHelperWindows() override {}
  void Notify(const std::string& text) override;

  // ---- ControlsView ----
  void SetupSlider(const acquisition::SliderSetup& setup) override;
  void SetSliderPosition(int position) override;
  void SetHourglass(bool on) override;
  void ShowCursor() override;
  void ControlsChanged() override { CommandStateChanged(); }
  QSlider* TrackBar1() const { return trackBar1_; }

  // ---- Repainter ----
  void Repaint() override;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class Hooks;
  class DisplayForwarder;
  class ApplicationsHost;

  void BuildWidgets();  // toolbar, menus, status line (main_window_widgets.cpp)
  void BindHandlers();  // every handler of the command table (main_window_commands.cpp)
  void ReleaseExitHook();
  // The MicroNIR's port: the simulator's when one is selected, else the port rule's.
  std::string FindMicroNirPort();
  void BuildSimulatorMenu();
  void ShowHelp(const std::string& file);
  void ChooseDataFolder();
  void ApplyStartupMarks();
  void UpdateCaption();
  void AddStandardShortcuts();

  MainWindowOptions options_;
  std::unique_ptr<QtUserDialogs> qtDialogs_;
  std::unique_ptr<FormDialogs> formDialogs_;  // answers the acquisition forms' input boxes
  platform::UserDialogs* dialogs_;
  QtClock clock_;
  QtSound sound_;
  std::unique_ptr<instrument::ParallelPortOutput> muxPort_;
  std::unique_ptr<Hooks> hooks_;
  std::unique_ptr<DisplayForwarder> display_;
  std::unique_ptr<ApplicationFeedForwarder> applications_;
  // The serial MicroNIR link (and its simulator when one is selected), before the engine
  // that uses it.
  std::unique_ptr<instrument::SerialLink> serialLink_;
  std::shared_ptr<void> microNirSim_;
  // The engine and its ports, built from the options (core/session).
  // Before the engine, which reaches it as its spectrum listener, so it is destroyed after.
  std::unique_ptr<publish::PublishingService> publishing_;
  std::unique_ptr<session::Session> session_;
  state::Context* ctx_ = nullptr;            // session_->ctx
  acquisition::Acquisition* acq_ = nullptr;  // session_->acq
  struct RadiometricReadout : applications::colour::RadiometricReading {
    double Total(state::Context& ctx) override {
      return radiometry::ComputeReadout(ctx.state).value_or(0.0);
    }
  } radiometricReading_;
  std::unique_ptr<ApplicationsHost> appsHost_;
  std::unique_ptr<applications::ApplicationSet> apps_;
  ImageCanvas canvas_;
  std::unique_ptr<graph::Graph> graph_;
  std::unique_ptr<FileCommandsBinding> fileCommands_;  // save, open, export, quick save
  std::unique_ptr<SpectralIdBinding> spectralId_;      // LIBS identification and library search
  PeakToolWindow* peakTool_ = nullptr;                 // while the Peak Tool window is shown
  OperatorPromptWindow* operatorWindow_ = nullptr;
  std::unique_ptr<NetClientBinding> netClient_;  // spectra from a network server

  GraphWidget* graphWidget_ = nullptr;
  QToolBar* toolBar1_ = nullptr;
  QSlider* trackBar1_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* statusText_ = nullptr;
  QLabel* feedback_ = nullptr;  // confirmations and menu hints, beside the readout
  QTimer feedbackTimer_;
  SimulatorMenuWidget* simulatorMenu_ = nullptr;
  HelpViewer* helpViewer_ = nullptr;
  CielabWindow* cielabWindow_ = nullptr;
  LightWindow* lightWindow_ = nullptr;
  ChemWindow* chemWindow_ = nullptr;
  std::unique_ptr<AnalyzerBinding> analyzer_;
  LightMonitorWindow* lightMonitorWindow_ = nullptr;
  std::unique_ptr<applications::chem::EngineInstrument> chemInstrument_;
  LogViewerWindow* logViewer_ = nullptr;
  QTimer timer1_;
  QTimer frameTimer_;
  QTimer rateTimer_;
  QTimer firstTracePoll_;
  QElapsedTimer firstTraceStart_;
  QElapsedTimer constructed_;
  qint64 firstTraceMs_ = -1;
  QElapsedTimer rateClock_;
  PerChannel<std::uint64_t> lastAcquired_{}, lastDrawn_{};
  PerChannel<double> acquiredRate_{}, drawnRate_{};
  QPrinter printer_;

  std::unique_ptr<CommandBinding> commands_;

  bool started_ = false;
  bool exitHookInstalled_ = false;
  bool quitHookConnected_ = false;
  std::string helpFile_ = "\\General.hlp";
  std::filesystem::path dataDir_;
  std::string caption_;
  int netPort_ = 0;
  std::string netAddress_;
  std::filesystem::path microscopeProgram_, microscopeFolder_;
};

}  // namespace veridan::gui
