// The main program's one body of runtime state: channels, spectrum stores, mode and units,
// acquisition and processing flags, display geometry. Touched from the UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/state/spectrum.h"

namespace veridan::state {

enum MeasurementModeCode : int {
  ModeScope = 1,
  ModeAbsorbance = 2,
  ModeTransmission = 3,
  ModeReference = 4,
  ModeRadiometric = 5,
};

// Which application windows the scan cycle feeds after every processed scan.
struct ActiveApplicationFlags {
  bool Colour = false;
  bool Chem = false;
  bool SpectralId = false;
  bool LightMonitor = false;
  bool Chemometric = false;
  bool Any() const { return Colour || Chem || SpectralId || LightMonitor || Chemometric; }
};

// Wavelength polynomial of one channel, in program pixel scale (pixel 0..2050).
struct WavelengthCoefficients {
  double C1 = 0.359;
  double C2 = 0.000155;
  double C3 = 200.0;
  double C4 = 0.0;
  bool operator==(const WavelengthCoefficients&) const = default;
};

struct WavelengthCalibration {
  PerChannel<WavelengthCoefficients> Coefficients{};  // 0 = common axis
  PerChannel<bool> CoefficientsChanged{};
  WavelengthCoefficients Channel1Backup{};
  PerChannel<std::string> UnitName{};
  PerChannel<long long> UnitSerial{};
  bool ClampWavelengthLookups = false;
  bool WavelengthOutOfRange = false;
  // Saving to the unit's EEPROM, once enabled in the coefficient dialog, stays enabled.
  bool EepromSaveEnabled = false;
};

// Fibre-optic multiplexer settings.
struct MultiplexerSettings {
  bool Enabled = false;
  int Chans = 0;
  int Base = 0;
  int Port = 888;
  std::array<bool, 5> DarkNorm{true, true, true, true, true};  // positions 1..4
  // Runtime: switched in this run, position selected last, positions held while a dark is
  // taken through the multiplexer, and the position restored when that dark ends.
  bool Active = false;
  int Position = 1;
  bool Hold = false;
  int ReturnPosition = 1;
};

// Digital-potentiometer tables of the electronic gain: five steps, gain and baseline.
struct GainTables {
  PerChannel<int> GainTableKind{};                     // 0 = no gain table
  PerChannel<std::array<std::uint8_t, 6>> Gain{};      // steps 1..5
  PerChannel<std::array<std::uint8_t, 6>> Baseline{};  // steps 1..5
  PerChannel<int> GainLevel{};                         // level last applied per channel
  int CurrentGainLevel = 1;
  std::uint8_t BaselineWorking = 0;
  bool DigPotFileRead = false;  // DigPOT.dat is read at most once per run
};

// What the unit's EEPROM told about each channel besides its coefficients.
struct UnitRecords {
  PerChannel<int> UnitRevision{};
  bool HotMapMarker = false;
};

// Radiometric settings kept with the state (units and calibration kinds).
struct RadiometricSettings {
  bool WattFluxCal = false;
  bool WattSRCal = false;
  double FluxArea = 1.0;
  std::string CalName;
  std::string CalNameWork;  // working text of SplitCalName
  std::string CalNamePart1, CalNamePart2;
  PerChannel<double> AperturePercent{0, 100, 100, 100, 100, 100, 100, 100, 100};
  int CalDefaultMs = 200;  // setting csf
  // WattRangeStart/WattRangeEnd: range of the integrated readout in nm (settings Mypsds,
  // Mypsde; the stored 1 and 2 mean automatic and load as 400 and 700).
  int UserBandStartNm = 400, UserBandEndNm = 700;
  bool IcfSmoothing = false;
  // Readouts of the radiometric mode: the integrated value above the graph, and the yield
  // photon flux and phytochrome photo-equilibrium of the status line (0 unless computed).
  float RadReadout = 0, YpfValue = 0, PpeValue = 0;
  // Checked entry of the flux-area submenu: 0 none yet, 1 DX1, 2 DX2, 3 HX2, 4 "&Other",
  // 5 "&Exit Flux mode".
  int FluxAreaItem = 0;
  // Watt factors per pixel held while lux is shown (read by the light colour window).
  Spectrum LuxModeWattFactor{};
};

// The serial MicroNIR link (its setting MiniNIR is the link's "enabled").
struct MicroNirLinkState {
  bool Found = false;  // a port was found and opened
  bool ConnectPending = true;
  bool FirstInit = true;
  bool Bang = false;
  bool McuSeen = false;
  int MinWl = 0, MaxWl = 0, Pixels = 0;
  bool Requested = false;
  bool DataReady = false;
  // The " Configuring ..." window shows until the set-up sequence has prepared the display.
  bool WindowVisible = true;
  float Scale = 10.0f;
  int AverageCount = 0;
};

struct UserConfig {
  int GPrompts = 0;
  std::array<std::string, 5> GPrompt{};   // 1..4
  std::array<std::string, 5> GPromptl{};  // 1..4
  PerChannel<std::string> MGTitle{};      // 1..8
};

struct InstrumentState {
  InstrumentState();

