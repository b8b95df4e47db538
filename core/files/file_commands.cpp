// Save, open, SPC export, export dialog and quick save: the commands of the File menu.
#include "core/files/file_commands.h"

#include <algorithm>
#include <cctype>

#include "core/acquisition/processing.h"
#include "core/files/foreign_spectra.h"
#include "core/graph/canvas.h"
#include "core/instrument/wavelength.h"
#include "core/state/measurement_mode.h"

namespace veridan::files {

namespace {

using platform::DialogResult;
using platform::MessageKind;

// The cast to unsigned char matters: toupper is undefined for a negative char, which a byte of an
// accented letter can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Matches anywhere in the text and minds the case, so callers pass names through Upper first. A
// file name such as "run.spc.bak" therefore counts as holding ".SPC".
bool Contains(const std::string& s, const char* what) {
  return s.find(what) != std::string::npos;
}

// The per-channel arrays are used from 1 to kMaxChannels. Open1Click sets CurrentChannel to 0
// while it loads in multi-graph mode, so the raw value can lie outside that range; 0 becomes 1
// here.
int CurrentChannel(const state::InstrumentState& st) {
  return std::clamp(st.CurrentChannel, 1, kMaxChannels);
}

// The dialog filter in the prompt's form; the filter the command selects comes first, since
// the prompt opens on its first filter.
std::string BuildFilter(const std::vector<std::string>& filters, int selectedIndex) {
  // With filters A, B, C and selectedIndex 2 the result is "B;;A;;C". An index outside 1..size
  // moves nothing to the front, and the second loop then keeps the list in its given order.
  std::vector<std::string> ordered;
  if (selectedIndex >= 1 && selectedIndex <= static_cast<int>(filters.size()))
    ordered.push_back(filters[selectedIndex - 1]);
  for (int i = 0; i < static_cast<int>(filters.size()); ++i)
    if (i != selectedIndex - 1) ordered.push_back(filters[i]);
  std::string out;
  for (const auto& f : ordered) out += (out.empty() ? "" : ";;") + f;
  return out;
}

// The snapshot command run on a command's own behalf.
void QuietSnapshot(FileCommands& fc) {
  // Sample1Click calls this once to freeze the display and once more to release it, so the calls
  // have to stay paired. The flag is raised just for the length of the snapshot, so that a later
  // snapshot by the user is not treated as quiet.
  fc.acq.controls.QuietSnapshot = true;
  fc.acq.display().Snapshot();
  fc.acq.controls.QuietSnapshot = false;
}

// Returns the whole last path, file name included, so the save dialog can start from the previous
// name and not just its folder.
std::filesystem::path DialogStart(const FileCommands& fc) {
  return fc.s.SaveDialogFileName.empty() ? fc.s.DataFolder : fc.s.SaveDialogFileName;
}

}  // namespace

// Scope, reference and any other mode fall to ".SSM". Sample1Click relies on that default: it is
// the one extension it may turn into ".LIB" in spectral ID mode.
std::string SaveExtensionForMode(int mode) {
  switch (mode) {
    case state::ModeAbsorbance:
      return ".ABS";
    case state::ModeTransmission:
      return ".TRM";
    case state::ModeRadiometric:
      return ".IRR";
    default:
      return ".SSM";
  }
}

// The tag goes before the first point, not the last: "run.v2.ABS" for channel 3 becomes
// "run-c3.v2.ABS", and a bare "run" becomes "-c3run". ProposeQuickSave tests for the same names,
// so a change here reaches both the save and the search for a free number.
std::filesystem::path MultigraphFileName(const std::filesystem::path& path, int channel) {
  // Only the file name is changed: a point in a folder name must not move the tag there.
  const std::string name = path.filename().string();
  const std::string tag = "-c" + std::to_string(channel);
  const auto dot = name.find('.');
  const std::string renamed =
      dot == std::string::npos ? tag + name : name.substr(0, dot) + tag + name.substr(dot);
  return path.parent_path() / renamed;
}

// Runs in a fixed order: freeze the display, work out the file type, ask for the name, confirm the
// export grid, write, release. Every return after the freeze goes through finish, because a plain
// return would leave the display frozen and the quick save without its result.
void Sample1Click(FileCommands& fc) {
  auto& acq = fc.acq;
  auto& st = acq.st;
  auto& fs = acq.files;
  auto& ctx = acq.ctx;

  // If the user had already frozen the display, the command neither freezes nor releases it, so
  // that snapshot outlives the save.
  const bool froze = !st.DisplayFrozen;
  if (froze) QuietSnapshot(fc);
  // Step 9 of the command. Releasing the snapshot marks a save as done; a command that ended
  // early must still read as not done to the quick save.
  const auto finish = [&](bool normalEnd) {
    if (normalEnd) fs.SaveCommandDone = true;
    const bool done = fs.SaveCommandDone;
    if (froze) QuietSnapshot(fc);
    fs.SaveCommandDone = done;
  };

  const int ch = CurrentChannel(st);
  std::vector<std::string> filters;
  std::string defaultExt;
  int filterIndex = 1;
  if (fs.TimeSeriesMode) {
    filters = {"Tessaro Time Series (*.TS)"};
    defaultExt = "TS";
    fs.ExportEnabled = false;
    // Marking the grid as confirmed keeps the export dialog from opening for a single-channel time
    // series.
    fs.ExportConfirmed[ch] = true;
    fs.SpcSelected = false;
    // The reader restores the display's mode from the last pixel.
    (*st.WorkSpectrum)[kLastPixel] = static_cast<float>(fs.SnapshotMode);
  } else {
    std::string ext;
    bool answeredNo = false;
    // Yes forces ".LIB". No has to be remembered in answeredNo, since spectral ID mode would
    // otherwise turn the ".SSM" default back into ".LIB" a few lines below. Anything else ends the
    // command before a file name is asked for.
    if (fc.host.LibrarySearchOpen()) {
      const auto r = ctx.dialogs.Message(MessageKind::Confirmation, "", "Add to library (.LIB)",
                                         platform::kYes | platform::kNo | platform::kCancel);
      if (r == DialogResult::Yes) {
        ext = ".LIB";
      } else if (r == DialogResult::No) {
        answeredNo = true;
      } else {
        finish(false);
        return;
      }
    }
    if (ext.empty()) {
      ext = SaveExtensionForMode(st.MeasurementMode);
      if (ext == ".SSM" && st.SpectralIdMode && !answeredNo) ext = ".LIB";
    }
    static const std::pair<const char*, const char*> kTypes[] = {
        {".SSM", "Scope spectra (*.SSM)"},
        {".ABS", "Absorbance spectra (*.ABS)"},
        {".TRM", "Transmission spectra (*.TRM)"},
        {".IRR", "Irradiance spectra (*.IRR)"},
        {".LIB", "LIBS/Spectral ID (*.LIB)"}};
    std::string typeText;
    for (const auto& [e, text] : kTypes)
      if (ext == e) typeText = text;
    defaultExt = ext.substr(1);
    // After an SPC save the next dialog offers SPC first, with "SPC" as the extension for a name
    // typed without one. The second entry of filters is the SPC one, hence index 2.
    if (fs.SpcSelected) {
      defaultExt = "SPC";
      filterIndex = 2;
    }
    filters = {"Tessaro " + typeText, "Galactic Grams/32 SPC file format (*.SPC)"};
  }

  auto chosen = ctx.dialogs.SaveFile("Save sample spectra to disk file...", DialogStart(fc),
                                     BuildFilter(filters, filterIndex));
  if (!chosen || chosen->empty()) {
    finish(true);
    return;
  }
  // As the system's save dialog did: a name typed without extension gets the default one.
  if (chosen->filename().string().find('.') == std::string::npos) *chosen += "." + defaultExt;
  // Stored before anything is written, so the name stays the dialog's starting point even if the
  // write fails, and QDisk1Click can compare it with the name it proposed.
  fc.s.SaveDialogFileName = *chosen;

  // The name decides the format, not the filter picked in the dialog: "run.spc" is written as SPC
  // even under a text filter.
  if (Contains(Upper(chosen->filename().string()), ".SPC")) {
    // The first SPC save after text saves withdraws the channel's confirmation, so GalacticSave
    // shows the export dialog again. Further SPC saves in a row keep it.
    if (!fs.SpcSelected) fs.ExportConfirmed[ch] = false;
    fs.SpcSelected = true;
    // GalacticSave shows its own write errors, so a false result needs no message here.
    if (GalacticSave(fc, *chosen)) fc.host.Notify("Saved " + chosen->string());
    finish(true);
    return;
  }

  if (st.Multigraph) {
    // All channels are confirmed before the first file is written, so a refused dialog cannot
    // leave half a set on disk. CurrentChannel has to follow n because the dialog edits the grid
    // of the current channel.
    for (int n = 1; n <= std::clamp(st.ChannelCount, 1, kMaxChannels); ++n) {
      st.CurrentChannel = n;
      if (!fs.ExportConfirmed[n] && !fc.host.ShowExportDialog()) {
        finish(false);
        return;
      }
    }
  } else if (!fs.ExportConfirmed[ch] && !fc.host.ShowExportDialog()) {
    finish(true);
    return;
  }

  if (fs.SpcSelected) fs.ExportConfirmed[CurrentChannel(st)] = false;
  fs.SpcSelected = false;
  try {
    if (st.Multigraph) {
      for (int n = 1; n <= std::clamp(st.ChannelCount, 1, kMaxChannels); ++n) {
        st.CurrentChannel = n;
        const auto name = MultigraphFileName(*chosen, n);
        // The stored spectrum of channel n has to be in WorkSpectrum before WriteSpectrumFile
        // runs; otherwise the files would not hold their own channels' frozen data.
        if (st.DisplayFrozen) *st.WorkSpectrum = *st.ChannelSpectra[n];
        if (st.SpectralIdMode) {
          *st.WorkSpectrum = *st.ChannelSpectra[n];
          *st.AuxSpectrum = *st.WorkSpectrum;
        }
        // Channel 2, for example, takes over the spectrum of channel 6. The n <= 4 test also keeps
        // n + 4 inside the array of eight channels.
        if (st.OpticalTriggerMode && !st.SpectralIdMode && n <= 4)
          *st.ChannelSpectra[n] = *st.ChannelSpectra[n + 4];
        WriteSpectrumFile(ctx, fs, name, &acq.fileHost());
        fs.ExportConfirmed[n] = true;
      }
    } else {
      WriteSpectrumFile(ctx, fs, *chosen, &acq.fileHost());
    }
  } catch (const std::exception& e) {
    // A full disk or a folder without write access loses nothing: the old file stays whole
    // (atomic replace) and the program goes on.
    ctx.dialogs.ShowError(e.what());
    // Reports the save as not done, so QDisk1Click returns before it touches its counter and the
    // same number can be proposed again.
    finish(false);
    return;
  }
  fs.ExportConfirmed[CurrentChannel(st)] = true;
  // For "run.ABS" with four channels the message reads "Saved run-c1.ABS .. -c4", preceded by the
  // folder.
  fc.host.Notify(st.Multigraph ? "Saved " + MultigraphFileName(*chosen, 1).string() + " .. -c" +
                                     std::to_string(std::clamp(st.ChannelCount, 1, kMaxChannels))
                               : "Saved " + chosen->string());
  finish(true);
}

// Samples the channel at the wavelengths of its export grid and writes these pairs, so the file
// follows the grid and not the detector's pixels. False covers both a refused dialog, which gives
// no message, and a failed write, which does.
bool GalacticSave(FileCommands& fc, const std::filesystem::path& path) {
  auto& acq = fc.acq;
  auto& st = acq.st;
  auto& fs = acq.files;
  const int ch = CurrentChannel(st);
  if (!fs.ExportConfirmed[ch] && !fc.host.ShowExportDialog()) return false;
  fs.ExportConfirmed[ch] = true;

  // Unlike the text layout the end wavelength is included when x reaches it exactly.
  const std::vector<float> xs = ExportGridPoints(fs.Export[ch], GridEnd::Inclusive,
                                                 static_cast<std::size_t>(kSpectrumLength));
  std::vector<float> ys;
  ys.reserve(xs.size());
  // xs and ys must stay the same length and in the same order, as WriteSpcFile receives them as
  // two separate lists.
  for (float x : xs) ys.push_back(instrument::ValueAtWavelength(st, ch, x));
  // A mode without a case leaves YPlotType as the previous SPC save set it, since the options live
  // in the command state.
  switch (st.MeasurementMode) {
    case state::ModeScope:
    case state::ModeReference:
      fc.s.Spc.YPlotType = SpcYType::Counts;
      break;
    case state::ModeAbsorbance:
      fc.s.Spc.YPlotType = SpcYType::Absorb;
      break;
    case state::ModeTransmission:
      fc.s.Spc.YPlotType = SpcYType::Trans;
      break;
    case state::ModeRadiometric:
      // A calibrated light spectrum, not detector counts.
      fc.s.Spc.YPlotType = SpcYType::Emission;
      break;
    default:
      break;
  }
  try {
    WriteSpcFile(path, xs, ys, fc.s.Spc);
  } catch (const std::exception& e) {
    acq.ctx.dialogs.ShowError(e.what());
    return false;
  }
  // Reached after a successful write; a failure has already returned, so no sound is played for
  // it.
  acq.PlaySound("kvds.wav");
  if (!st.DisplayFrozen) st.ScanBusy = false;
  return true;
}

// Any code outside 6..9 is treated as 5, which switches both unit flags off and sets both scales
// to 1. Every flag and scale is assigned on each call, so nothing from the units used before can
// remain.
void RestoreRadiometricUnits(state::InstrumentState& st, int code) {
  if (code < 6 || code > 9) code = 5;
  st.MmoleMode = code == 6;
  // Codes 7 and 8 share the lux flag and differ in LuxScale alone.
  st.LuxMode = code == 7 || code == 8;
  st.LuxScale = code == 8 ? 0.0929 : 1.0;
  // For code 9 the factor depends on the calibration in use: 1000000 with WattFluxCal, otherwise
  // 100. That flag must therefore be up to date before this call.
  st.UwattScale = code == 9 ? (st.Radiometric.WattFluxCal ? 1000000 : 100) : 1;
  for (int ch = 1; ch <= kMaxChannels; ++ch) st.IcfLoaded[ch] = false;
}

// "/data/leaf.abs" gives the text "leaf", type "ABS" and display type 2; as the second spectrum of
// its file the text becomes "leaf-2". An index outside 1..kMaxChannels returns an empty legend
// with display type 1.
FileLegend ComputeFileLegend(const FileCommands& fc, int index) {
  FileLegend legend;
  if (index < 1 || index > kMaxChannels) return legend;
  const std::string& path = fc.s.LoadedFileNames[index];
  const auto slash = path.find_last_of("/\\");
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1, 30);
  // Without a point, dot is npos and the substr below returns the whole name as the base.
  const auto dot = name.find('.');
  const std::string base = name.substr(0, dot);
  legend.Type = dot == std::string::npos ? std::string() : Upper(name.substr(dot + 1, 3));
  if (legend.Type == "ABS") legend.DisplayType = 2;
  if (legend.Type == "TRM") legend.DisplayType = 3;
  if (legend.Type == "IRR") legend.DisplayType = 5;
  // Comes after the extension tests so that a type stated by another program's file wins over
  // them.
  if (fc.s.LoadedDisplayTypes[index] > 0) legend.DisplayType = fc.s.LoadedDisplayTypes[index];
  legend.Text = base;
  if (fc.s.LoadedSpectrumNumbers[index] > 0)
    legend.Text += "-" + std::to_string(fc.s.LoadedSpectrumNumbers[index]);
  const auto& st = fc.acq.st;
  if (legend.Type != "TS" && (st.EpisodeDisplay || fc.acq.files.TimeSeriesMode)) {
    // The episode number is the last character of the first loaded name, whichever trace is asked
    // for: "cap.ep3" gives "cap.ep3 episode". This replaces any "-2" style suffix added above. The
    // empty test guards the size() - 1.
    const std::string& first = fc.s.LoadedFileNames[1];
    legend.Text = base + ".ep" + (first.empty() ? std::string() : first.substr(first.size() - 1)) +
                  " episode";
  }
  return legend;
}

