// Handlers of the LIBS identification window and its set-up; see libs_app.h.
#include "core/applications/libs/libs_app.h"

#include <algorithm>
#include <cmath>

#include "common/ini_file.h"
#include "common/number_format.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/capture.h"
#include "core/applications/common/log_writer.h"
#include "core/applications/common/sample_id.h"
#include "core/instrument/wavelength.h"
#include "core/state/measurement_mode.h"

namespace veridan::applications::libs {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;

namespace {

std::string F32(double v) {
  return common::FormatFixed(v, 3, 2);
}

// Result texts separate lines with a lone CR, which becomes CR LF here: "a\rb" turns into
// "a\r\nb". Input must not hold CR LF already, since its LF would be copied after the added one.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// `def` serves twice: as the default handed to ReadString and again when the text found is not a
// number. It must itself parse, because its result is dereferenced unchecked.
double ReadSetting(const common::IniFile& ini, const char* key, const char* def) {
  const auto v = common::ParseFloat(ini.ReadString("SpecID", key, def));
  return v ? *v : *common::ParseFloat(def);
}

std::string LineText(const LibsApp& app, int row, int line) {
  const auto& e = (*app.Table)[row];
  return e.Name + " @" + F32(e.Lines[line - 1]);
}

// Rows count from 0 but lines from 1, hence the `line - 1` wherever Lines is indexed. False
// without a table, so a caller that passes this check may dereference app.Table.
bool ValidCell(const LibsApp& app, int row, int line) {
  return app.Table && row >= 0 && row < static_cast<int>(app.Table->size()) && line >= 1 &&
         line <= 3;
}

}  // namespace

// `fraction` is the caller's search threshold, borrowed until Close gives it back. Both failures
// return before it or SpectralIdMode is changed, so after false there is no threshold to restore.
bool Activate(acquisition::Acquisition& acq, LibsApp& app, double& fraction) {
  auto& ctx = acq.ctx;
  auto& st = acq.st;
  if (!st.StoresAllocated() || !st.LibrarySlots[1]) {
    ctx.dialogs.ShowError("Spectral ID memory problem");
    return false;
  }
  acq.files.ExportEnabled = false;
  // The database file is read only when no table is held. Close keeps the table, so edited lines
  // and a project's table are still there when the window is opened again.
  if (!app.Table) {
    const auto path = FindElementDatabase(ctx.installDir);
    DatabaseRead read;
    if (path) read = ReadElementDatabase(*path);
    if (!read.Table) {
      ctx.dialogs.ShowError("Spectral ID database problem");
      return false;
    }
    app.Table = std::move(read.Table);
  }
  st.SpectralIdMode = true;
  // The settings are read before the threshold is replaced, so the level in effect is the
  // one the set-up last wrote rather than the previous run's.
  try {
    const common::IniFile ini(ctx.InstallFile("kv.ini"));
    app.BasePeakLevel = ReadSetting(ini, "Basep", "0.10");
    app.SearchTolerance = ReadSetting(ini, "Search", "0.07");
  } catch (const std::exception&) {
    // An unreadable settings file keeps the levels already in use.
  }
  // The caller's threshold must be saved before the next line replaces it; the other way round,
  // Close would restore this window's own level. A second Activate without a Close between them
  // would save that level too.
  app.SavedThresholdFraction = fraction;
  fraction = app.BasePeakLevel;
  // The lower bound keeps the timer interval positive when the integration time is 0.
  acq.program().SetScanTimerInterval(std::max(st.IntegrationMs, 1));
  return true;
}

void DoSpecID(state::Context& ctx, LibsApp& app) {
  // Without a table the flag stays unset, so a later call can still report the count. The flag is
  // set before the dialog opens, so a call arriving while it is on screen returns at once.
  if (app.FirstTickShown || !app.Table) return;
  app.FirstTickShown = true;
  ctx.dialogs.ShowInformation("Database reports " + std::to_string(app.Table->size()) +
                              " elements loaded.");
}

void PrepareTriggeredCapture(acquisition::Acquisition& acq) {
  auto& ctx = acq.ctx;
  auto& st = acq.st;
  st.CaptureCounter = 0;
  // The trigger is switched off here and back on in ArmTriggeredCapture. The dark scan that
  // CaptureClick takes in between therefore runs without external triggering.
  if (acq.controls.ExternalTriggerOn) acquisition::eXternaltriggercapture1Click(acq);
  st.DisplayFrozen = false;
  st.ScansToAverage = 1;
  st.BoxcarLevel = 0;
  st.SavGolLevel = 0;
  // The 1 and 0 repeat the averaging and boxcar values just stored in the state, so a change to
  // either has to be made in both places.
  if (ctx.device) ctx.device->Update(1, 0, st.TempCompensation);
  acquisition::SetXTiming(ctx, 2);
  st.AverageDarkBaseline = false;
  acq.display().UpdateStatusLine();
}

// Tests the lowest dark value over pixels 25 to 2045: a minimum of -25 passes, -25.5 fails. With
// Multigraph every channel up to ChannelCount must pass, otherwise just the current one. The 65535
// is merely a starting ceiling for the minimum.
bool DarkBufferOk(const state::InstrumentState& st) {
  const int first = st.Multigraph ? 1 : std::clamp(st.CurrentChannel, 1, kMaxChannels);
  const int last = st.Multigraph ? std::clamp(st.ChannelCount, 1, kMaxChannels) : first;
  for (int ch = first; ch <= last; ++ch) {
    float low = 65535.0f;
    for (int p = 25; p <= 2045; ++p) low = std::min(low, st.DarkSpectra[ch][p]);
    if (low < -25) return false;
  }
  return true;
}

void ArmTriggeredCapture(acquisition::Acquisition& acq) {
  auto& ctx = acq.ctx;
  auto& st = acq.st;
  if (st.Multigraph && st.CurrentChannel == 1 && ctx.device) {
    // Draining comes before the trigger is switched on below. The clamp keeps the loop within 1 to
    // kMaxChannels whatever ChannelCount holds.
    for (int ch = 1; ch <= std::clamp(st.ChannelCount, 1, kMaxChannels); ++ch) {
      state::DrainScan(ctx, ch);
    }
  }
  if (!acq.controls.ExternalTriggerOn) acquisition::eXternaltriggercapture1Click(acq);
}

// Loops until a dark passes, the user skips it with No, or Cancel leaves. Cancel returns before
// ArmTriggeredCapture, so the single-scan, unsmoothed settings stay in place with the trigger not
// armed.
void CaptureClick(acquisition::Acquisition& acq, LibsApp&) {
  auto& ctx = acq.ctx;
  auto& st = acq.st;
  PrepareTriggeredCapture(acq);
  for (;;) {
    const auto q = ctx.dialogs.Message(
        MessageKind::Confirmation, "",
        "Disarm laser using key switch.\r\rInsert sample and close cover.\rReady to capture dark "
        "spectra ?\r(Select No to skip dark)",
        platform::kYes | platform::kNo | platform::kCancel);
    if (q == DialogResult::Cancel) return;
    if (q == DialogResult::No) break;
    acquisition::Dark1Click(acq);
    // The scan cycle stores the dark; waiting lets its ticks run.
    for (int waited = 0; st.DarkCapturePending && waited < 20000; waited += 50) {
      ctx.clock.Wait(50);
    }
    // A dark still pending after the wait and one with too low a minimum are handled alike: an
    // error, then the same question again.
    if (!st.DarkCapturePending && DarkBufferOk(st)) break;
    ctx.dialogs.ShowError("Dark buffer problem ...");
  }
  // Arming comes before the prompt to fire, so the trigger is already on when the user is told to
  // arm the laser.
  ArmTriggeredCapture(acq);
  ctx.dialogs.Message(MessageKind::Confirmation, "",
                      "Arm laser using key switch.\r\r" + std::to_string(st.ChannelCount) +
                          " channels." + "\r" + "Ready to fire laser ?",
                      platform::kYes | platform::kCancel);
}

// Runs Identify over the held or live spectra and leaves its outcome in app.Last and
// app.ResultText, which SaveLogClick writes later. Both are cleared first, so an analysis that
// stops early leaves nothing to log.
void AnalyzeClick(state::Context& ctx, LibsApp& app, double fraction) {
  auto& st = ctx.state;
  if (!app.Table) return;
  st.CursorPixel = st.ZoomStart;
  app.ResultText.clear();
  app.Last = Identification{};
  const int count = std::clamp(st.ChannelCount, 1, kMaxChannels);
  int channel = st.Multigraph ? 1 : std::clamp(st.CurrentChannel, 1, kMaxChannels);
  const double w = instrument::PixelWavelength(st, st.Multigraph ? 0 : channel, st.CursorPixel);
  // A live display starts at the first channel whose range holds the cursor's wavelength. The
  // comparison is in whole nanometres: a channel from 380.6 to 520.2 counts as 380 to 520, so
  // 380.3 is accepted and 521.0 is not.
  if (!st.DisplayFrozen) {
    int found = 0;
    for (int ch = channel; ch <= count && !found; ++ch) {
      const double a = std::floor(instrument::PixelWavelength(st, ch, 0));
      const double b = std::floor(instrument::PixelWavelength(st, ch, kLastPixel));
      if (a <= std::floor(w) && std::floor(w) <= b) found = ch;
    }
    if (!found) {
      ctx.dialogs.ShowError("KV index problem " + std::to_string(channel) + ":" +
                            common::FormatGeneral(w));
      return;
    }
    channel = found;
  }
  // A held display is searched up to the end of the zoom, a live one up to the last pixel of the
  // last channel.
  const double endNm = st.DisplayFrozen ? instrument::PixelWavelength(st, channel, st.ZoomEnd)
                                        : instrument::PixelWavelength(st, count, kLastPixel);
  // A held single-channel display stands for one spectrum, so the other channels are left out.
  const int lastChannel = st.DisplayFrozen && !st.Multigraph ? channel : count;
  std::vector<Spectrum> lambdas;
  std::vector<const Spectrum*> rows;
  for (int ch = channel; ch <= lastChannel; ++ch) {
    // The sources are tried in order: the channel's library slot with Multigraph, the work
    // spectrum of a held single display, then the channel's own spectrum. A channel with none adds
    // neither a row nor wavelengths, which keeps `rows` and `lambdas` paired by index.
    const Spectrum* row = nullptr;
    if (st.Multigraph && st.LibrarySlots[ch]) row = st.LibrarySlots[ch].get();
    // A held single-channel display shows a loaded or frozen spectrum: that is what is named.
    if (!row && st.DisplayFrozen && !st.Multigraph) row = st.WorkSpectrum.get();
    if (!row) row = st.ChannelSpectra[ch].get();
    if (!row) continue;
    rows.push_back(row);
    Spectrum l{};
    for (int p = 0; p < kSpectrumLength; ++p) l[p] = instrument::PixelWavelength(st, ch, p);
    lambdas.push_back(l);
  }
  // ChannelData only holds spans into `lambdas`, so they are taken after that vector is complete.
  // Taken inside the loop above, they would dangle as soon as a push_back moved the elements.
  std::vector<ChannelData> channels;
  for (std::size_t k = 0; k < rows.size(); ++k) channels.push_back({*rows[k], lambdas[k]});
  // Filled by position: the values must follow the order of ReportOptions, where Plural comes
  // before Closest. Swapping the two flags would still compile.
  ReportOptions opt{app.SearchTolerance, app.ReportPlural, app.ReportClosest, app.ReportSortHeight};
  app.Last = Identify(*app.Table, channels, st.CursorPixel, endNm, fraction, opt);
  app.ResultText = app.Last.ResultText;
  // Reported counts each element once, while the pages list every match: five matches, three of
  // them of one element, are headed as 3 elements above five lines. With no match no box is shown.
  if (app.Last.Reported > 0) {
    for (const auto& page : ResultPages(app.ResultText, app.Last.Reported)) {
      ctx.dialogs.ShowInformation(page);
    }
  }
}

// Each fold halves the sum, so the newest shot carries half the weight: 100, then 200, then 400
// gives 150 and then 275. Pixel 0 is not folded and keeps the first shot's value.
void FoldShot(const state::InstrumentState& st, LibsApp& app) {
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    if (!st.ChannelSpectra[ch]) continue;
    const Spectrum& s = *st.ChannelSpectra[ch];
    for (int p = 1; p <= kLastPixel; ++p)
      app.Accumulator[ch][p] = (app.Accumulator[ch][p] + s[p]) / 2;
  }
}

