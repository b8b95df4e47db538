// Every handler of the command table, bound by the table's handler name to the core function
// (or binding) that does the work.
#include <QDateTime>
#include <QLocale>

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
#include "core/radiometry/calibration.h"
#include "core/state/measurement_mode.h"
#include "gui/acquisition_dialogs.h"
#include "gui/applications/analyzer_window.h"
#include "gui/applications/spectral_id_binding.h"
#include "gui/command_binding.h"
#include "gui/episodic/operator_window.h"
#include "gui/file_commands_binding.h"
#include "gui/hardware_setup_dialog.h"
#include "gui/main_window.h"
#include "gui/main_window_ports.h"
#include "gui/net_client_binding.h"

namespace veridan::gui {

// Fills the window's command table by tying each handler name to a small lambda that forwards to
// the acquisition, graph, instrument, radiometry or application code. The session, graph,
// application set and command table must already exist, because they are dereferenced or captured
// here. On the way it creates the file, spectral identification and network bindings; the first
// two add their own handlers through the same helper. The hooks between these bindings go through
// the window's members at call time, which lets them refer to each other. Nothing is executed at
// binding time except this wiring.
void MainWindow::BindHandlers() {
  // The lambdas below outlive this function. Capturing one of these local references binds to the
  // object behind it, so [&a] stays valid after the return, but only for as long as that same
  // object lives. Replacing the acquisition, graph or context later would require binding again.
  auto& a = *acq_;
  auto& g = *graph_;
  auto& ctx = *ctx_;
  // H captures only this, so the bindings can use it to add their handlers to the same table.
  // Names are plain strings that the compiler cannot check: they must match the table's spelling
  // exactly, odd spellings included.
  auto H = [this](const char* name, std::function<void()> f) {
    commands_->Bind(name, std::move(f));
  };
  // File: Sample1Click, Open1Click, Export1Click, QDisk1Click (and their toolbar buttons).
  fileCommands_ = std::make_unique<FileCommandsBinding>(this, a, g, canvas_, *this,
                                                        [this] { return dataDir_; });
  fileCommands_->Register(H);
  // Spectral identification: LIBS elements or library search, by the Raman setting.
  SpectralIdHooks idHooks;
  // Reads dataDir_ on each call and returns a copy, so the identification code follows a later
  // change of the data folder.
  idHooks.dataFolder = [this] { return dataDir_; };
  // Looks the handler up by name when the hook runs, which gives the same save as the menu
  // command. Handler returns an empty function for an unbound name, and calling that would throw,
  // hence the test.
  idHooks.saveSpectrum = [this] {
    if (auto h = Handler("Sample1Click")) h();
  };
  idHooks.openFile = [this] {
    if (auto h = Handler("Open1Click")) h();
  };
  // Gives a file name only while the display is frozen; with a live display the result is an empty
  // string, even if a name is still stored at index 1.
  idHooks.heldFile = [this] {
    return session_->state.DisplayFrozen ? fileCommands_->Commands().s.LoadedFileNames[1]
                                         : std::string();
  };
  // The clock is read once, so date and time belong to the same moment even around midnight. The
  // text follows the system locale and differs between machines, so it is for display rather than
  // for parsing.
  idHooks.dateTime = [] {
    const QDateTime now = QDateTime::currentDateTime();
    return (QLocale::system().toString(now.date(), QLocale::ShortFormat) + " " +
            QLocale::system().toString(now.time(), QLocale::LongFormat))
        .toStdString();
  };
  // Both identification windows log to SpecIData.log, the viewer's kind 5.
  idHooks.reviewLog = [this] {
    // The kind lives in the shared application state and is set before the viewer is shown, so it
    // is already in place when ShowLogViewer runs.
    apps_->shared.LogViewer.LogKind = 5;
    appsHost_->ShowLogViewer();
  };
  // The hooks are moved into the binding, so every hook has to be assigned above this line.
  spectralId_ = std::make_unique<SpectralIdBinding>(this, a, g, *apps_, std::move(idHooks));
  // Ownership stays with spectralId_; the forwarder gets only a plain pointer. Code that recreates
  // the binding must set the target again.
  applications_->target = spectralId_.get();
  fileCommands_->libraryOpened = [this] { return spectralId_->LibrarySearchOpened(); };
  spectralId_->Register(H);
  // File
  H("Reference1Click", [&a] { acquisition::Reference1Click(a); });
  H("Dark1Click", [&a] { acquisition::Dark1Click(a); });
  // The operator window is built on first use and kept for later calls, with this window as its Qt
  // parent. The session's pointer and the counter callback are set in that first call only.
  H("Episodicdatacapture1Click", [this] {
    if (!operatorWindow_) {
      operatorWindow_ = new OperatorPromptWindow(session_->episodic, this);
      session_->episodic.operatorWindow = operatorWindow_;
      // The running episode number, 10 characters from the right, two text lines down.
      session_->episodic.drawCounter = [this](const std::string& text) {
        // The size of one H is the unit for the position. With an H 8 pixels wide and 16 high on a
        // canvas 800 wide, the text starts at x = 800 - 80 = 720 and y = 32.
        const graph::TextSize h = canvas_.TextExtent("H");
        canvas_.SetFont(graph::Font{});
        canvas_.SetBrush(graph::kWhite, true);
        canvas_.Text(canvas_.Width() - 10 * h.width, 2 * h.height, text + "   ");
        // Drawing changes only the canvas; this call passes the changed area to the graph widget
        // so that the counter reaches the screen.
        CanvasChanged();
      };
    }
    // Runs on every use of the command, after the window and the callback are in place.
    session_->episodic.Episodicdatacapture1Click();
  });
  H("Dark1MouseUP", [&a] { acquisition::Dark1MouseUP(a, true); });
  H("PrintSetup1Click", [this] { PrintSetup1Click(); });
  H("Print1Click", [&g] { g.Print1Click(); });
  // This way out may ask the user first, unlike EndFromOutside, which passes the extra argument
  // that skips the question.
  H("Exit1Click", [this] { Exit1Click(); });
  // Setup
  H("BoxCar1Click", [&a] { acquisition::BoxCar1Click(a); });
  H("SavitzkyGolay1Click", [&a] { acquisition::SavitzkyGolay1Click(a); });
  H("Msodulo321Click", [&a] { acquisition::Msodulo321Click(a); });
  H("Displaypersistance1Click", [&a] { acquisition::Displaypersistance1Click(a); });
  H("Averg1Click", [&a] { acquisition::Averg1Click(a); });
  H("Driftcorrectreference1Click", [&a] { acquisition::Driftcorrectreference1Click(a); });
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
  H("MqttBroker1Click", [this] { RunMqttDialog(this, *publishing_, options_.installDir); });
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
  // The command below uses netClient_ without a null test, so the binding has to exist before the
  // command can run.
  netClient_ = std::make_unique<NetClientBinding>(a, g, this);
  H("ServeroverIP1Click", [this] { netClient_->ServeroverIP1Click(); });
  H("UnitTracecolors1Click", [&g] { g.UnitTracecolors1Click(); });
  H("PrintGraph1Click", [&g] { g.PrintGraph1Click(); });
  // The EEPROM writer exists only for the duration of this command, so its address must not be
  // kept after the call.
  H("Unitcalibrationcoef1Click", [&ctx] {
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
  H("CIELABColorMonitor1Click", [this, &st = session_->state, &g] {
    // The mode is chosen when the command runs. With SnapshotMode at transmission and
    // MeasurementMode at absorbance, a frozen display passes transmission and a live one
    // absorbance.
    applications::colour::CIELABColorMonitor1Click(
        apps_->colour, st.DisplayFrozen ? g.g.SnapshotMode : st.MeasurementMode);
  });
  H("ChemDorMethods1Click", [this] { applications::chem::ChemDorMethods1Click(apps_->chem); });
  // Does nothing while there is no analyzer. The member is tested at click time, so the analyzer
  // may be created after the handlers are bound.
  H("ChemometricPredictor1Click", [this] {
    if (analyzer_) analyzer_->Open();
  });
  H("UVabcIrradianceMonitor1Click",
    [this] { applications::lightmon::UVabcIrradianceMonitor1Click(apps_->lightMonitor); });
  // Works on the same light monitor object as the UV command above, so the two commands share its
  // state.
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
  // The menu-bar items reach ModeClick with the same constants as the View commands, so a change
  // to mode switching made there covers both.
  H("Abs1Click", [this] { ModeClick(state::ModeAbsorbance); });
  H("Trm1Click", [this] { ModeClick(state::ModeTransmission); });
  // Radiometry
  auto& rad = session_->radiometer;
  // The radiometer is a member of the session object itself, so these handlers are tied to the
  // session that exists now.
  H("Irr1Click", [&rad] { radiometry::Irr1Click(rad); });
  H("Lumen1Click", [&rad] { radiometry::Lumen1Click(rad); });
  H("WattsperMeter21Click", [&rad] { radiometry::WattsperMeter21Click(rad); });
  H("uWattspersquarecentimeter1Click",
    [&rad] { radiometry::uWattspersquarecentimeter1Click(rad); });
  H("uMolesperMeter2perSec1Click", [&rad] { radiometry::uMolesperMeter2perSec1Click(rad); });
  H("I1Click", [&rad] { radiometry::I1Click(rad); });
  H("Lumenperfoot2Footcandles1Click", [&rad] { radiometry::Lumenperfoot2Footcandles1Click(rad); });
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
  // The toolbar and peak handlers need only the graph, which reaches the window's widgets through
  // the GraphHost interface that MainWindow implements.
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

}  // namespace veridan::gui
