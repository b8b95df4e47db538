// The main window's command table.
#include "gui/command_table.h"

namespace veridan::gui {

namespace {

using P = Place;
using I = Icon;
using U = MenuId;

// Menus are created where their first entry goes, so this order only has to put parents first.
constexpr MenuEntry kMenus[] = {
    {U::File, U::None, "&File"},
    {U::FileSave, U::File, "&Save"},
    {U::Setup, U::None, "&Setup"},
    {U::Smoothing, U::Setup, "&Spectral smoothing controls"},
    {U::Timing, U::Setup, "&XTiming resolution control"},
    {U::Channels, U::Setup, "Spe&ctometer channels   "},
    {U::Gain, U::Channels, "Electronic &Gain"},
    {U::Baseline, U::Channels, "Electronic &Baseline"},
    {U::PeakAction, U::Setup, "&Action for peak area icon "},
    {U::View, U::None, "&View"},
    {U::Radiometer, U::View, "&Radiometer"},
    {U::FluxArea, U::Radiometer, "&Setup for Radiant and Luminous Flux area"},
    {U::XAxis, U::View, "&X axis"},
    {U::YScale, U::View, "&Y scale"},
    {U::TraceAs, U::View, "&Graph trace as"},
    {U::Applications, U::None, "&Applications"},
    {U::Help, U::None, "&Help"},
};

// Makes the row of a menu entry. Both check arguments default to false, so a plain command gives
// four arguments. One true makes an entry that can be ticked but starts clear, like Msodulo321;
// two make one that starts ticked, like Averg1. The hint and the right-button handler stay empty.
// The strings are kept as views and not copied, which works because the rows pass literals that
// live as long as the program.
constexpr CommandEntry M(std::string_view name, MenuId menu, std::string_view caption,
                         std::string_view handler, bool checkable = false, bool checked = false) {
  // The fields are filled by position, so this list has to follow the member order of CommandEntry
  // exactly. Five of the ten members are string_view, and swapping two of them, such as caption
  // and handler, would still compile. The same holds for the other two helpers.
  return CommandEntry{name, P::Menu, menu, caption, {}, handler, {}, checkable, checked, I::None};
}

// Makes the row of an item that sits directly on the menu bar. Unlike a menu entry it takes a
// hint, which may be empty as for ID1 and QDisk1. The handler may be one that a menu entry already
// names: Color1 and CIELABColorMonitor1 both run CIELABColorMonitor1Click.
constexpr CommandEntry B(std::string_view name, std::string_view caption, std::string_view hint,
                         std::string_view handler) {
  // The menu is None because no drop-down holds the item. Toolbar buttons have None there too, so
  // only the place field tells the two kinds apart.
  return CommandEntry{name, P::BarItem, U::None, caption, hint, handler, {}, false, false, I::None};
}

// A button without a right-click action passes an empty string for `other`, as ToolButtonOpen
// does; ToolButtonDark gives Dark1Click for the left button and Dark1MouseUP for the right.
// AutoDSF is written out in full in the table because its caption, Adjust baseline, differs from
// its hint, AdjustBaseline, and this helper gives one text to both.
constexpr CommandEntry T(std::string_view name, std::string_view hint, std::string_view handler,
                         std::string_view other, Icon icon) {
  // The hint goes in twice, as caption and as hint. Both check fields are false even where the
  // button shares its handler with a checkable menu entry, as ToolButtonSnapshot does with
  // sNapshot1.
  return CommandEntry{name, P::ToolButton, U::None, hint, hint, handler, other, false, false, icon};
}

// The rows are built from top to bottom, so moving one moves its control. A submenu takes the
// place of its first row: Sample1 comes before Open1, which puts Save above Open in the File menu.
// Names are lookup keys and must stay unique among the entries and among the buttons, while a
// handler name may repeat: Sample1Click serves both Sample1 and ToolButtonSave, so binding it once
// covers both. The three Timing rows only say that the first starts ticked, not that they exclude
// one another.
constexpr CommandEntry kCommands[] = {
    // File
    M("Sample1", U::FileSave, "&Sample", "Sample1Click"),
    M("Reference1", U::FileSave, "&Reference", "Reference1Click"),
    M("Dark1", U::FileSave, "&Dark", "Dark1Click"),
    M("Export1", U::FileSave, "&Export ", "Export1Click"),
    M("Open1", U::File, "&Open", "Open1Click"),
    M("PrintSetup1", U::File, "Print Set&up", "PrintSetup1Click"),
    M("Print1", U::File, "&Print", "Print1Click"),
    M("Exit1", U::File, "E&xit", "Exit1Click"),
    // Setup
    M("DetectorIntegrationKHz1", U::Setup, "&Detector integration time ",
      "DetectorIntegrationKHz1Click"),
    M("NumberofScansToAverage1", U::Setup, "&Number of scans to average",
      "NumberofScansToAverage1Click"),
    M("BoxCar1", U::Smoothing, "&Pixel box car", "BoxCar1Click"),
    M("SavitzkyGolay1", U::Smoothing, "&Savitzky Golay", "SavitzkyGolay1Click"),
    M("Msodulo321", U::Smoothing, "&Mod32 noise reducer", "Msodulo321Click", true),
    M("Displaypersistance1", U::Smoothing, "&Display persistance", "Displaypersistance1Click"),
    M("Averg1", U::Smoothing, "A&verge dark baseline", "Averg1Click", true, true),
    M("IrradianceICFfiles1", U::Smoothing, "Irradiance ICF files", "IrradianceICFfiles1Click",
      true),
    M("Correctfordark1", U::Setup, "&Temperature compensation", "Correctfordark1Click", true),
    M("N0standardfast1", U::Timing, "&1 - low =>fastest", "N0standardfast1Click", true, true),
    M("N21", U::Timing, "&2 - medium", "N21Click", true),
    M("N31", U::Timing, "&3 - high", "N31Click", true),
    M("Episodicdatacapture1", U::Setup, "&Episodic data capture", "Episodicdatacapture1Click"),
    M("Flashcontrolparameters1", U::Setup, "&Optical trigger capture",
      "Flashcontrolparameters1Click"),
    M("eXternaltriggercapture1", U::Setup, "Ex&ternal trigger capture ",
      "eXternaltriggercapture1Click"),
    M("Driftcorrectreference1", U::Channels, "&Drift correct reference",
      "Driftcorrectreference1Click"),
    M("setx11", U::Gain, "x&1", "setx11Click"),
    M("setx21", U::Gain, "x&2", "setx21Click"),
    M("setx31", U::Gain, "x&3", "setx31Click"),
    M("setx41", U::Gain, "x&4", "setx41Click"),
    M("x51", U::Gain, "x&5", "x51Click"),
    M("Up2", U::Baseline, "&Down1", "Up2Click"),
    M("Down2", U::Baseline, "Down&5", "Down2Click"),
    M("Down3", U::Baseline, "Up&5", "Down3Click"),
    M("Up3", U::Baseline, "&Up1", "Up3Click"),
    M("Reset1", U::Baseline, "&Save me", "Reset1Click", true, true),
    M("FiberOpticMultiplexor1", U::Channels, "&Fiber Optic Multiplexer",
      "FiberOpticMultiplexor1Click"),
    M("MultiGraphstartend1", U::Channels, "M&ultiGraph Start-End", "MultiGraphstartend1Click"),
    M("ServeroverIP1", U::Channels, "&Server IP address +port", "ServeroverIP1Click"),
    M("Autofindpeak1", U::PeakAction, "&Auto find peak", "Autofindpeak1Click", true, true),
    M("Continuous1", U::PeakAction, "&Continuous", "Continuous1Click", true),
    M("Displayrefreshrate1", U::Setup, "Display &refresh and slide bar",
      "Displayrefreshrate1Click"),
    M("UnitTracecolors1", U::Setup, "&Channel display trace colors", "UnitTracecolors1Click"),
    M("PrintGraph1", U::Setup, "&Graph print information prompts", "PrintGraph1Click"),
    M("DriverportIRQ1", U::Setup, "&Interface port and detector", "DriverportIRQ1Click"),
    M("Unitcalibrationcoef1", U::Setup, "&Unit calibration coefficients",
      "Unitcalibrationcoef1Click"),
    M("RamanlaserforCM1Xaxis1", U::Setup, "&Raman laser wavelength", "RamanlaserforCM1Xaxis1Click"),
    M("WarningMessageLevel1", U::Setup, "&Warning message enable", "WarningMessageLevel1Click",
      true, true),
    M("MqttBroker1", U::Setup, "MQTT &broker...", "MqttBroker1Click"),
    M("ContinuousAcquisition1", U::Setup, "Continuous ac&quisition", "ContinuousAcquisition1Click",
      true, false),
    // View
    M("Scopemode1", U::View, "&Scope mode", "Scopemode1Click"),
    M("Absorbance1", U::View, "&Absorbance", "Absorbance1Click"),
    M("Transmission1", U::View, "&Transmission", "Transmission1Click"),
    M("Refspectra1", U::View, "Re&f spectra", "Refspectra1Click"),
    M("WattsperMeter21", U::Radiometer, "  Watts  or    W/m^2/nm    or    W/sr/m^2/nm",
      "WattsperMeter21Click"),
    M("uWattspersquarecentimeter1", U::Radiometer, "&uWatts  or  uW/cm^2/nm  or  uW/sr/cm^2 /nm",
      "uWattspersquarecentimeter1Click"),
    M("I1", U::Radiometer, "&Lumen  or   Lumen/m^2 /nm  or  Cd/m^2/nm", "I1Click"),
    M("Lumenperfoot2Footcandles1", U::Radiometer, "Lu&men per square foot (footcandles)",
      "Lumenperfoot2Footcandles1Click"),
    M("uMolesperMeter2perSec1", U::Radiometer, "M&icroMoles per square meter per second",
      "uMolesperMeter2perSec1Click"),
    M("SetupandLoadCalibrationfile1", U::Radiometer,
      "Save or Load Cal &File for attached light receptor !", "SetupandLoadCalibrationfile1Click"),
    M("DX1Area", U::FluxArea, "&DX1", "DX1AreaClick", true),
    M("DX21", U::FluxArea, "DX2", "DX21Click", true),
    M("HX2Area", U::FluxArea, "&HX2", "HX2AreaClick", true),
    M("OtherArea", U::FluxArea, "&Other", "OtherAreaClick", true),
    M("ResetArea", U::FluxArea, "&Exit Flux mode", "ResetAreaClick", true),
    M("SetupRangeforWattPSD1", U::Radiometer, "Setup &Range for Watt and Rflux measurement",
      "SetupRangeforWattPSD1Click"),
    M("SetupICFcompensationforAperture1", U::Radiometer, "Setup &Compensation for DX2 Aperture",
      "SetupICFcompensationforAperture1Click"),
    M("Channel1", U::View, "&Channel", "Channel1Click"),
    M("MultGraph1", U::View, "&Multi-Graph", "MultGraph1Click", true),
    M("sNapshot1", U::View, "s&Nap shot", "sNapshot1Click", true),
    M("Wavelengthratio1", U::View, "&Wave ratio", "Wavelengthratio1Click"),
    M("asWavelength1", U::XAxis, "as Wavelength", "asWavelength1Click"),
    M("asRamanCM11", U::XAxis, "as Raman cm-1", "asRamanCM11Click"),
    M("Absolute1", U::YScale, "set &Max Y", "Absolute1Click"),
    M("setMinY1", U::YScale, "set Mi&n Y", "setMinY1Click"),
    M("Log1", U::YScale, " as &Log", "Log1Click"),
    M("Zoom1", U::View, "&Zoom", "Zoom1Click"),
    M("Overlay1", U::TraceAs, "&Overlay", "Overlay1Click", true),
    M("FatLine1", U::TraceAs, "&Fat Line", "FatLine1Click", true),
    M("LineoverBackground1", U::TraceAs, "with Background", "LineoverBackground1Click", true),
    M("N1stDerivative1", U::TraceAs, "&1st Derivative", "N1stDerivative1Click"),
    M("N2ndDerivitive1", U::TraceAs, "&2nd Derivative", "N2ndDerivitive1Click"),
    M("Derivativesetup1", U::TraceAs, "&Derivative  setup", "Derivativesetup1Click"),
    // Applications
    M("CIELABColorMonitor1", U::Applications, "&CIE Color Measurement", "CIELABColorMonitor1Click"),
    M("UVabcIrradianceMonitor1", U::Applications, "&Light Monitor (UV+Solar)  ",
      "UVabcIrradianceMonitor1Click"),
    M("IrradianceCalibration1", U::Applications, "&Radiometer Calibration",
      "IrradianceCalibration1Click"),
    M("ChemDorMethods1", U::Applications, "ChemDor &Methods", "ChemDorMethods1Click"),
    M("ChemometricPredictor1", U::Applications, "ChemoMetric &Analyzer",
      "ChemometricPredictor1Click"),
    M("NeuralNet1", U::Applications, "&Digital Microscope ", "NeuralNet1Click"),
    M("SpectralID1", U::Applications, "&Spectral ID Library Search ", "SpectralID1Click"),
    // Help
    M("General1", U::Help, "&General", "General1Click"),
    M("File2", U::Help, "&File", "File2Click"),
    M("Setup2", U::Help, "&Setup", "Setup2Click"),
    M("View2", U::Help, "&View", "View2Click"),
    M("Apps2", U::Help, "&Apps", "Apps2Click"),
    M("About1", U::Help, "A&bout", "About1Click"),
    // Menu-bar items
    B("Sco1", "Sc&ope", "Raw spectrum mode", "Sco1Click"),
    B("Abs1", "A&U", "Absorbance mode", "Abs1Click"),
    B("Trm1", "%&T:R", "Transmission / Reflectance  mode", "Trm1Click"),
    B("Irr1", "&Watts", "Radiometer watt intensity", "Irr1Click"),
    B("Lumen1", "&Lux", "Radiometer lumen intensity", "Lumen1Click"),
    B("Solar1", "Solar/U&V", "Measures Class ABC ", "Solar1Click"),
    B("Color1", "&Color", "CIELAB values", "CIELABColorMonitor1Click"),
    B("Chem1", "Che&m", "Concentrations", "ChemDorMethods1Click"),
    B("ID1", "&ID", "", "ID1Click"),
    B("QDisk1", "&QDisk", "", "QDisk1Click"),
    // Toolbar, left to right
    T("ToolButtonOpen", "File open", "Open1Click", "", I::Open),
    T("ToolButtonSave", "Save spectrum", "Sample1Click", "", I::Save),
    T("ToolButtonPrint", "Print graph", "Print1Click", "", I::Print),
    T("ToolButtonSnapshot", "Snapshot / Copy to ClipBoard", "sNapshot1Click", "CopytoClipBoard",
      I::Snapshot),
    T("ToolButtonDark", "Save dark spectrum / Zero dark", "Dark1Click", "Dark1MouseUP", I::Dark),
    T("ToolButtonReference", "Save reference spectrum", "Reference1Click", "", I::Reference),
    T("ToolButton1", "Move data cursor left / seek peak", "ToolButton1Click", "DoTB1DN",
      I::CursorLeft),
    T("ToolButton2", "Move data cursor right / seek peak", "ToolButton2Click", "DoTB2DN",
      I::CursorRight),
    T("ToolButton17", "X zoom info /  Y zoom enable", "ToolButton17Click", "DoYZoom", I::Zoom),
    T("ToolButton19", "Autoscale Y axis / Autoscale  OFF", "ToolButton19Click", "DoYscaleOFF",
      I::Autoscale),
    T("ToolButton21", "Compute Area & Centroid / setup manual cursors", "ToolButton21Click",
      "ToolButton21MouseUp", I::Area),
    CommandEntry{"AutoDSF",
                 P::ToolButton,
                 U::None,
                 "Adjust baseline",
                 "AdjustBaseline",
                 "AutoDSFClick",
                 {},
                 false,
                 false,
                 I::Baseline},
    T("ToolButtonIntegration", "Integration Time", "DetectorIntegrationKHz1Click", "",
      I::Integration),
    T("ToolButtonSolar", "Solar/UV Light Monitor", "Solar1Click", "", I::Solar),
    T("ToolButtonColor", "Color", "CIELABColorMonitor1Click", "", I::Colour),
    T("ToolButtonChem", "Chemistry method", "ChemDorMethods1Click", "", I::Chemistry),
};

}  // namespace

// Gives the table as a view of the static array, with its length taken from the array type.
// Nothing is copied, so references to rows stay valid until the program ends. The rows are const,
// so a check mark that changes later has to be kept outside the table.
std::span<const CommandEntry> Commands() {
  return kCommands;
}

// Gives the menu rows in an order where one forward pass can create them: when Gain is reached,
// its parent Channels and the parent of that, Setup, have already gone by. A new submenu has to go
// below its parent to keep this true.
std::span<const MenuEntry> Menus() {
  return kMenus;
}

// Finds a menu by a linear search over the 17 rows. A caller can climb from a submenu to the menu
// bar with it: FluxArea has the parent Radiometer, Radiometer has View, and View has None, where
// the climb has to stop.
const MenuEntry& MenuOf(MenuId id) {
  // The loop variable has to be a reference, since a copy would be gone on return and leave the
  // caller with a dangling reference.
  for (const auto& m : kMenus) {
    if (m.id == id) return m;
  }
  // A reference cannot be null, so the first row is the fallback. Asking for None gives the File
  // menu, and a new MenuId needs its own row in kMenus or it would be taken for File as well.
  return kMenus[0];  // unreachable: every id but None has an entry
}

}  // namespace veridan::gui
