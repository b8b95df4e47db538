// kv.ini: key tables with defaults, load rules and the saved-key writer.
#include "settings.h"

#include <algorithm>

#include "common/ini_file.h"
#include "common/number_format.h"

namespace veridan::instrument {

using common::FormatFixed;
using common::IniFile;
using state::InstrumentState;

namespace {

// Moves the instrument's settings between kv.ini and the InstrumentState. LoadSettings reads the
// file key by key, largely through LoadSetup and LoadCal, replaces some out-of-range values, and
// applies last the rules that need several keys at once. SaveSettings starts from the file already
// on disk, or from the template when that file was never saved, and overwrites the keys it knows,
// so other keys in it survive. The single-key writers reread the file and change one entry without
// touching the state. Key names and their channel or step suffixes must match between the load and
// save sides.
const std::string kSetup = "Setup";
const std::string kCal = "Cal";

std::string N(int n) {
  return std::to_string(n);
}

// Marker default that tells a file never written by SaveSettings.
constexpr int kNeverSavedMarker = 9999;

// Raises an integration time that is too short for the timing level and SpectroVer. At level 2
// with SpectroVer 1, 10 ms becomes 30; with a SpectroVer other than 1 or 2 the time stays as
// loaded.
void ApplyIntegrationFloors(InstrumentState& st) {
  switch (st.XTimingLevel) {
    case 0:
      if (st.SpectroVer == 1 && st.IntegrationMs < 4) st.IntegrationMs = 4;
      if (st.SpectroVer == 2 && st.IntegrationMs < 2) st.IntegrationMs = 2;
      break;
    case 1:
      if (st.SpectroVer == 1 && st.IntegrationMs < 15) st.IntegrationMs = 15;
      break;
    case 2:
      // An InGaAs detector on the current channel is exempt, which is why the INGAAS keys have to
      // be loaded before this runs.
      if (st.SpectroVer == 1 && st.IntegrationMs < 30 &&
          !(st.InGaAsNumPix > 0 && st.InGaAsChannel == st.CurrentChannel))
        st.IntegrationMs = 30;
      break;
    default:
      break;
  }
}

void LoadSetup(InstrumentState& st, const IniFile& ini) {
  st.IntegrationMs = ini.ReadInteger(kSetup, "DataSampleFreq", 100);
  if (st.IntegrationMs == 0) st.IntegrationMs = 100;
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    st.ChannelIntegrationMs[ch] = ini.ReadInteger(kSetup, "Dsf" + N(ch), 30);
  }
  st.ScansToAverage = ini.ReadInteger(kSetup, "ScansToAvg", 1);
  st.BoxcarLevel = ini.ReadInteger(kSetup, "PixSmoothing", 1);
  st.TempCompensation = ini.ReadInteger(kSetup, "TempComp", 0);
  st.ChannelCount = ini.ReadInteger(kSetup, "NumChans", 1);
  // An impossible count falls back to one channel instead of being clamped, so 0 and 99 both give
  // 1.
  if (st.ChannelCount > kMaxChannels || st.ChannelCount < 1) st.ChannelCount = 1;
  st.SpectroType = ini.ReadInteger(kSetup, "SpectroType", 3);
  st.MeasurementMode = ini.ReadInteger(kSetup, "SpectroMode", 1);
  if (st.MeasurementMode < 1 || st.MeasurementMode > 5) st.MeasurementMode = 1;
  st.SpectroVer = ini.ReadInteger(kSetup, "SpectroVer", 4);
  st.SpectroBus = ini.ReadInteger(kSetup, "SpectroBus", 2);
  st.TimerIntervalMs = ini.ReadInteger(kSetup, "Tinterval", 250);
  // Below 100 ms the timer follows the integration time and the stored Tinterval is overridden: 40
  // ms gives a 40 ms interval.
  if (st.IntegrationMs < 100) st.TimerIntervalMs = st.IntegrationMs;
  st.WarningMessagesOn = ini.ReadBool(kSetup, "SpectroMsg", true);
  st.ContinuousAcquisition = ini.ReadBool(kSetup, "ContinuousAcq", false);
  st.Mod32Enabled = ini.ReadBool(kSetup, "Mod32smoothing", false);