void AccumulateShot(const state::InstrumentState& st, LibsApp& app) {
  // The first shot is copied rather than folded; folding it would mix in whatever an earlier
  // series left in the accumulator.
  if (app.Accumulated == 0) {
    for (int ch = 1; ch <= kMaxChannels; ++ch) {
      if (st.ChannelSpectra[ch]) app.Accumulator[ch] = *st.ChannelSpectra[ch];
    }
  } else {
    FoldShot(st, app);
  }
  ++app.Accumulated;
}

// Overwrites the channel spectra in place, so the shot on display is lost from them. It has to be
// folded into the accumulator before this call.
void ShowAccumulated(state::InstrumentState& st, const LibsApp& app) {
  // What is saved is the average, not the last shot.
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    if (st.ChannelSpectra[ch]) *st.ChannelSpectra[ch] = app.Accumulator[ch];
  }
  const int cur = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  if (st.WorkSpectrum) *st.WorkSpectrum = app.Accumulator[cur];
}

// Yes adds the shot and returns without saving, Cancel changes nothing, and No saves and ends the
// series. The number in the question includes the shot on display: with 2 accumulated it reads "of
// 3?".
void SaveClick(state::Context& ctx, LibsApp& app, const std::function<void()>& save) {
  auto& st = ctx.state;
  const std::string text =
      "Accumulate spectra" +
      (app.Accumulated > 0 ? " of " + std::to_string(app.Accumulated + 1) + "? (No=save average)"
                           : std::string("? (No=save)"));
  const auto q = ctx.dialogs.Message(MessageKind::Confirmation, "", text,
                                     platform::kYes | platform::kNo | platform::kCancel);
  if (q == DialogResult::Cancel) return;
  if (q == DialogResult::Yes) {
    AccumulateShot(st, app);
    return;
  }
  if (app.Accumulated > 1) {
    FoldShot(st, app);
    ShowAccumulated(st, app);
  }
  // The callback may be empty; calling an empty std::function would throw.
  if (save) save();
  ctx.dialogs.ShowInformation("Disarm laser using key switch.");
  // Back to 0, so the next AccumulateShot copies its shot and starts a new series.
  app.Accumulated = 0;
}