// Display type and units are set before the canvas is asked for, so a host without a canvas still
// gets them.
void DrawFileLegend(FileCommands& fc, int index) {
  if (index < 1 || index > kMaxChannels) return;
  auto& st = fc.acq.st;
  const FileLegend legend = ComputeFileLegend(fc, index);
  fc.acq.files.SnapshotMode = legend.DisplayType;
  fc.host.SetSnapshotMode(legend.DisplayType);
  if (legend.DisplayType == 5 && index == 1)
    RestoreRadiometricUnits(st, fc.acq.files.LoadedRadUnitCode);

  graph::Canvas* canvas = fc.host.LegendCanvas();
  if (!canvas) return;
  canvas->SetFont(graph::Font{});
  const graph::TextSize h = canvas->TextExtent("H");
  // Index starts at 1, so the first legend line sits one text height below the tool bar and each
  // further trace one line lower.
  const int y = fc.host.ToolbarHeight() + index * h.height;
  // The blanks are drawn on a filled background in the channel's colour and so form its colour
  // mark. The text starts two letter widths further right and is drawn second, over the rest of
  // the mark.
  canvas->SetBrush(st.ChannelColor[index], true);
  canvas->Text(canvas->Width() - 27 * h.width, y, "     ");
  canvas->SetBrush(graph::kWhite, true);
  canvas->Text(canvas->Width() - 25 * h.width, y, legend.Text);
}