  st.ZoomStart = std::max(0, ini.ReadInteger(kSetup, "ZoomSPX", 0));
  st.ZoomEnd = std::min(kLastPixel, ini.ReadInteger(kSetup, "ZoomEPX", kLastPixel));
  // Bounds that cross after clamping restore the full range: 500 to 300 gives 0 to kLastPixel.
  // Equal bounds pass and give a width of 0.
  if (st.ZoomEnd < st.ZoomStart) {
    st.ZoomStart = 0;
    st.ZoomEnd = kLastPixel;
  }
  st.ZoomWidth = st.ZoomEnd - st.ZoomStart;
  // ZoomWidth is the distance between the end pixels, not their count, so the full range equals
  // kLastPixel and does not count as zoomed.
  st.Zoomed = st.ZoomWidth < kLastPixel;

  st.MaxIntegrationMs = ini.ReadInteger(kSetup, "MAXdsf", 1000);
  if (st.MaxIntegrationMs < 100) st.MaxIntegrationMs = 1000;
  st.XTimingLevel = ini.ReadInteger(kSetup, "XTrate", 2);
  st.Installed = ini.ReadBool(kSetup, "Installed", true);
  const PerChannel<std::uint32_t> colourDefaults{0, 16711680, 255, 16711935, 4, 5, 6, 7, 8};
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    st.ChannelColor[ch] = static_cast<std::uint32_t>(
        ini.ReadInteger(kSetup, "ClrChan" + N(ch), static_cast<int>(colourDefaults[ch])));
  }
  st.PersistLevel = ini.ReadInteger(kSetup, "Persist", 0);
  st.SavGolLevel = ini.ReadInteger(kSetup, "SavGol", 0);
  st.AverageDarkBaseline = ini.ReadBool(kSetup, "AvgDrk", true);
  st.Mux.Chans = ini.ReadInteger(kSetup, "Muxchans", 0);
  // A multiplexer with no positions cannot be enabled, whatever the file says.
  st.Mux.Enabled = ini.ReadBool(kSetup, "Muxenabled", false) && st.Mux.Chans != 0;
  st.Mux.Base = ini.ReadInteger(kSetup, "Muxbase", 0);
  st.Mux.Port = ini.ReadInteger(kSetup, "Muxport", 888);
  for (int pos = 1; pos <= 4; ++pos) {
    // SaveSettings does not write these keys; it carries over what the file it builds on holds.
    st.Mux.DarkNorm[pos] = ini.ReadBool(kSetup, "Darknorm" + N(pos), true);
  }
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    st.MultigraphStartNm[ch] = ini.ReadInteger(kSetup, "mgs" + N(ch), 0);
    st.MultigraphEndNm[ch] = ini.ReadInteger(kSetup, "mge" + N(ch), 0);
  }
  st.DerivativeGap = ini.ReadInteger(kSetup, "DrvGap", 15);
  st.DerivativeType = ini.ReadInteger(kSetup, "DrvDir", 2);
  st.RamanLaserNm = ini.ReadFloat(kSetup, "Raman", "0.0");
  st.RamanAxisLaserNm = ini.ReadFloat(kSetup, "RamAx", "0.0");
  st.SpectralIdLibraryFolder = ini.ReadString(kSetup, "SIDlib", "\\Raman");
  for (int m = 1; m <= 6; ++m) {
    st.YMaxByMode[m] = ini.ReadFloat(kSetup, "Ys" + N(m), "0.0");
    st.YMinByMode[m] = ini.ReadFloat(kSetup, "Yb" + N(m), "0.0");
  }
  st.MiniNIR = ini.ReadBool(kSetup, "MiniNIR", false);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    for (int step = 1; step <= 5; ++step) {
      // The step comes before the channel in the key, so Dpgain3c2 is step 3 of channel 2. Only
      // the low byte is kept: 300 becomes 44.
      st.Gain.Gain[ch][step] = static_cast<std::uint8_t>(
          ini.ReadInteger(kSetup, "Dpgain" + N(step) + "c" + N(ch), 0) & 0xFF);
      st.Gain.Baseline[ch][step] = static_cast<std::uint8_t>(
          ini.ReadInteger(kSetup, "Dpbas" + N(step) + "c" + N(ch), 0) & 0xFF);
    }
  }
}