LogRecord LibsLogRecord(const ElementTable& table, const Identification& id, double tolerance,
                        double thresholdPercent) {
  LogRecord rec;
  rec.application = "libs";
  rec.values.push_back({"elements", static_cast<double>(id.Reported), ""});
  rec.values.push_back({"tolerance", tolerance, "nm"});
  rec.values.push_back({"threshold", thresholdPercent, "%"});
  for (const auto& m : id.List.Matches) {
    // Matches hold row numbers of the table they were found in. A project opened since the
    // analysis may have brought a shorter table, so rows outside it are skipped instead of read.
    if (m.Element < 0 || m.Element >= static_cast<int>(table.size()) || m.Line < 1 || m.Line > 3) {
      continue;
    }
    rec.values.push_back({table[m.Element].Name, table[m.Element].Lines[m.Line - 1], "nm"});
  }
  return rec;
}

bool SaveLogClick(state::Context& ctx, LibsApp& app, const fs::path& dataDir,
                  const std::string& dateTime, const std::string& heldFile, double fraction) {
  // Returns false both when there is no result to log and when the sample prompt gives no ID. A
  // failed write is not caught here: the exception from AppendLog reaches the caller.
  if (app.ResultText.empty()) return false;
  auto& n = app.Naming;
  // The base name is proposed only while none is set, so later saves keep the one in use. A held
  // "steel.dat" proposes "steel_", no held file "sample".
  if (n.SampleBaseName.empty()) {
    n.SampleBaseName =
        heldFile.empty() ? "sample" : library_search::BaseFromFileName(heldFile) + "_";
  }
  auto id = AskSampleId(ctx.dialogs, n);
  if (!id) return false;
  // With a tolerance of 0.07 and a fraction of 0.1 the heading ends in "st=0.07 sthresh%=10.00".
  // PL and CM mark the plural and closest filters as they are set now.
  std::string line = LogLine(dateTime, *id, " ") + std::to_string(app.Last.Reported) + " elements" +
                     (app.ReportPlural ? " PL" : "") + (app.ReportClosest ? " CM" : "") +
                     " st=" + F32(app.SearchTolerance) +
                     " sthresh%=" + common::FormatFixed(fraction * 100, 2, 2) + "\r" +
                     app.ResultText;
  LogRecord record = app.Table
                         ? LibsLogRecord(*app.Table, app.Last, app.SearchTolerance, fraction * 100)
                         : LogRecord{};
  // Set again here because the empty record used when there is no table does not carry the
  // application name.
  record.application = "libs";
  record.sampleId = *id;
  record.channel = ctx.state.CurrentChannel;
  library_search::AppendLog(dataDir / "SpecIData.log", CrLf(line), record);
  return true;
}