namespace {

// The episodic viewer reaches the window through the file commands' host.
class EpisodicViewerHost : public episodic::ViewerHost {
 public:
  explicit EpisodicViewerHost(FileCommands& fc) : fc_(fc) {}
  bool ShowExportDialog() override { return fc_.host.ShowExportDialog(); }
  graph::Canvas* LabelCanvas() override { return fc_.host.LegendCanvas(); }
  void DrawLegend() override { DrawFileLegend(fc_, 1); }
  bool Progress(long long done, long long total) override {
    return fc_.host.Progress("Reading the episodic capture...", done, total);
  }

 private:
  FileCommands& fc_;
};

// viewWas is the view channel from before the open; it is put back unless the capture is shown as
// a time series.
void OpenEpisodic(FileCommands& fc, const std::filesystem::path& path, int viewWas) {
  auto& acq = fc.acq;
  auto& st = acq.st;
  // The host lives on the stack and refers to fc, so the viewer may use it during this call but
  // must not keep it.
  EpisodicViewerHost host(fc);
  fc.s.LoadedFileCount = 1;
  episodic::OpenEpisodicFile(acq, fc.s.Episodic, path, fc.s.LoadedFileNames[1], host,
                             [&fc] { QuietSnapshot(fc); });
  // Must come before the next line, which may put ViewChannel back and so lose the channel the
  // viewer selected.
  acq.files.LoadingFileIndex = st.ViewChannel;
  if (!acq.files.TimeSeriesMode) st.ViewChannel = viewWas;
  st.OverlayOn = true;
  if (acq.files.TimeSeriesMode) {
    st.OverlayCount = fc.s.Episodic.TraceCount;
    fc.host.SetLoadedFileCount(fc.s.Episodic.TraceCount);
  }
  // The waterfall is the picture now: a repaint would draw the frozen graph over it.
  if (st.EpisodeDisplay) return;
  fc.host.RequestRedraw(!st.BackgroundOn);
  acq.ctx.Repaint();
}

}  // namespace

