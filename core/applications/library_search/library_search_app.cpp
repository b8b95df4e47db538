// Handlers of the library-search window; see library_search_app.h.
#include "core/applications/library_search/library_search_app.h"

#include <algorithm>

#include "common/ini_file.h"
#include "common/number_format.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/applications/common/log_writer.h"
#include "core/instrument/wavelength.h"
#include "core/state/measurement_mode.h"

namespace veridan::applications::library_search {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;

namespace {

// The leading separators must go: joined with `dataDir /`, a text such as "/Raman" would count as
// rooted and replace the data folder instead of extending it. "\Raman" becomes "Raman"; a text of
// separators alone becomes empty, which leaves the data folder itself.
std::string Relative(std::string folder) {
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (!folder.empty() && folder.front() == '/') folder.erase(folder.begin());
  return folder;
}

// Expects text whose lines end in a lone "\r", as ResultText builds them. A "\n" already present
// is copied through, so text that has "\r\n" would come out with "\r\r\n"-style doubling of its
// line feed.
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

// Input box repeated with a beep until the answer is a number; nullopt on cancel.
std::optional<double> AskNumber(state::Context& ctx, const std::string& caption,
                                const std::string& prompt, const std::string& def) {
  return platform::AskNumber(ctx.dialogs, caption, prompt, def);
}

common::IniFile Settings(state::Context& ctx) {
  return common::IniFile(ctx.InstallFile("kv.ini"));
}

}  // namespace

int ExpectedAccessCode(int accessBase, int isoWeekday) {
  return accessBase + isoWeekday;
}

fs::path LibraryPath(const fs::path& dataDir, const std::string& folder) {
  return dataDir / Relative(folder);
}

// Each end falls back by itself: pixels 0 and 400 give 16..400, and 300 and 0 give 300..2050. Ends
// that meet or cross, such as 400 and 300, bring back the whole default range, so a NIR range
// holds at least two pixels before Transform shortens it by the gap.
ComparisonRange ComputeRange(const state::InstrumentState& st, const LibrarySearchApp& app) {
  ComparisonRange r;
  const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  const int type = st.ChannelDetectorType[ch];
  if (type == 5 || type == 6) {
    const int a = instrument::WavelengthPixel(st, ch, static_cast<float>(app.NirWaveStart));
    const int b = instrument::WavelengthPixel(st, ch, static_cast<float>(app.NirWaveEnd));
    // A pixel outside the spectrum would read past the stores; it falls back like 0 does.
    if (a > 0 && a <= kLastPixel) r.First = a;
    if (b > 0 && b <= kLastPixel) r.Last = b;
    if (r.First >= r.Last) r = ComparisonRange{};
  }
  return r;
}

SearchOutcome Analyze(state::Context& ctx, LibrarySearchApp& app, const fs::path& dataDir) {
  auto& st = ctx.state;
  if (!app.RangeFixed) {
    app.Range = ComputeRange(st, app);
    app.RangeFixed = true;
  }
  // The zero-filled copy stands in when there is no work spectrum. It transforms to all zeros and
  // scores 0 against every entry, so the search ends without hits at any level above 0.
  Spectrum sample{};
  if (st.WorkSpectrum) sample = *st.WorkSpectrum;
  const Transformed s = Transform(sample, app.SearchGap, app.Range);
  auto scores = app.Index.Score(LibraryPath(dataDir, st.SpectralIdLibraryFolder), s, app.SearchGap,
                                app.Range);
  SearchOutcome out = SelectHits(scores.Scores, app.UserLevel);
  app.WorkingLevel = app.UserLevel;
  app.HitCount = out.HitCount;
  app.Searched = out.Searched;
  app.Ranked = out.Ranked;
  app.ResultText = out.ResultText;
  app.Unreadable = std::move(scores.Unreadable);
  return out;
}

void ResolveLibraryFolder(state::Context& ctx, const fs::path& dataDir) {
  auto& st = ctx.state;
  std::error_code ec;
  if (fs::is_directory(LibraryPath(dataDir, st.SpectralIdLibraryFolder), ec)) return;
  // The alternatives are tried in this order, and the first that exists becomes the selected
  // folder. When neither exists the selection stays as it was, and that folder is the one created
  // below.
  for (const char* alt : {"\\Ram785", "\\Ram064"}) {
    if (fs::is_directory(LibraryPath(dataDir, alt), ec)) {
      st.SpectralIdLibraryFolder = alt;
      return;
    }
  }
  const fs::path path = LibraryPath(dataDir, st.SpectralIdLibraryFolder);
  // The call clears `ec` on success, so an error left by the directory tests above is not mistaken
  // for a failed creation.
  fs::create_directories(path, ec);
  if (ec) {
    ctx.dialogs.ShowError("Cannot create library folder " + path.string() + ": " + ec.message());
    return;
  }
  ctx.dialogs.ShowWarning("Empty search Library created = " + path.string());
}

// The stored folder text begins with one added backslash where it had none: "Raman" becomes
// "\Raman", and an empty box selects "\Raman". The ranking is dropped because its names belong to
// the previous folder; with HitCount at 0, OverlayEntry returns nothing until the next Analyze.
void FolderBoxChange(state::Context& ctx, LibrarySearchApp& app, const std::string& text) {
  std::string folder = text.empty() ? "\\Raman" : text;
  if (folder.front() != '\\') folder = "\\" + folder;
  ctx.state.SpectralIdLibraryFolder = folder;
  app.Ranked.clear();
  app.HitCount = 0;
}

// The questions run in sequence and each answer takes effect at once, so leaving later does not
// undo earlier ones. Cancelling a number skips just that setting, whereas Cancel on the probe-time
// question ends the whole set-up.
void SetupClick(state::Context& ctx, LibrarySearchApp& app, int isoWeekday,
                const IntegrationChange& change) {
  auto& st = ctx.state;
  auto ini = Settings(ctx);
  const int base = ini.ReadInteger("SpecID", "SIDcode", kDefaultAccessBase);
  auto code = AskNumber(ctx, "", "Password:", "");
  // Compared as a double against a whole number, so a fractional answer never matches. This test
  // stands before the first change to any setting.
  if (!code || *code != ExpectedAccessCode(base, isoWeekday)) return;

  if (app.InputSelect == 2) {
    const auto q = ctx.dialogs.Message(MessageKind::Confirmation, "", "Change PROBE time?",
                                       platform::kYes | platform::kNo | platform::kCancel);
    if (q == DialogResult::Cancel) return;
    if (q == DialogResult::Yes) {
      if (auto ms = AskNumber(ctx, "", "Set PROBE time", std::to_string(st.IntegrationMs))) {
        int v = static_cast<int>(*ms);
        // Times of 3 ms or less are raised to 6, while 4 and 5 stay as typed. The adjusted value
        // is what goes to the settings file and to `change`.
        if (v <= 3) v = 6;
        app.Lin2 = v;
        ini.WriteInteger("Setup", "LIN2", v);
        ini.Save();
        if (!st.DisplayFrozen && change) change(v);
      }
    }
  }
  if (auto level = AskNumber(ctx, "", "Library hit - level between 0..1 (0.5 default)",
                             common::FormatFixed(app.UserLevel, 3, 1))) {
    // Both bounds are exclusive, and an answer outside them keeps the old level without a message.
    // The level also decides whether SelectHits retries: 0.5 may step down to 0.2, but 0.45 is
    // tried once.
    if (*level > 0 && *level < 1) app.UserLevel = app.WorkingLevel = static_cast<float>(*level);
  }
  if (auto gap =
          AskNumber(ctx, "", "dGap 2..15 (14=default-best)", std::to_string(app.SearchGap))) {
    // The last test admits whole numbers only: 13.5 is refused, not cut to 13. The bounds are
    // tested first, so the cast sees only small values.
    if (*gap >= 2 && *gap <= 15 && *gap == static_cast<int>(*gap)) {
      if (static_cast<int>(*gap) != app.SearchGap) app.SearchGap = static_cast<int>(*gap);
    }
  }
  const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  if (st.ChannelDetectorType[ch] == 5 || st.ChannelDetectorType[ch] == 6) {
    for (;;) {
      auto v = AskNumber(ctx, "", "NIR wave START", common::FormatFixed(app.NirWaveStart, 3, 1));
      if (!v) break;
      if (*v > 899 && *v < 1701) {
        app.NirWaveStart = *v;
        break;
      }
    }
    const double limit = instrument::PixelWavelength(st, ch, 512);
    // The end must lie above the start just accepted and below the wavelength of pixel 512. Other
    // answers repeat the question; cancelling keeps the old end.
    for (;;) {
      auto v = AskNumber(ctx, "", "NIR wave END", common::FormatFixed(app.NirWaveEnd, 3, 1));
      if (!v) break;
      if (*v > app.NirWaveStart && *v < limit) {
        app.NirWaveEnd = *v;
        break;
      }
    }
  }
  const auto graphType = ctx.dialogs.Message(MessageKind::Confirmation, "", "Change Graph type?",
                                             platform::kYes | platform::kNo);
  if (graphType == DialogResult::Yes) {
    int mode = 0;
    while (mode < 1 || mode > 4) {
      // State mode 5 is offered as 4, the reverse of the mapping below that turns 4 into
      // ModeRadiometric.
      auto v = AskNumber(ctx, "", "Set mode 1=scope 2=AU 3=%Trm 4=Watt",
                         std::to_string(st.MeasurementMode == 5 ? 4 : st.MeasurementMode));
      if (!v) break;
      mode = static_cast<int>(*v);
    }
    // Needed although the loop checks the same limits: answering 7 and then cancelling leaves the
    // loop with `mode` still 7.
    if (mode >= 1 && mode <= 4) {
      const int value = mode == 4 ? state::ModeRadiometric : mode;
      state::SetMeasurementMode(ctx, value);
      // Opens the settings again after the mode change, so the save does not start from the object
      // opened at the top of the handler.
      ini = Settings(ctx);
      ini.WriteInteger("Setup", "SIDmode", value);
      ini.Save();
    }
    if (auto v = AskNumber(ctx, "", "Enable user settings? (0=disable 1=enable)", "0")) {
      app.UserSettingsEnabled = *v == 1;
    }
  }
  app.Ranked.clear();
  app.HitCount = 0;
}

// The device is reached only while this function holds the scan, from AcquireScanBusy until
// ScanBusy is cleared at the end. Pending readings are drained before the new rate is sent, so
// that values taken with the old time are not left in the queue.
void ChangeIntegrationTime(acquisition::Acquisition& acq, int ms) {
  auto& ctx = acq.ctx;
  auto& st = acq.st;
  st.IntegrationMs = ms;
  if (!state::AcquireScanBusy(ctx)) return;
  if (ctx.device) {
    state::DrainScan(ctx, 1);
    ctx.device->Rate(ms);
  }
  // Integer division: 2000 ms gives 666. The lower limit of 1 keeps times under 3 ms from giving
  // an interval of 0.
  st.TimerIntervalMs = std::max(1, ms / 3);
  acq.program().SetScanTimerEnabled(false);
  acq.program().SetScanTimerInterval(st.TimerIntervalMs);
  acq.program().SetScanTimerEnabled(true);
  st.ScanBusy = false;
}

void LoadWindowSettings(acquisition::Acquisition& acq, LibrarySearchApp& app) {
  try {
    const common::IniFile ini(acq.ctx.InstallFile("kv.ini"));
    if (acq.cycle.OemName.empty()) acq.cycle.OemName = ini.ReadString("Setup", "OEMname", "");
    // A missing LIN1 or LIN2 yields 99, which InputToggle reads as "keep the present integration
    // time".
    app.Lin1 = ini.ReadInteger("Setup", "LIN1", 99);
    app.Lin2 = ini.ReadInteger("Setup", "LIN2", 99);
    if (!acq.cycle.OemName.empty()) {
      const int mode = ini.ReadInteger("Setup", "SIDmode", 1);
      if (mode >= 1 && mode <= 5) state::SetMeasurementMode(acq.ctx, mode);
    }
  } catch (const std::exception&) {
    // Without a readable settings file the defaults stand.
  }
}

std::string Activate(acquisition::Acquisition& acq, LibrarySearchApp& app,
                     const fs::path& dataDir) {
  auto& ctx = acq.ctx;
  auto& st = acq.st;
  acq.files.ExportEnabled = false;
  st.SpectralIdMode = true;
  app.Opened = true;
  // These two laser values skip the question and count as a yes, so the automatic settings below
  // are not applied.
  if (st.RamanLaserNm == 1 || st.RamanLaserNm == 10) {
    app.UserSettingsEnabled = true;
    st.RamanAxisLaserNm = 0;
  } else {
    app.UserSettingsEnabled =
        ctx.dialogs.Message(MessageKind::Confirmation, "", "Keep time setting? [no=use auto]",
                            platform::kYes | platform::kNo) == DialogResult::Yes;
  }
  std::string caption = "Spectral ID";
  if (!app.UserSettingsEnabled) {
    st.ScansToAverage = 1;
    st.BoxcarLevel = 1;
    st.SavGolLevel = 0;
    if (st.DeviceOpen && !st.DisplayFrozen) {
      if (ctx.device) ctx.device->Update(1, 1, st.TempCompensation);
      acquisition::SetXTiming(ctx, 2);
      // Raises short times only: below 2000 ms the time becomes 2000, or 3000 for a laser above
      // 1000 nm. A time already at 2000 or more is kept, even for such a laser.
      if (st.IntegrationMs < 2000) ChangeIntegrationTime(acq, st.RamanLaserNm > 1000 ? 3000 : 2000);
    }
    if (st.RamanLaserNm > 1000) {
      caption = "Spectral ID        >Take  Dark before Capture";
      // The clamp keeps the index within the entries 1..6 that this code uses.
      const int mode = std::clamp(st.MeasurementMode, 1, 6);
      st.YMaxByMode[mode] = 30000;
      st.AutoScaleOn = false;
    }
  }
  acq.display().UpdateStatusLine();
  ResolveLibraryFolder(ctx, dataDir);
  return caption;
}

std::string InputToggle(state::Context& ctx, LibrarySearchApp& app,
                        const IntegrationChange& change) {
  const bool toProbe = app.InputSelect == 1;
  const auto q =
      ctx.dialogs.Message(MessageKind::Confirmation, "",
                          toProbe ? "Switch to PROBE input?" : "Switch to DESKTOP input?",
                          platform::kYes | platform::kNo);
  if (q == DialogResult::Yes) {
    app.InputSelect = toProbe ? 2 : 1;
    if (!ctx.state.DisplayFrozen && change) {
      int ms = app.InputSelect == 2 ? app.Lin2 : app.Lin1;
      // The order matters: 99 is first replaced by the current time, and only then is the lower
      // limit applied, so a current time of 2 ms is sent as 6.
      if (ms == 99) ms = ctx.state.IntegrationMs;
      if (ms < 4) ms = 6;
      change(ms);
    }
  }
  return app.InputSelect == 2 ? "IN=PROBE" : "IN=DESKTOP";
}

// The count can exceed the scores listed: 14 hits give "hits" = 14 but at most ten scores, fewer
// when Rank drops a repeated name or a score is not above 0.
LogRecord SearchLogRecord(int hitCount, const std::vector<Hit>& ranked,
                          const std::string& library) {
  LogRecord rec;
  rec.application = "search";
  rec.values.push_back({"hits", static_cast<double>(hitCount), ""});
  for (const auto& h : ranked) {
    if (h.Score > 0) rec.values.push_back({h.Name, h.Score, "score"});
  }
  rec.texts.emplace_back("library", library);
  return rec;
}

bool SaveLog(state::Context& ctx, LibrarySearchApp& app, const fs::path& dataDir,
             const std::string& dateTime, const std::string& heldFile) {
  if (app.ResultText.empty()) return false;
  auto& n = app.Naming;
  if (n.SampleBaseName.empty() || n.SampleCounter == 0) {
    n.SampleBaseName = heldFile.empty() ? "sample" : BaseFromFileName(heldFile);
  }
  ++n.SampleCounter;
  auto id = AskSampleIdProposing(ctx.dialogs, n,
                                 n.SampleBaseName + " " + std::to_string(n.SampleCounter));
  if (!id) return false;
  // The line is put together with lone "\r" breaks, like ResultText, and CrLf converts all of them
  // in one pass when it is appended.
  const std::string line =
      LogLine(dateTime, *id,
              " " + std::to_string(app.HitCount) + " " + ctx.state.SpectralIdLibraryFolder +
                  " LIB hits" + "\r" + "\r" + app.ResultText + "\r");
  LogRecord record = SearchLogRecord(app.HitCount, app.Ranked, ctx.state.SpectralIdLibraryFolder);
  record.sampleId = *id;
  record.channel = ctx.state.CurrentChannel;
  AppendLog(dataDir / "SpecIData.log", CrLf(line), record, "\r\n");
  return true;
}

std::optional<fs::path> OverlayEntry(const state::InstrumentState& st, const LibrarySearchApp& app,
                                     const fs::path& dataDir, int index) {
  // Both limits are needed: HitCount may exceed the ranking, because the table stops at ten and
  // repeated names are dropped. Three hits that rank as two names leave index 3 without an entry.
  if (index < 1 || index > 5 || index > static_cast<int>(app.Ranked.size()) ||
      index > app.HitCount) {
    return std::nullopt;
  }
  const auto& name = app.Ranked[index - 1].Name;
  const fs::path folder = LibraryPath(dataDir, st.SpectralIdLibraryFolder);
  // The path is looked up instead of built from the name, since a hit's name lacks its extension
  // and the letter case of ".LIB" may vary. A file removed since the search gives nullopt.
  for (const auto& f : ListLibrary(folder)) {
    if (f.Name == name) return f.Path;
  }
  return std::nullopt;
}

}  // namespace veridan::applications::library_search