// Undoes Activate and needs one before it, since it overwrites `fraction` with the value saved
// there. The table, masks and tolerance stay in `app` for the next opening.
void Close(acquisition::Acquisition& acq, LibsApp& app, double& fraction) {
  auto& st = acq.st;
  fraction = app.SavedThresholdFraction;
  st.SpectralIdMode = false;
  st.OpticalTriggerMode = false;
  if (acq.controls.ExternalTriggerOn) acquisition::eXternaltriggercapture1Click(acq);
  acq.display().UpdateStatusLine();
}

// ---- Set-up window ----

void DefaultReset(state::Context& ctx, LibsApp& app, double& fraction) {
  const auto q = ctx.dialogs.Message(MessageKind::Confirmation, "",
                                     "Revert to default search and capture parameters ?",
                                     platform::kOk | platform::kCancel);
  if (q != DialogResult::Ok) return;
  // The defaults apply in memory only; kv.ini keeps the old levels until SetupExit writes them.
  app.SearchTolerance = kDefaultTolerance;
  app.BasePeakLevel = 0.1;
  fraction = 0.1;
}

// Compares every line with the lines of all other elements, so a close pair is listed twice, once
// from each side. With a tolerance of 0.07, lines at 500.00 and 500.05 are reported and 500.00 and
// 500.10 are not.
std::string ToleranceReportText(const ElementTable& table, double tol) {
  std::string list;
  for (std::size_t e = 0; e < table.size(); ++e) {
    for (float line : table[e].Lines) {
      // A 0 stands for no line, or for one masked by SetMasking. Without this skip and the one
      // below, all such entries would be reported as matching each other.
      if (line == 0) continue;
      for (std::size_t f = 0; f < table.size(); ++f) {
        if (f == e) continue;
        for (float other : table[f].Lines) {
          if (other == 0) continue;
          if (line - tol < other && other < line + tol) {
            list += table[e].Name + " @" + F32(line) + "\t" + "<->" + table[f].Name + " @" +
                    F32(other) + "\r";
          }
        }
      }
    }
  }
  return list;
}