// Asks for files, clears the old traces, then reads each spectrum into WorkSpectrum and copies it
// to its own trace. The first file's name decides between an episodic capture, a time series and
// ordinary overlays.
void Open1Click(FileCommands& fc) {
  auto& acq = fc.acq;
  auto& st = acq.st;
  auto& fs = acq.files;
  auto& ctx = acq.ctx;

  // These four are switched off before the dialog opens, so they stay off even when the user
  // cancels it.
  st.OpticalTriggerMode = false;
  fc.s.Differential = false;
  fc.s.Smooth = false;
  st.EpisodeDisplay = false;

  // A 1-based position in kFilters below. The numbers are written out here, so an entry inserted
  // in that list shifts the ones after it. Later tests override earlier ones: spectral ID mode
  // wins over the type of the last file.
  int filterIndex = 1;
  if (!st.DisplayFrozen) {
    switch (st.MeasurementMode) {
      case state::ModeScope:
        filterIndex = 1;
        break;
      case state::ModeAbsorbance:
        filterIndex = 2;
        break;
      case state::ModeTransmission:
        filterIndex = 3;
        break;
      case state::ModeRadiometric:
        filterIndex = 4;
        break;
      default:
        break;
    }
  }
  if (Contains(Upper(fc.s.LoadedFileNames[1]), ".EP")) filterIndex = 5;
  if (!fc.s.LoadedFileNames[1].empty() && IsForeignSpectrumExtension(fc.s.LoadedFileNames[1]))
    filterIndex = 10;
  if (st.SpectralIdMode && !fc.host.LibrarySearchOpen()) filterIndex = 9;
  static const std::vector<std::string> kFilters = {
      "Scope Spectra (*.SSM)",
      "Absorbance Spectra (*.ABS)",
      "Transmission Spectra (*.TRM)",
      "Irradiance Spectra (*.IRR)",
      "Episodic Spectra (*.EP*)",
      "Time Series (*.TS*)",
      "Reference Spectra (*.REF)",
      "Dark Spectra (*.DRK)",
      "LIBS/Spectral ID (*.LIB)",
      "Other programs' spectra (*.jdx *.dx *.jcm *.spc *.csv *.txt)"};
  // The folder of the last files opened, else of the last save, else the data folder.
  std::filesystem::path folder = fc.s.DataFolder;
  if (!fc.s.SaveDialogFileName.empty()) folder = fc.s.SaveDialogFileName.parent_path();
  if (!fc.s.LoadedFileNames[1].empty())
    folder = std::filesystem::path(fc.s.LoadedFileNames[1]).parent_path();
  const auto files = ctx.dialogs.OpenFiles("Select multiple files via CTRL key (exit=>camera icon)",
                                           folder, BuildFilter(kFilters, filterIndex));
  // Up to here the loaded names and traces are untouched, so a cancelled dialog leaves the
  // overlays as they were.
  if (files.empty()) return;

  const int viewWas = st.ViewChannel;
  fs.LoadingFileIndex = 0;
  st.OverlayOn = false;
  // The old names served to choose the filter and the folder above, so they cannot be cleared any
  // earlier.
  for (auto& n : fc.s.LoadedFileNames) n.clear();
  // Leaving a time series also drops its zoom, as a pixel range chosen there would otherwise be
  // applied to the new spectra.
  if (fs.TimeSeriesMode) {
    st.ZoomStart = 0;
    st.ZoomEnd = kLastPixel;
    st.ZoomWidth = kLastPixel;
    st.Zoomed = false;
    fs.TimeSeriesMode = false;
  }

  const std::string first = Upper(files.front().filename().string());
  if (Contains(first, ".EP")) {
    // Just the first file is passed on; others selected along with an episodic capture are not
    // opened.
    OpenEpisodic(fc, files.front(), viewWas);
    return;
  }

  if (Contains(first, ".TS")) fs.TimeSeriesMode = true;
  if (Contains(first, ".IRR")) state::SetMeasurementMode(ctx, state::ModeRadiometric);
  // Release nothing: the snapshot that follows must freeze the current graph.
  st.DisplayFrozen = false;
  st.SnapshotOn = false;
  QuietSnapshot(fc);
  const int channelWas = st.CurrentChannel;
  // Channel 0 stands for no real channel while the files load; the saved number is put back after
  // the loop.
  if (st.Multigraph) st.CurrentChannel = 0;
  st.WorkSpectrum->fill(0);
  for (int i = 1; i <= kMaxChannels; ++i) st.ChannelSpectra[i]->fill(0);
  st.AuxSpectrum->fill(0);

  // Any answer but Yes counts as no.
  const auto yesNo = [&](const std::string& text) {
    return ctx.dialogs.Message(MessageKind::Confirmation, "", text,
                               platform::kYes | platform::kNo) == DialogResult::Yes;
  };
  // Asked once before the loop, so the answer holds for all files of this open.
  if (st.DerivativeOrder >= 1) fc.s.Differential = yesNo("Convert to differential spectra ?");
  if (st.SavGolLevel >= 1)
    fc.s.Smooth = yesNo("Apply Sg " + std::to_string(st.SavGolLevel) + " smoothing ?");

  fc.s.LoadedSpectrumNumbers.fill(0);
  fc.s.LoadedDisplayTypes.fill(0);
  fs.RamanExcitationNm = 0;
  // One trace per spectrum: a file of several (another program's) fills further traces.
  int i = 0;
  // The trace index i runs on across files, while k counts the spectra inside one. A file of three
  // followed by a file of one fills traces 1 to 3 and then 4. Both loops stop at kMaxChannels, and
  // what is left over is not read.
  for (const auto& path : files) {
    if (i == kMaxChannels) break;
    for (int k = 0, count = 1; k < count && i < kMaxChannels; ++k) {
      ++i;
      if (i >= 2) st.OverlayOn = true;
      st.ViewChannel = i;
      fs.LoadingFileIndex = i;
      fs.ForeignSpectrumIndex = k;
      try {
        ReadSpectrumFile(ctx, fs, path, &acq.fileHost());
        // The number of spectra is known after the first read, which is why count starts at 1 and
        // grows here. The max keeps a count of 0 from falling below one trace.
        count = std::max(fs.ForeignSpectrumCount, 1);
      } catch (const std::exception& e) {
        // A file that vanished or cannot be read is reported; the other files still load.
        ctx.dialogs.ShowError(e.what());
      }
      fc.s.LoadedFileNames[i] = path.string();
      // The number appears in the legend just for files of several spectra; 0 leaves it out.
      fc.s.LoadedSpectrumNumbers[i] = count > 1 ? k + 1 : 0;
      fc.s.LoadedDisplayTypes[i] = fs.ForeignDisplayType;
      Spectrum& work = *st.WorkSpectrum;
      // Smoothing has to come before the derivative, which magnifies point-to-point noise. A
      // second-order derivative is the first-order step applied twice.
      if (fc.s.Smooth) acquisition::SavitzkyGolay(work, st.SavGolLevel);
      if (fc.s.Differential) {
        acquisition::ApplyDerivative(acq, work);
        if (st.DerivativeOrder >= 2) acquisition::ApplyDerivative(acq, work);
      }
      *st.ChannelSpectra[i] = work;
      // Needs the name, number and display type of trace i, so it follows their assignments above.
      DrawFileLegend(fc, i);
    }
  }
  fc.s.LoadedFileCount = i;
  fs.ForeignSpectrumIndex = 0;
  if (st.Multigraph) st.CurrentChannel = channelWas;

  if (Contains(Upper(fc.s.LoadedFileNames[1]), ".IRR")) acq.radiometry().UpdateReadouts(ctx);
  // Takes the last trace loaded, so it has to precede the line that puts ViewChannel back.
  fs.LoadingFileIndex = st.ViewChannel;
  if (fs.TimeSeriesMode) {
    fs.TimeSeriesTraceCount = fc.s.LoadedFileCount;
  } else {
    st.ViewChannel = viewWas;
  }
  st.OverlayOn = true;
  st.OverlayCount = fc.s.LoadedFileCount;
  fc.host.SetLoadedFileCount(fc.s.LoadedFileCount);
  // WorkSpectrum still holds the last spectrum read; outside a time series the first trace becomes
  // the working one again.
  if (fc.s.LoadedFileCount >= 1 && !fs.TimeSeriesMode) *st.WorkSpectrum = *st.ChannelSpectra[1];
  fc.host.RequestRedraw(!st.BackgroundOn);
  ctx.Repaint();
}