void LoadCal(InstrumentState& st, const IniFile& ini) {
  auto& wl = st.Wavelength;
  // Starts at 0 because that entry holds the common axis.
  for (int ch = 0; ch <= kMaxChannels; ++ch) {
    const std::string c = "c" + N(ch);
    wl.Coefficients[ch].C1 = ini.ReadFloat(kCal, c + "a", "0.359");
    wl.Coefficients[ch].C2 = ini.ReadFloat(kCal, c + "b", "0.000155");
    wl.Coefficients[ch].C3 = ini.ReadFloat(kCal, c + "c", "200.0");
    wl.Coefficients[ch].C4 = ini.ReadFloat(kCal, c + "d", "0.000000");
  }
  wl.Channel1Backup = wl.Coefficients[1];
  auto& rad = st.Radiometric;
  rad.CalDefaultMs = ini.ReadInteger(kCal, "csf", 200);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    if (ch <= 3) {
      // 3000 stands for no time of its own: channels 1 to 3 then take csf, which is why csf is
      // read first. A stored 3000 is treated the same way.
      const int v = ini.ReadInteger(kCal, "Csf" + N(ch), 3000);
      st.ChannelCalIntegrationMs[ch] = v == 3000 ? rad.CalDefaultMs : v;
    } else {
      st.ChannelCalIntegrationMs[ch] = ini.ReadInteger(kCal, "Csf" + N(ch), 30);
    }
    rad.AperturePercent[ch] = ini.ReadFloat(kCal, "ap" + N(ch), "100.0");
    if (rad.AperturePercent[ch] == 0) rad.AperturePercent[ch] = 100.0;
  }
  rad.WattFluxCal = ini.ReadBool(kCal, "WattFluxCal", false);
  rad.WattSRCal = ini.ReadBool(kCal, "WattSRCal", false);
  rad.FluxArea = rad.WattFluxCal ? 0.999999 : 1.0;
  rad.CalName = ini.ReadString(kCal, "Calname", "");
}

}  // namespace

std::vector<std::string> LoadSettings(InstrumentState& st,
                                      const std::filesystem::path& installDir) {
  std::vector<std::string> problems;
  IniFile ini(installDir / kSettingsFileName);
  if (!ini.LoadError().empty()) problems.push_back(ini.LoadError());
  // Registered before the first key is read, so a float that fails to parse in LoadSetup or
  // LoadCal lands in the returned list.
  ini.CollectConversionErrors(&problems);
  LoadSetup(st, ini);

  st.ChannelAddress[0] = ini.ReadInteger("Address", "Unit0", 0);
  // An address of 0 means not in use, so without any Unit keys just channel 1 is active.
  st.ChannelAddress[1] = ini.ReadInteger("Address", "Unit1", 1);
  for (int ch = 2; ch <= kMaxChannels; ++ch) {
    st.ChannelAddress[ch] = ini.ReadInteger("Address", "Unit" + N(ch), 0);
  }
  LoadCal(st, ini);

  st.MmoleMode = ini.ReadBool("Irrad", "mmole", false);
  st.LuxMode = ini.ReadBool("Irrad", "lux", false);
  st.UwattScale = ini.ReadInteger("Irrad", "uwatt", 1);
  // The stored 1 and 2 mean "automatic": the visible band of the integrated readout.
  st.Radiometric.UserBandStartNm = ini.ReadInteger("Irrad", "Mypsds", 1);
  st.Radiometric.UserBandEndNm = ini.ReadInteger("Irrad", "Mypsde", 2);
  if (st.Radiometric.UserBandStartNm == 1) st.Radiometric.UserBandStartNm = 400;
  if (st.Radiometric.UserBandEndNm == 2) st.Radiometric.UserBandEndNm = 700;
  st.Radiometric.IcfSmoothing = ini.ReadBool("Irrad", "ICFsm", false);

  st.GridOn = ini.ReadBool("View", "Grid", false);
  st.BackgroundOn = ini.ReadBool("View", "Gxor", false);
  st.FatLine = ini.ReadBool("View", "Fatline", false);
  // Depends on the channel count from LoadSetup; a single channel never starts in multigraph mode.
  st.Multigraph = ini.ReadBool("View", "Multigraph", false) && st.ChannelCount != 1;

  auto& user = st.User;
  user.GPrompts = ini.ReadInteger("UserConfig", "GPrompts", 0);
  for (int i = 1; i <= 4; ++i) {
    user.GPrompt[i] = ini.ReadString("UserConfig", "GPrompt" + N(i), "");
    user.GPromptl[i] = ini.ReadString("UserConfig", "GPromptl" + N(i), "");
  }
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    user.MGTitle[ch] = ini.ReadString("UserConfig", "MGTitle" + N(ch), "");
  }
  st.WindowTitle = ini.ReadString("LC256", "Title", "");

  st.InGaAsNumPix = ini.ReadInteger("INGAAS", "NumPix", 0);
  st.InGaAsDoublePix = ini.ReadBool("INGAAS", "DoublePix", false);
  st.InGaAsChannel = ini.ReadInteger("INGAAS", "Channel", 0);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    st.ChannelDetectorType[ch] = ini.ReadInteger("Detector", "Chan" + N(ch), 1);
    // Sets the flag for a channel with a USB entry; an empty entry leaves the flag as it was.
    if (!ini.ReadString("USB", "Chan" + N(ch), "").empty()) st.ChannelHasData[ch] = true;
  }

  ApplyIntegrationFloors(st);
  // The Mod32 noise reducer exists only on the 16-bit digitizers.
  if (!(st.SpectroVer == 4 || st.SpectroType == 3)) st.Mod32Enabled = false;
  SplitCalName(st.Radiometric);
  return problems;
}

