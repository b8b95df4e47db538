// The main window's command table.
#include "gui/command_table.h"

namespace veridan::gui {

namespace {

using P = Place;
using I = Icon;

// Builds a menu row. The two flags are separate: a lone true gives an entry that can be checked
// but starts unchecked, as for Msodulo321, while true, true also sets the mark at the start, as
// for Averg1. Leaving both out gives a plain command. The menu argument is the full path of the
// menus above the entry, and the caption is the entry's own text, so a slash in a caption, as in
// "W/m^2/nm", is not part of the path.
constexpr CommandEntry M(std::string_view name, std::string_view menu, std::string_view caption,
                         std::string_view handler, bool checkable = false, bool checked = false) {
  // The values are matched to the fields of CommandEntry by position. Several neighbours are
  // string views, so swapping two of them, or reordering the struct, would still compile and put
  // text in the wrong field. The two empty braces are the hint and the right-button handler, which
  // menu rows do not carry.
  return CommandEntry{name, P::Menu, menu, caption, {}, handler, {}, checkable, checked, I::None};
}

// Builds a menu-bar row. It has no menu path, because it sits on the bar itself, and unlike a menu
// row it takes a hint. Such rows cannot be given a check mark or an icon through this helper.
constexpr CommandEntry B(std::string_view name, std::string_view caption, std::string_view hint,
                         std::string_view handler) {
  // The first empty brace is the menu path and the second the right-button handler; both must stay
  // in place so that the later values keep their fields.
  return CommandEntry{name, P::BarItem, {}, caption, hint, handler, {}, false, false, I::None};
}

// Builds a toolbar row. The other argument names a second handler for the right mouse button, so
// one button can carry two commands: ToolButton19 has ToolButton19Click on the left and
// DoYscaleOFF on the right, and its hint names both actions around a slash.
constexpr CommandEntry T(std::string_view name, std::string_view hint, std::string_view handler,
                         std::string_view other, Icon icon) {
  // The hint is passed twice, once as caption and once as hint. A button whose two texts differ
  // cannot use this helper, which is why the AutoDSF row below spells out its CommandEntry in
  // full.
  return CommandEntry{name, P::ToolButton, {}, hint, hint, handler, other, false, false, icon};
}

// Menu paths used by several rows. A slash separates the levels and the "&" marks belong to the
// text, so this one means the smoothing menu inside Setup. Sharing a constant keeps the six rows
// that use it on exactly the same path.
constexpr const char* kSmooth = "&Setup/&Spectral smoothing controls";
// The three rows under this path are checkable, and only the first starts checked. The table has
// no field for a group, so nothing in it says that checking one should clear the others.
constexpr const char* kTiming = "&Setup/&XTiming resolution control";
// The three trailing spaces are part of the path. The ten gain and baseline rows repeat this text
// by hand and add a further level, because a pointer constant cannot be joined to a literal the
// way two literals can. A change here has to be made in those rows too, or the same menu is named
// in two ways.
constexpr const char* kChans = "&Setup/Spe&ctometer channels   ";
// Eight rows use this path directly. The five flux-area rows write it out again with one more
// level, so they need the same edit when this text changes.
constexpr const char* kRadio = "&View/&Radiometer";

// Each row ties a designer name to the text of its handler. Names differ from row to row, but
// handlers are shared on purpose: CIELABColorMonitor1Click serves a menu entry, the Color1 bar
// item and a toolbar button. Renaming a handler therefore means changing every row that uses it,
// and the place that binds it by text, such as SpectralIdBinding::Register for SpectralID1Click
// and ID1Click. The compiler does not notice a mismatch between these strings. Go by the caption
// for what the user sees, since a name can differ from it: NeuralNet1 is shown as "&Digital
// Microscope ".
constexpr CommandEntry kCommands[] = {
    // File
    M("Sample1", "&File/&Save", "&Sample", "Sample1Click"),
    M("Reference1", "&File/&Save", "&Reference", "Reference1Click"),
    M("Dark1", "&File/&Save", "&Dark", "Dark1Click"),
    M("Export1", "&File/&Save", "&Export ", "Export1Click"),
    M("Open1", "&File", "&Open", "Open1Click"),
    M("PrintSetup1", "&File", "Print Set&up", "PrintSetup1Click"),
    M("Print1", "&File", "&Print", "Print1Click"),
    M("Exit1", "&File", "E&xit", "Exit1Click"),
    // Setup
    M("DetectorIntegrationKHz1", "&Setup", "&Detector integration time ",
      "DetectorIntegrationKHz1Click"),
    M("NumberofScansToAverage1", "&Setup", "&Number of scans to average",
      "NumberofScansToAverage1Click"),
    M("BoxCar1", kSmooth, "&Pixel box car", "BoxCar1Click"),
    M("SavitzkyGolay1", kSmooth, "&Savitzky Golay", "SavitzkyGolay1Click"),
    M("Msodulo321", kSmooth, "&Mod32 noise reducer", "Msodulo321Click", true),
    M("Displaypersistance1", kSmooth, "&Display persistance", "Displaypersistance1Click"),
    M("Averg1", kSmooth, "A&verge dark baseline", "Averg1Click", true, true),
    M("IrradianceICFfiles1", kSmooth, "Irradiance ICF files", "IrradianceICFfiles1Click", true),
    M("Correctfordark1", "&Setup", "&Temperature compensation", "Correctfordark1Click", true),
    M("N0standardfast1", kTiming, "&1 - low =>fastest", "N0standardfast1Click", true, true),
    M("N21", kTiming, "&2 - medium", "N21Click", true),
    M("N31", kTiming, "&3 - high", "N31Click", true),
    M("Episodicdatacapture1", "&Setup", "&Episodic data capture", "Episodicdatacapture1Click"),
    M("Flashcontrolparameters1", "&Setup", "&Optical trigger capture",
      "Flashcontrolparameters1Click"),
    M("eXternaltriggercapture1", "&Setup", "Ex&ternal trigger capture ",
      "eXternaltriggercapture1Click"),
    M("Driftcorrectreference1", kChans, "&Drift correct reference", "Driftcorrectreference1Click"),
    M("setx11", "&Setup/Spe&ctometer channels   /Electronic &Gain", "x&1", "setx11Click"),
    M("setx21", "&Setup/Spe&ctometer channels   /Electronic &Gain", "x&2", "setx21Click"),
    M("setx31", "&Setup/Spe&ctometer channels   /Electronic &Gain", "x&3", "setx31Click"),
    M("setx41", "&Setup/Spe&ctometer channels   /Electronic &Gain", "x&4", "setx41Click"),
    M("x51", "&Setup/Spe&ctometer channels   /Electronic &Gain", "x&5", "x51Click"),
    M("Up2", "&Setup/Spe&ctometer channels   /Electronic &Baseline", "&Down1", "Up2Click"),
    M("Down2", "&Setup/Spe&ctometer channels   /Electronic &Baseline", "Down&5", "Down2Click"),
    M("Down3", "&Setup/Spe&ctometer channels   /Electronic &Baseline", "Up&5", "Down3Click"),
    M("Up3", "&Setup/Spe&ctometer channels   /Electronic &Baseline", "&Up1", "Up3Click"),
    M("Reset1", "&Setup/Spe&ctometer channels   /Electronic &Baseline", "&Save me", "Reset1Click",
      true, true),
    M("FiberOpticMultiplexor1", kChans, "&Fiber Optic Multiplexer", "FiberOpticMultiplexor1Click"),
    M("MultiGraphstartend1", kChans, "M&ultiGraph Start-End", "MultiGraphstartend1Click"),
    M("ServeroverIP1", kChans, "&Server IP address +port", "ServeroverIP1Click"),
    M("Autofindpeak1", "&Setup/&Action for peak area icon ", "&Auto find peak",
      "Autofindpeak1Click", true, true),
    M("Continuous1", "&Setup/&Action for peak area icon ", "&Continuous", "Continuous1Click", true),
    M("Displayrefreshrate1", "&Setup", "Display &refresh and slide bar", "Displayrefreshrate1Click"),
    M("UnitTracecolors1", "&Setup", "&Channel display trace colors", "UnitTracecolors1Click"),
    M("PrintGraph1", "&Setup", "&Graph print information prompts", "PrintGraph1Click"),
    M("DriverportIRQ1", "&Setup", "&Interface port and detector", "DriverportIRQ1Click"),
    M("Unitcalibrationcoef1", "&Setup", "&Unit calibration coefficients",
      "Unitcalibrationcoef1Click"),
    M("RamanlaserforCM1Xaxis1", "&Setup", "&Raman laser wavelength", "RamanlaserforCM1Xaxis1Click"),
    M("WarningMessageLevel1", "&Setup", "&Warning message enable", "WarningMessageLevel1Click",
      true, true),
    M("ContinuousAcquisition1", "&Setup", "Continuous ac&quisition",
      "ContinuousAcquisition1Click", true, false),
    // View
    M("Scopemode1", "&View", "&Scope mode", "Scopemode1Click"),
    M("Absorbance1", "&View", "&Absorbance", "Absorbance1Click"),
    M("Transmission1", "&View", "&Transmission", "Transmission1Click"),
    M("Refspectra1", "&View", "Re&f spectra", "Refspectra1Click"),
    M("WattsperMeter21", kRadio, "  Watts  or    W/m^2/nm    or    W/sr/m^2/nm",
      "WattsperMeter21Click"),
    M("uWattspersquarecentimeter1", kRadio, "&uWatts  or  uW/cm^2/nm  or  uW/sr/cm^2 /nm",
      "uWattspersquarecentimeter1Click"),
    M("I1", kRadio, "&Lumen  or   Lumen/m^2 /nm  or  Cd/m^2/nm", "I1Click"),
    M("Lumenperfoot2Footcandles1", kRadio, "Lu&men per square foot (footcandles)",
      "Lumenperfoot2Footcandles1Click"),
    M("uMolesperMeter2perSec1", kRadio, "M&icroMoles per square meter per second",
      "uMolesperMeter2perSec1Click"),
    M("SetupandLoadCalibrationfile1", kRadio, "Save or Load Cal &File for attached light receptor !",
      "SetupandLoadCalibrationfile1Click"),
    M("DX1Area", "&View/&Radiometer/&Setup for Radiant and Luminous Flux area", "&DX1",
      "DX1AreaClick", true),
    M("DX21", "&View/&Radiometer/&Setup for Radiant and Luminous Flux area", "DX2", "DX21Click", true),
    M("HX2Area", "&View/&Radiometer/&Setup for Radiant and Luminous Flux area", "&HX2",
      "HX2AreaClick", true),
    M("OtherArea", "&View/&Radiometer/&Setup for Radiant and Luminous Flux area", "&Other",
      "OtherAreaClick", true),
    M("ResetArea", "&View/&Radiometer/&Setup for Radiant and Luminous Flux area", "&Exit Flux mode",
      "ResetAreaClick", true),
    M("SetupRangeforWattPSD1", kRadio, "Setup &Range for Watt and Rflux measurement",
      "SetupRangeforWattPSD1Click"),
    M("SetupICFcompensationforAperture1", kRadio, "Setup &Compensation for DX2 Aperture",
      "SetupICFcompensationforAperture1Click"),
    M("Channel1", "&View", "&Channel", "Channel1Click"),
    M("MultGraph1", "&View", "&Multi-Graph", "MultGraph1Click", true),
    M("sNapshot1", "&View", "s&Nap shot", "sNapshot1Click", true),
    M("Wavelengthratio1", "&View", "&Wave ratio", "Wavelengthratio1Click"),
    M("asWavelength1", "&View/&X axis", "as Wavelength", "asWavelength1Click"),
    M("asRamanCM11", "&View/&X axis", "as Raman cm-1", "asRamanCM11Click"),
    M("Absolute1", "&View/&Y scale", "set &Max Y", "Absolute1Click"),
    M("setMinY1", "&View/&Y scale", "set Mi&n Y", "setMinY1Click"),
    M("Log1", "&View/&Y scale", " as &Log", "Log1Click"),
    M("Zoom1", "&View", "&Zoom", "Zoom1Click"),
    M("Overlay1", "&View/&Graph trace as", "&Overlay", "Overlay1Click", true),
    M("FatLine1", "&View/&Graph trace as", "&Fat Line", "FatLine1Click", true),
    M("LineoverBackground1", "&View/&Graph trace as", "with Background", "LineoverBackground1Click",
      true),
    M("N1stDerivative1", "&View/&Graph trace as", "&1st Derivative", "N1stDerivative1Click"),
    M("N2ndDerivitive1", "&View/&Graph trace as", "&2nd Derivative", "N2ndDerivitive1Click"),
    M("Derivativesetup1", "&View/&Graph trace as", "&Derivative  setup", "Derivativesetup1Click"),
    // Applications
    M("CIELABColorMonitor1", "&Applications", "&CIE Color Measurement", "CIELABColorMonitor1Click"),
    M("UVabcIrradianceMonitor1", "&Applications", "&Light Monitor (UV+Solar)  ",
      "UVabcIrradianceMonitor1Click"),
    M("IrradianceCalibration1", "&Applications", "&Radiometer Calibration",
      "IrradianceCalibration1Click"),
    M("ChemDorMethods1", "&Applications", "ChemDor &Methods", "ChemDorMethods1Click"),
    M("ChemometricPredictor1", "&Applications", "ChemoMetric &Analyzer",
      "ChemometricPredictor1Click"),
    M("NeuralNet1", "&Applications", "&Digital Microscope ", "NeuralNet1Click"),
    M("SpectralID1", "&Applications", "&Spectral ID Library Search ", "SpectralID1Click"),
    // Help
    M("General1", "&Help", "&General", "General1Click"),
    M("File2", "&Help", "&File", "File2Click"),
    M("Setup2", "&Help", "&Setup", "Setup2Click"),
    M("View2", "&Help", "&View", "View2Click"),
    M("Apps2", "&Help", "&Apps", "Apps2Click"),
    M("About1", "&Help", "A&bout", "About1Click"),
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
    CommandEntry{"AutoDSF", P::ToolButton, {}, "Adjust baseline", "AdjustBaseline", "AutoDSFClick", {},
                 false, false, I::Baseline},
    T("ToolButtonIntegration", "Integration Time", "DetectorIntegrationKHz1Click", "",
      I::Integration),
    T("ToolButtonSolar", "Solar/UV Light Monitor", "Solar1Click", "", I::Solar),
    T("ToolButtonColor", "Color", "CIELABColorMonitor1Click", "", I::Colour),
    T("ToolButtonChem", "Chemistry method", "ChemDorMethods1Click", "", I::Chemistry),
};

}  // namespace

// Hands out a view of the table, not a copy. The array and the literals behind its string views
// last as long as the program, so callers may keep the span or single entries. The table is built
// at compile time, which makes the call valid even while other static objects are being set up.
// The length comes from the array, so adding a row needs no count to be changed.
std::span<const CommandEntry> Commands() { return kCommands; }

}  // namespace veridan::gui