void ToleranceClick(state::Context& ctx, LibsApp& app, const std::string& toleranceText) {
  // Text that is not a number leaves the tolerance as it was. A valid one is kept for the next
  // analysis too, not just for this report.
  if (auto v = common::ParseFloat(toleranceText)) app.SearchTolerance = *v;
  if (!app.Table) return;
  const std::string list = ToleranceReportText(*app.Table, app.SearchTolerance);
  ctx.dialogs.ShowInformation("Tolerance report...\r\r" + (list.empty() ? "completed." : list));
}

bool EditLine(state::Context& ctx, LibsApp& app, int row, int line, const std::string& text) {
  const auto v = common::ParseFloat(text);
  // Finiteness is tested after narrowing: 1e39 is a valid double but becomes infinite as a float.
  // The edit changes the table in memory; SaveProject is what writes it to a file.
  if (!v || !std::isfinite(static_cast<float>(*v)) || !ValidCell(app, row, line)) {
    ctx.dialogs.Beep();
    ctx.dialogs.Beep();
    return false;
  }
  (*app.Table)[row].Lines[line - 1] = static_cast<float>(*v);
  return true;
}

// The database sits beside the project under the same name: "run7.ini" gives "run7.db".
fs::path CompanionDatabase(const fs::path& project) {
  fs::path db = project;
  db.replace_extension(".db");
  return db;
}