// Changes the IniFile in memory and leaves saving to the caller, which lets SaveSettings include
// these keys in its single write.
void WriteIrradianceSettings(IniFile& ini, const InstrumentState& st) {
  const auto& rad = st.Radiometric;
  ini.WriteBool("Irrad", "mmole", st.MmoleMode);
  ini.WriteBool("Irrad", "lux", st.LuxMode);
  ini.WriteInteger("Irrad", "uwatt", st.UwattScale);
  ini.WriteInteger("Irrad", "Mypsds", rad.UserBandStartNm);
  ini.WriteInteger("Irrad", "Mypsde", rad.UserBandEndNm);
  ini.WriteBool("Irrad", "ICFsm", rad.IcfSmoothing);
}

// Takes the state by non-const reference because a first save marks coefficients as changed.
// Throws when the existing file cannot be read, before anything is written.
void SaveSettings(InstrumentState& st, const std::filesystem::path& installDir) {
  const auto path = installDir / kSettingsFileName;
  IniFile ini(path);
  // Settings that could not be read are the user's, not ours to replace with defaults.
  if (!ini.LoadError().empty())
    throw std::runtime_error(ini.LoadError() +
                             "; it was left as it is and the settings were not saved");
  // Every completed save writes Dsf1, so its absence means a missing or never saved file.
  if (ini.ReadInteger(kSetup, "Dsf1", kNeverSavedMarker) == kNeverSavedMarker) {
    const auto templatePath = installDir / kTemplateFileName;
    if (std::filesystem::exists(templatePath)) {
      // Without these marks the coefficient loop below could skip channels in use, and the
      // template's coefficients would end up in kv.ini in place of the current ones.
      for (int ch = 0; ch <= st.ChannelCount && ch <= kMaxChannels; ++ch) {
        st.Wavelength.CoefficientsChanged[ch] = true;
      }
      // The template replaces the file; building on it in memory and renaming once keeps a
      // crash from leaving a half-copied kv.ini.
      IniFile fresh(templatePath);
      ini = std::move(fresh);
    }
  }

  ini.WriteInteger(kSetup, "DataSampleFreq", st.IntegrationMs);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    ini.WriteInteger(kSetup, "Dsf" + N(ch), st.ChannelIntegrationMs[ch]);
  }
  ini.WriteInteger(kSetup, "ScansToAvg", st.ScansToAverage);
  ini.WriteInteger(kSetup, "PixSmoothing", st.BoxcarLevel);
  ini.WriteInteger(kSetup, "TempComp", st.TempCompensation);
  ini.WriteInteger(kSetup, "NumChans", st.ChannelCount);
  ini.WriteInteger(kSetup, "SpectroType", st.SpectroType);
  ini.WriteInteger(kSetup, "SpectroMode", st.MeasurementMode);
  ini.WriteInteger(kSetup, "SpectroVer", st.SpectroVer);
  ini.WriteInteger(kSetup, "SpectroBus", st.SpectroBus);
  ini.WriteInteger(kSetup, "Tinterval", st.TimerIntervalMs);
  ini.WriteBool(kSetup, "SpectroMsg", st.WarningMessagesOn);
  ini.WriteBool(kSetup, "ContinuousAcq", st.ContinuousAcquisition);
  ini.WriteBool(kSetup, "Mod32smoothing", st.Mod32Enabled);
  ini.WriteInteger(kSetup, "ZoomSPX", st.ZoomStart);
  ini.WriteInteger(kSetup, "ZoomEPX", st.ZoomEnd);
  ini.WriteInteger(kSetup, "MAXdsf", st.MaxIntegrationMs);
  ini.WriteInteger(kSetup, "XTrate", st.XTimingLevel);
  // Stores whether the device was open at the time of saving, not the Installed value that was
  // loaded.
  ini.WriteBool(kSetup, "Installed", st.DeviceOpen);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    ini.WriteInteger(kSetup, "ClrChan" + N(ch), st.ChannelColor[ch]);
  }
  ini.WriteInteger(kSetup, "Persist", st.PersistLevel);
  ini.WriteInteger(kSetup, "SavGol", st.SavGolLevel);
  ini.WriteBool(kSetup, "AvgDrk", st.AverageDarkBaseline);
  ini.WriteBool(kSetup, "Muxenabled", st.Mux.Enabled);
  ini.WriteInteger(kSetup, "Muxchans", st.Mux.Chans);
  ini.WriteInteger(kSetup, "Muxbase", st.Mux.Base);
  ini.WriteInteger(kSetup, "Muxport", st.Mux.Port);
  // A fixed value; LoadSettings does not read this key.
  ini.WriteInteger(kSetup, "XTshift", 1);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    ini.WriteInteger(kSetup, "mgs" + N(ch), st.MultigraphStartNm[ch]);
    ini.WriteInteger(kSetup, "mge" + N(ch), st.MultigraphEndNm[ch]);
  }
  ini.WriteInteger(kSetup, "DrvGap", st.DerivativeGap);
  ini.WriteInteger(kSetup, "DrvDir", st.DerivativeType);
  ini.WriteString(kSetup, "Raman", FormatFixed(st.RamanLaserNm, 3, 1));
  ini.WriteString(kSetup, "RamAx", FormatFixed(st.RamanAxisLaserNm, 3, 1));
  ini.WriteString(kSetup, "SIDlib", st.SpectralIdLibraryFolder);
  for (int m = 1; m <= 6; ++m) {
    ini.WriteString(kSetup, "Ys" + N(m), FormatFixed(st.YMaxByMode[m], 6, 1));
    ini.WriteString(kSetup, "Yb" + N(m), FormatFixed(st.YMinByMode[m], 6, 1));
  }
  ini.WriteBool(kSetup, "MiniNIR", st.MiniNIR);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    // Channels with a GainTableKind of 0 or less are skipped, so their Dpgain and Dpbas entries
    // stay as they are in the file.
    if (st.Gain.GainTableKind[ch] <= 0) continue;
    for (int step = 1; step <= 5; ++step) {
      ini.WriteInteger(kSetup, "Dpgain" + N(step) + "c" + N(ch), st.Gain.Gain[ch][step]);
      ini.WriteInteger(kSetup, "Dpbas" + N(step) + "c" + N(ch), st.Gain.Baseline[ch][step]);
    }
  }

  for (int ch = 0; ch <= kMaxChannels; ++ch) {
    ini.WriteInteger("Address", "Unit" + N(ch), st.ChannelAddress[ch]);
  }

  const auto& wl = st.Wavelength;
  for (int ch = 0; ch <= kMaxChannels; ++ch) {
    // Unchanged sets are not rewritten, so their text in the file keeps all its digits. The marks
    // are not cleared here, so a changed set is written again by later saves.
    if (!wl.CoefficientsChanged[ch]) continue;
    const auto& k = wl.Coefficients[ch];
    const std::string c = "c" + N(ch);
    ini.WriteString(kCal, c + "a", FormatFixed(k.C1, 14, 12));
    ini.WriteString(kCal, c + "b", FormatFixed(k.C2, 14, 12));
    ini.WriteString(kCal, c + "c", FormatFixed(k.C3, 6, 3));
    ini.WriteString(kCal, c + "d", FormatFixed(k.C4, 14, 12));
  }
  const auto& rad = st.Radiometric;
  ini.WriteInteger(kCal, "csf", rad.CalDefaultMs);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    // The resolved time goes out. With csf 200, a channel from 1 to 3 that had no Csf entry is
    // saved as 200 and no longer follows a later change of csf.
    ini.WriteInteger(kCal, "Csf" + N(ch), st.ChannelCalIntegrationMs[ch]);
    ini.WriteString(kCal, "ap" + N(ch), FormatFixed(rad.AperturePercent[ch], 3, 1));
  }
  ini.WriteBool(kCal, "WattFluxCal", rad.WattFluxCal);
  ini.WriteBool(kCal, "WattSRCal", rad.WattSRCal);
  ini.WriteString(kCal, "Calname", rad.CalName);

  WriteIrradianceSettings(ini, st);

  ini.WriteBool("View", "Grid", st.GridOn);
  ini.WriteBool("View", "Gxor", st.BackgroundOn);
  ini.WriteBool("View", "Fatline", st.FatLine);
  ini.WriteBool("View", "Multigraph", st.Multigraph);

  const auto& user = st.User;
  ini.WriteInteger("UserConfig", "GPrompts", user.GPrompts);
  for (int i = 1; i <= 4; ++i) {
    ini.WriteString("UserConfig", "GPrompt" + N(i), user.GPrompt[i]);
    ini.WriteString("UserConfig", "GPromptl" + N(i), user.GPromptl[i]);
  }
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    ini.WriteString("UserConfig", "MGTitle" + N(ch), user.MGTitle[ch]);
  }
  // SaveAs names kv.ini because the object may have been built from the template, whose own path
  // is kv-new.ini.
  ini.SaveAs(path);
}