  // --- Channels -------------------------------------------------------------------------
  int ChannelCount = 1;
  int CurrentChannel = 1;
  PerChannel<int> ChannelAddress{0, 1, 0, 0, 0, 0, 0, 0, 0};  // index 0..8
  PerChannel<int> ChannelDetectorType{0, 1, 1, 1, 1, 1, 1, 1, 1};
  PerChannel<int> ChannelIntegrationMs{0, 30, 30, 30, 30, 30, 30, 30, 30};
  PerChannel<int> ChannelCalIntegrationMs{0, 3000, 3000, 3000, 30, 30, 30, 30, 30};
  PerChannel<std::uint32_t> ChannelColor{0, 16711680, 255, 16711935, 4, 5, 6, 7, 8};
  PerChannel<int> ChannelZoomStart{}, ChannelZoomEnd{};
  PerChannel<bool> ChannelHasData{};
  PerChannel<int> ChannelTimeouts{};
  PerChannel<int> MultigraphStartNm{}, MultigraphEndNm{};
  PerChannel<bool> IcfLoaded{};

  // --- Spectrum stores --------------------------------------------------------------------
  // Dynamic stores exist between AllocateStores (start-up) and FreeStores (shutdown).
  const Spectrum* LibrarySpectrum = nullptr;  // owned by the device library
  std::unique_ptr<Spectrum> WorkSpectrum;
  PerChannel<std::unique_ptr<Spectrum>> ChannelSpectra;  // 1..8
  std::unique_ptr<Spectrum> AuxSpectrum;
  PerChannel<std::unique_ptr<Spectrum>> LibrarySlots;  // 1..8, only with spectral-ID search
  Spectrum RawSpectrum{};
  PerChannel<Spectrum> DarkSpectra{};       // 1..8
  PerChannel<Spectrum> ReferenceSpectra{};  // 1..8
  // A memory file that exists but could not be read at start-up is the user's data: it is left
  // as it is at shutdown unless the row was captured again in this run.
  PerChannel<bool> DarkMemoryKept{};
  PerChannel<bool> ReferenceMemoryKept{};
  struct ScreenPoint {
    int x = 0, y = 0;
  };
  PerChannel<std::array<ScreenPoint, kSpectrumLength>> TracePoints{};

  void AllocateStores(bool withLibrarySlots);
  void FreeStores();
  bool StoresAllocated() const { return WorkSpectrum != nullptr; }

  // --- Measurement mode and units ---------------------------------------------------------
  int MeasurementMode = ModeScope;
  bool MmoleMode = false;
  bool LuxMode = false;
  double LuxScale = 1.0;
  int UwattScale = 1;
  bool CalTimeQuestionPending = false;
  int CalMinMs = 3000;
  // Hint of the reference toolbar button; changes with the mode.
  std::string ReferenceButtonHint = "Save reference spectrum";