void Export1Click(FileCommands& fc) {
  fc.host.ShowExportDialog();
}

// With the counter at 0 the last path itself is tried first. If "run.ABS" exists the counter goes
// to 1 and "run1.ABS" is tried, and so on. The counter keeps the number found, which QDisk1Click
// needs to rebuild the name.
std::filesystem::path ProposeQuickSave(FileCommands& fc) {
  const std::filesystem::path last = fc.s.SaveDialogFileName;
  if (last.empty()) return last;
  // In multi-graph mode the plain name is not what gets written, so the name of each channel's
  // file is tested too. The error_code form makes a folder that cannot be read count as free
  // instead of throwing.
  const auto taken = [&](const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return true;
    if (!fc.acq.st.Multigraph) return false;
    for (int n = 1; n <= std::clamp(fc.acq.st.ChannelCount, 1, kMaxChannels); ++n)
      if (std::filesystem::exists(MultigraphFileName(p, n), ec)) return true;
    return false;
  };
  // Bounded: a folder cannot hold that many numbered files of one base.
  for (int guard = 0; guard < 1000000; ++guard) {
    const std::filesystem::path proposal =
        ProposeQuickSaveName(last.string(), fc.s.QuickSaveCounter);
    if (!taken(proposal)) return proposal;
    ++fc.s.QuickSaveCounter;
  }
  // Reached when every try was taken; this last proposal has not been tested.
  return ProposeQuickSaveName(last.string(), fc.s.QuickSaveCounter);
}

void QDisk1Click(FileCommands& fc) {
  auto& fs = fc.acq.files;
  // Must be split off before SaveDialogFileName is replaced by the proposal two lines down.
  const auto split = SplitQuickSaveName(fc.s.SaveDialogFileName.filename().string());
  const auto proposal = ProposeQuickSave(fc);
  fc.s.SaveDialogFileName = proposal;
  // Cleared first, since a flag left over from an earlier save would read as success if this one
  // ends early.
  fs.SaveCommandDone = false;
  Sample1Click(fc);
  if (!fs.SaveCommandDone) return;
  const std::string expected = split.Base + std::to_string(fc.s.QuickSaveCounter) + split.Extension;
  // Saving the proposed "run5.ABS" moves the counter on to 6. If the user typed another name,
  // numbering starts again and the counter becomes 1 for the new base.
  if (fc.s.SaveDialogFileName.filename().string() != expected) fc.s.QuickSaveCounter = 0;
  ++fc.s.QuickSaveCounter;
}

}  // namespace veridan::files