bool OpenProject(state::Context& ctx, LibsApp& app, const fs::path& path) {
  std::error_code ec;
  const fs::path db = CompanionDatabase(path);
  // With the error code, a failed lookup counts as a missing file instead of throwing. This return
  // shows no message, unlike the one for an unreadable database.
  if (!fs::exists(db, ec)) return false;
  auto read = ReadElementDatabase(db);
  if (!read.Table) {
    // The table in use stays; a broken project must not leave the window without one.
    ctx.dialogs.ShowError("Spectral ID database problem");
    return false;
  }
  try {
    const common::IniFile ini(path);
    app.BasePeakLevel = ReadSetting(ini, "Basep", "0.10");
    app.SearchTolerance = ReadSetting(ini, "Search", "0.07");
    app.ReportPlural = ini.ReadBool("Report", "Plural", true);
    app.ReportClosest = ini.ReadBool("Report", "Closest", true);
    app.ReportSortHeight = ini.ReadBool("Report", "Sortlarge", false);
    // Held in a local rather than stored in ReportMask, because SetMasking must still see the old
    // state to know there is work to do.
    const bool mask = ini.ReadBool("Report", "Mask", false);
    app.Table = std::move(read.Table);
    // Masks name rows of the table they were made on.
    app.Masks.erase(std::remove_if(app.Masks.begin(), app.Masks.end(),
                                   [&](const MaskEntry& m) {
                                     return m.Element >= static_cast<int>(app.Table->size());
                                   }),
                    app.Masks.end());
    // The same row and line can have another wavelength in the new table. Keeping the old Original
    // would put the previous table's value back on unmasking.
    for (auto& m : app.Masks) m.Original = (*app.Table)[m.Element].Lines[m.Line - 1];
    // The table just read has no masked lines yet. Left at true, the flag would make SetMasking
    // see no change and skip zeroing them.
    app.ReportMask = false;
    SetMasking(app, mask);
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
    return false;
  }
  app.ProjectName = library_search::BaseFromFileName(path.string());
  return true;
}

void SaveProject(state::Context& ctx, LibsApp& app, const fs::path& path) {
  if (!app.Table) return;
  app.ProjectName = library_search::BaseFromFileName(path.string());
  // Masked lines are saved with their wavelengths: masking is a report setting, not an edit.
  ElementTable table = *app.Table;
  // Only the local copy is unmasked, so the table in use keeps its zeros and the current report
  // setting.
  if (app.ReportMask) {
    for (const auto& m : app.Masks) table[m.Element].Lines[m.Line - 1] = m.Original;
  }
  try {
    common::IniFile ini(path);
    ini.WriteString("SpecID", "Project", app.ProjectName);
    // Two decimals are stored, so a level of 0.123 in use comes back as 0.12 when the project is
    // opened.
    ini.WriteString("SpecID", "Basep", common::FormatFixed(app.BasePeakLevel, 4, 2));
    ini.WriteString("SpecID", "Search", common::FormatFixed(app.SearchTolerance, 4, 2));
    ini.WriteBool("Report", "Plural", app.ReportPlural);
    ini.WriteBool("Report", "Closest", app.ReportClosest);
    ini.WriteBool("Report", "Sortlarge", app.ReportSortHeight);
    ini.WriteBool("Report", "Mask", app.ReportMask);
    ini.Save();
    // Written after the settings: if saving those throws, the companion database is left as it
    // was.
    WriteElementDatabase(CompanionDatabase(path), table);
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
  }
}

