// The main window's ports to the core: instrument set-up hooks, the display forwarder and the
// application windows' host. Only the main window's own files include this.
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMenu>

#include "core/acquisition/acquisition_controls.h"
#include "gui/applications/chem_window.h"
#include "gui/applications/colour_windows.h"
#include "gui/applications/light_monitor_window.h"
#include "gui/applications/log_viewer_window.h"
#include "gui/command_binding.h"
#include "gui/main_window.h"

namespace veridan::gui {

namespace fs = std::filesystem;

// Three adapters let the acquisition engine and the application windows act on the main window
// through abstract interfaces. Hooks and ApplicationsHost hold only a reference to the window and
// work on its members, so the window must outlive them, and its command binding, session and
// engine must exist before the calls that use them. The application windows are created on first
// request, kept in the main window and run modally. Their buttons come back through Commands(),
// which looks up the main window's handler by name and then refreshes the check marks.
class MainWindow::Hooks : public acquisition::InstrumentHooks {
 public:
  explicit Hooks(MainWindow& w) : w_(w) {}
  void HideGainMenus() override {
    for (MenuId id : {MenuId::Gain, MenuId::Baseline}) {
      // A menu's entry in the bar belongs to its menuAction; hiding the QMenu itself would only
      // close the popup.
      if (QMenu* m = w_.commands_->Menu(id)) m->menuAction()->setVisible(false);
    }
  }
  void SetupIntegrationSlider(state::Context&) override {
    acquisition::SetupIntegrationSlider(*w_.acq_);
  }
  // The two flags act independently and only ever disable: passing false later does not enable an
  // entry again. N21 and N31 are the entries checked for XTimingLevel 1 and 2.
  void DisableTimingEntries(bool entries2And3, bool wholeMenu) override {
    if (entries2And3) {
      if (auto* a = w_.Action("N21")) a->setEnabled(false);
      if (auto* a = w_.Action("N31")) a->setEnabled(false);
    }
    if (wholeMenu) {
      if (QMenu* m = w_.commands_->Menu(MenuId::Timing)) m->setEnabled(false);
    }
  }

 private:
  MainWindow& w_;
};

// The acquisition engine is built before the graph it draws through.
class MainWindow::DisplayForwarder : public graph::GraphDisplay {
 public:
  // Queued input and timers run inside this call, so the engine can be re-entered before it
  // returns.
  void ProcessMessages() override { QCoreApplication::processEvents(); }
};

// The application windows' way out: data folder, clock text, sounds and the modal windows.
class MainWindow::ApplicationsHost : public applications::ApplicationHost,
                                     public applications::colour::ColourWindows,
                                     public applications::chem::ChemWindows,
                                     public applications::lightmon::LightMonitorCommands {
 public:
  explicit ApplicationsHost(MainWindow& w) : w_(w) {}
  fs::path DataFolder() override { return w_.dataDir_; }
  std::string DateTimeText() override {
    const QLocale locale = QLocale::system();
    // Date and time come from one reading, so a call around midnight cannot pair the old date with
    // the new time.
    const QDateTime now = QDateTime::currentDateTime();
    return (locale.toString(now.date(), QLocale::ShortFormat) + " " +
            locale.toString(now.time(), QLocale::LongFormat))
        .toStdString();
  }
  void PlaySound(const std::string& name) override { w_.acq_->PlaySound(name); }
  void ShowLogViewer() override {
    // Built once and reused, so what the window holds survives closing it.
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
  void ChooseWatts() override { radiometry::WattsperMeter21Click(w_.session_->radiometer); }
  void ChooseMicroWatts() override {
    radiometry::uWattspersquarecentimeter1Click(w_.session_->radiometer);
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
    // The returned callbacks keep this host and the handler pointer, not a copy of the text: the
    // host must outlive the windows, and only string literals may be passed. The lookup happens at
    // the click, and the marks are refreshed even when no handler is found.
    auto run = [this](const char* handler) {
      return [this, handler] {
        if (auto h = w_.Handler(handler)) h();
        w_.CommandStateChanged();
      };
    };
    return ColourWindowCommands{run("Reference1Click"), run("Dark1Click"), run("ToolButton1Click"),
                                run("ToolButton2Click")};
  }
  MainWindow& w_;
};

}  // namespace veridan::gui