// Works on the name after its MyCal- prefix. MyCal-12-Lamp.cal leaves 12-Lamp.cal, the part before
// the dash gives 12 and the part between dash and dot gives Lamp. An empty name clears all three
// fields so that nothing of an earlier calibration stays.
void SplitCalName(state::RadiometricSettings& rad) {
  if (rad.CalName.empty()) {
    rad.CalNameWork.clear();
    rad.CalNamePart1.clear();
    rad.CalNamePart2.clear();
    return;
  }
  if (rad.CalName.find("MyCal-") != std::string::npos) rad.CalNameWork = rad.CalName.substr(6);
  const std::string& w = rad.CalNameWork;
  const auto dash = w.find('-');
  const auto dot = w.find('.');
  rad.CalNamePart1 = dash == std::string::npos ? std::string() : w.substr(0, dash);
  // At least one character must lie between dash and dot. For 12-.cal the dash is at 2 and the dot
  // at 3, so the second part is empty; a dot ahead of the dash would otherwise wrap the unsigned
  // length.
  if (dash != std::string::npos && dot != std::string::npos && dot > dash + 1) {
    rad.CalNamePart2 = w.substr(dash + 1, dot - dash - 1);
  } else {
    rad.CalNamePart2.clear();
  }
}

// Works on a freshly loaded file, so other settings changed in memory but not yet saved are not
// written along with this key.
void WriteSettingInteger(const std::filesystem::path& installDir, const std::string& section,
                         const std::string& key, long long value) {
  IniFile ini(installDir / kSettingsFileName);
  ini.WriteInteger(section, key, value);
  ini.Save();
}

void WriteSettingString(const std::filesystem::path& installDir, const std::string& section,
                        const std::string& key, const std::string& value) {
  IniFile ini(installDir / kSettingsFileName);
  ini.WriteString(section, key, value);
  ini.Save();
}

// Removes the whole section and rewrites the file; a later SaveSettings brings back the keys it
// writes in that section.
void EraseSettingsSection(const std::filesystem::path& installDir, const std::string& section) {
  IniFile ini(installDir / kSettingsFileName);
  ini.EraseSection(section);
  ini.Save();
}

}  // namespace veridan::instrument