  // --- Device family (settings) -----------------------------------------------------------
  int SpectroType = 3;
  int SpectroVer = 4;
  int SpectroBus = 2;
  bool Installed = true;
  bool MiniNIR = false;
  int InGaAsNumPix = 0;
  bool InGaAsDoublePix = false;
  int InGaAsChannel = 0;
  std::string WindowTitle;  // LC256 Title, used when longer than one character

  // --- Acquisition state ------------------------------------------------------------------
  bool ScanBusy = false;
  bool ShuttingDown = false;
  bool DeviceReady = false;
  bool DeviceOpen = false;
  bool DisplayFrozen = false;
  bool SnapshotOn = false;
  int ViewChannel = 1;
  int OverlayCount = 0;
  int ScanCount = 0;
  bool StartupPhase = true;
  int IdleTicks = 0;
  bool Multigraph = false;
  int NextChannel = 1;
  int IntegrationMs = 100;
  int ScansToAverage = 1;
  int BoxcarLevel = 1;
  int TempCompensation = 0;
  int XTimingLevel = 2;
  int TimerIntervalMs = 250;
  int MaxIntegrationMs = 1000;
  bool WarningMessagesOn = true;       // setting SpectroMsg
  bool ContinuousAcquisition = false;  // setting ContinuousAcq

  // --- Processing options -----------------------------------------------------------------
  int SavGolLevel = 0;
  int PersistLevel = 0;
  bool AverageDarkBaseline = true;
  bool Mod32Enabled = false;
  int DerivativeOrder = 0;
  int DerivativeGap = 15;
  int DerivativeType = 2;
  bool LogY = false;
  float DriftReference = 0;
  bool DriftCapturePending = false;
  float DriftBaseValue = 0;
  bool AbsorbanceCorrectionOn = false;

  // --- Display state ----------------------------------------------------------------------
  int ZoomStart = 0;
  int ZoomEnd = kLastPixel;
  int ZoomWidth = kLastPixel;
  bool Zoomed = false;
  int CursorPixel = 1050;
  double YFullScale = 65535, YTop = 65535, YBottom = 0;
  bool YRangeSet = false;
  std::array<double, 7> YMaxByMode{}, YMinByMode{};  // modes 1..6
  bool AutoScaleOn = false, AutoScaleRequest = false, YScaleLocked = false;
  int PlotLeft = 0, PlotBottom = 0, PlotTopMargin = 0;
  double PlotScaleX = 1, PlotScaleY = 1;
  bool OverlayOn = false, FatLine = false, BackgroundOn = false, GridOn = false;
  bool Printing = false;
  bool EpisodeDisplay = false;
  double RamanLaserNm = 0;
  double RamanAxisLaserNm = 0;
  bool SavedStatusValid = false;
  std::string SavedStatusText;
  std::string SpectralIdLibraryFolder = "\\Raman";  // setting SIDlib

  // --- Capture requests -------------------------------------------------------------------
  bool DarkCapturePending = false;
  bool ReferenceCapturePending = false;
  int CaptureCounter = 0;

  // --- Application windows ----------------------------------------------------------------
  ActiveApplicationFlags ActiveApplications;
  bool SpectralIdMode = false;
  bool OpticalTriggerMode = false;

  // --- Owned by other subsystems, kept here for the settings file --------------------------
  WavelengthCalibration Wavelength;
  MultiplexerSettings Mux;
  GainTables Gain;
  UnitRecords Unit;
  RadiometricSettings Radiometric;
  UserConfig User;
  MicroNirLinkState MicroNir;
};

// Largest count the digitizer delivers.
int DetectorFullScale(const InstrumentState& st);

// Last leading pixel of `channel` that is not valid light data (processing overwrites 0..it).
int SkipPixels(const InstrumentState& st, int channel);

}  // namespace veridan::state