void AddMask(state::Context& ctx, LibsApp& app, int row, int line) {
  if (!ValidCell(app, row, line)) return;
  const auto q = ctx.dialogs.Message(MessageKind::Confirmation, "",
                                     "Add " + LineText(app, row, line) + " to mask list ?",
                                     platform::kYes | platform::kNo);
  if (q != DialogResult::Yes) return;
  if (static_cast<int>(app.Masks.size()) >= kMaxMasks) {
    ctx.dialogs.ShowInformation("Mask list full");
    return;
  }
  for (const auto& m : app.Masks) {
    // Duplicates must be refused: with masking on, a second entry would record the zeroed line as
    // its Original, and unmasking could then restore 0 instead of the wavelength.
    if (m.Element == row && m.Line == line) return;
  }
  // The wavelength is recorded before the next line may zero it; this entry is what unmasking
  // restores from.
  app.Masks.push_back({row, line, (*app.Table)[row].Lines[line - 1]});
  if (app.ReportMask) (*app.Table)[row].Lines[line - 1] = 0;
}

void DelMask(state::Context& ctx, LibsApp& app, int row, int line) {
  if (!ValidCell(app, row, line)) return;
  const auto q = ctx.dialogs.Message(MessageKind::Confirmation, "",
                                     "Delete " + LineText(app, row, line) + " from mask list ?",
                                     platform::kYes | platform::kNo);
  if (q != DialogResult::Yes) return;
  for (auto it = app.Masks.begin(); it != app.Masks.end(); ++it) {
    if (it->Element == row && it->Line == line) {
      // An unmasked line gets its wavelength back at once.
      if (app.ReportMask) (*app.Table)[row].Lines[line - 1] = it->Original;
      // Erasing comes after the restore, which reads Original from this entry. The return ends the
      // loop, since the iterator is no longer valid and AddMask allows one entry per line.
      app.Masks.erase(it);
      return;
    }
  }
}

void ShowMasks(state::Context& ctx, const LibsApp& app) {
  if (app.Masks.empty() || !app.Table) {
    ctx.dialogs.ShowInformation(
        "Empty mask table.\r\rSelect element wavelength\rthen Add mask button.");
    return;
  }
  std::string text = std::to_string(app.Masks.size()) + " masks configured." + "\r\r";
  for (const auto& m : app.Masks) {
    // Prints Original rather than the table's value, which is 0 while masking is on.
    text += (*app.Table)[m.Element].Name + " @" + F32(m.Original) + "\r";
  }
  ctx.dialogs.ShowInformation(text);
}

// Masking works by zeroing the lines in the table itself: 396.15 becomes 0 when turned on and
// 396.15 again when turned off. A call with the state already in effect touches no line.
void SetMasking(LibsApp& app, bool on) {
  if (app.Table && on != app.ReportMask) {
    for (const auto& m : app.Masks)
      (*app.Table)[m.Element].Lines[m.Line - 1] = on ? 0.0f : m.Original;
  }
  app.ReportMask = on;
}

void SetupExit(state::Context& ctx, LibsApp& app, const std::string& toleranceText,
               const std::string& thresholdPercentText, double& fraction) {
  if (auto v = common::ParseFloat(toleranceText)) app.SearchTolerance = *v;
  if (auto v = common::ParseFloat(thresholdPercentText)) {
    // The box holds a percentage and the level is a fraction: "10" becomes 0.10. Both the stored
    // level and the caller's threshold change, so the next analysis uses the new value without
    // another Activate.
    app.BasePeakLevel = *v / 100;
    fraction = app.BasePeakLevel;
  }
  try {
    // The new values are already in effect at this point. A failed write shows an error but does
    // not take them back; the next Activate reads whatever the file then holds.
    common::IniFile ini(ctx.InstallFile("kv.ini"));
    ini.WriteString("SpecID", "search", common::FormatFixed(app.SearchTolerance, 4, 2));
    ini.WriteString("SpecID", "basep", common::FormatFixed(app.BasePeakLevel, 2, 2));
    ini.Save();
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
  }
}

}  // namespace veridan::applications::libs
