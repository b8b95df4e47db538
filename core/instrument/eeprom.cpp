// Reading and writing the unit EEPROM records through the device library's 32-byte access.
#include "eeprom.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/ini_file.h"
#include "common/number_format.h"
#include "core/instrument/settings.h"
#include "core/platform/paths.h"

namespace veridan::instrument {

using common::FormatFixed;
using platform::MessageKind;
using state::Context;
using state::WavelengthCoefficients;

// True when the first count bytes are all in 32 to 127. An erased byte, 0xFF, fails the test,
// which is how a blank record is told from a written one. The count must not exceed the 32 bytes
// of a record.
bool RecordProgrammed(const EepromRecord& r, int count) {
  for (int i = 0; i < count; ++i)
    if (r[i] < 32 || r[i] > 127) return false;
  return true;
}

// Text ends at the first byte outside 32 to 126 and is padded back to 32 characters. A record
// filled with 0xFF therefore gives 32 spaces, and callers can search it and cut fields from it
// without checking the length.
std::string RecordText(const EepromRecord& r) {
  std::string text;
  for (auto b : r) {
    if (b < 32 || b > 126) break;
    text.push_back(static_cast<char>(b));
  }
  text.resize(32, ' ');
  return text;
}

// Longer text is cut at 32 bytes and shorter text is padded with spaces, not zeros, so the padding
// still passes RecordProgrammed.
EepromRecord TextRecord(const std::string& text) {
  EepromRecord r;
  r.fill(' ');
  for (std::size_t i = 0; i < r.size() && i < text.size(); ++i)
    r[i] = static_cast<std::uint8_t>(text[i]);
  return r;
}

// The value takes bytes 0 to 30 and byte 31 holds a separate digit, such as the detector type or
// the revision. ValueOf and DigitOf take the two apart again on reading.
EepromRecord CoefficientRecord(const std::string& valueText, char digit) {
  // A value wider than 31 characters is cut: the record is always 32 bytes.
  EepromRecord r = TextRecord(valueText.substr(0, 31));
  r[31] = static_cast<std::uint8_t>(digit);
  return r;
}

// Five gains, then five baselines, in three columns each: steps 1 to 5 start at 0, 3, 6, 9, 12 and
// at 15, 18, 21, 24, 27. ReadUnitEeprom cuts the record at these same offsets, so a change of
// layout has to be made in both places. Two spaces fill the record to 32.
std::string PotRecordText(const state::InstrumentState& st, int channel) {
  std::string text;
  for (int step = 1; step <= 5; ++step) text += FormatFixed(st.Gain.Gain[channel][step], 3, 0);
  for (int step = 1; step <= 5; ++step) text += FormatFixed(st.Gain.Baseline[channel][step], 3, 0);
  return text + "  ";
}

namespace {

bool Read(Context& ctx, std::uint16_t address, EepromRecord& r) {
  // Filled before the device is tested, so that with no device the record looks erased instead of
  // holding the previous contents.
  r.fill(0xFF);
  return ctx.device && ctx.device->EeRead(address, r.data());
}

bool Write(Context& ctx, std::uint16_t address, const EepromRecord& r) {
  return ctx.device && ctx.device->EeWrite(address, r.data());
}

bool InstallFileExists(const Context& ctx, const std::string& name) {
  return platform::FindFileCaseInsensitive(ctx.installDir, name).has_value();
}

// Byte 31 is left out: its digit would otherwise be read as part of the number.
std::optional<double> ValueOf(const EepromRecord& r) {
  return common::ParseFloat(std::string(r.begin(), r.begin() + 31));
}

// Returns -1 for anything but a digit, which lets callers tell a missing digit from a stored 0.
int DigitOf(std::uint8_t b) {
  return (b >= '0' && b <= '9') ? b - '0' : -1;
}

// Thrown by Number and IntegerField to leave ReadUnitEeprom from any record; its single handler
// shows the error.
struct NotANumber {};

double Number(const EepromRecord& r) {
  const auto v = ValueOf(r);
  if (!v) throw NotANumber{};
  return *v;
}

int IntegerField(const std::string& text, std::size_t pos, std::size_t len) {
  const auto v = common::ParseInteger(text.substr(pos, len));
  if (!v) throw NotANumber{};
  return static_cast<int>(*v);
}

// Updates the state and the settings file together so that they agree. Channel 0 with 0 pixels is
// what a detector type other than 5 or 6 stores.
void WriteInGaAsKeys(Context& ctx, int channel, int pixels) {
  ctx.state.InGaAsChannel = channel;
  ctx.state.InGaAsNumPix = pixels;
  common::IniFile ini(ctx.InstallFile(kSettingsFileName));
  ini.WriteInteger("INGAAS", "Channel", channel);
  ini.WriteInteger("INGAAS", "NumPix", pixels);
  ini.Save();
}

}  // namespace

// Reads without dialogs and without touching the program state. The scale in force is returned
// unchanged, with programmed still false, unless all four coefficient records read and parse. The
// serial number is independent of that and may be filled in even then.
UnitIdentity ReadUnitIdentity(platform::DeviceApi& device, const WavelengthCoefficients& inForce) {
  UnitIdentity id;
  id.unitScale = inForce;
  EepromRecord r;
  auto read = [&](std::uint16_t address) {
    r.fill(0xFF);
    return device.EeRead(address, r.data());
  };
  if (read(kUnitTextRecord) && RecordProgrammed(r, 1)) {
    const std::string text = RecordText(r);
    if (const auto hash = text.find('#'); hash != std::string::npos)
      id.serial = text.substr(hash + 1, text.find(' ', hash) - hash - 1);
  }
  std::optional<double> c[4];
  const std::uint16_t records[4] = {kC1Record, kC2Record, kC3Record, kC4Record};
  for (int i = 0; i < 4; ++i) {
    if (!read(records[i]) || (i == 0 && !RecordProgrammed(r))) return id;
    c[i] = ValueOf(r);
    if (!c[i]) return id;
  }
  // The coefficients are applied only after the loop, so a bad third record can't leave a mixed
  // set. A zero C1 or C2 keeps the value in force, while a zero in C3 or C4 is accepted as a real
  // value.
  if (*c[0] != 0) id.unitScale.C1 = *c[0];
  if (*c[1] != 0) id.unitScale.C2 = *c[1];
  id.unitScale.C3 = *c[2];
  id.unitScale.C4 = *c[3];
  id.programmed = true;
  return id;
}

// Loads channel n from the unit. The digit in byte 31 of each coefficient record takes effect as
// that record is read, but the coefficients themselves are collected in unit and stored only once
// all four have parsed. A blank C1 record ends the method without a message.
void ReadUnitEeprom(Context& ctx, int n) {
  auto& st = ctx.state;
  if (n < 1 || n > kMaxChannels) return;
  EepromRecord r;
  try {
    if (!Read(ctx, kC1Record, r)) return ctx.dialogs.ShowError("C1 eeRead Fails");
    if (!RecordProgrammed(r)) return;
    // Start from the channel's own set in unit scale, so a zero left in the unit keeps the
    // value already in force instead of halving it on conversion.
    WavelengthCoefficients unit = ProgramToUnitScale(st.Wavelength.Coefficients[n]);
    const double c1 = Number(r);
    if (c1 != 0) unit.C1 = c1;
    const int type = DigitOf(r[31]);
    // A byte that isn't a digit leaves the detector type and the InGaAs keys as they were. Type 5
    // stores 512 pixels for this channel and type 6 stores 1024.
    if (type >= 0) {
      st.ChannelDetectorType[n] = type;
      WriteInGaAsKeys(ctx, type == 5 || type == 6 ? n : 0,
                      type == 5 ? 512 : (type == 6 ? 1024 : 0));
    }

    if (!Read(ctx, kC2Record, r)) return ctx.dialogs.ShowError("C2 eeRead Fails");
    const double c2 = Number(r);
    if (c2 != 0) unit.C2 = c2;
    st.Unit.UnitRevision[n] = std::max(DigitOf(r[31]), 0);

    if (!Read(ctx, kC3Record, r)) return ctx.dialogs.ShowError("C3 eeRead Fails");
    unit.C3 = Number(r);
    // The digit can only raise the type: with 3 in force, a stored 2 changes nothing and a 4
    // replaces it. The version digit in the C4 record follows the same rule.
    if (const int d = DigitOf(r[31]); d >= 1 && d <= 8 && d > st.SpectroType) st.SpectroType = d;

    if (!Read(ctx, kC4Record, r)) return ctx.dialogs.ShowError("C4 eeRead Fails");
    unit.C4 = Number(r);
    if (const int d = DigitOf(r[31]); d >= 1 && d <= 8 && d > st.SpectroVer) st.SpectroVer = d;

    st.Wavelength.Coefficients[n] = UnitToProgramScale(unit);
    if (n == 1) st.Wavelength.Channel1Backup = st.Wavelength.Coefficients[1];
    st.Wavelength.CoefficientsChanged[n] = true;
    st.ChannelAddress[n] = n;

    // A failed read is tolerated here: the text becomes all spaces, so no marker is found and the
    // gain table kind is 0 unless a file below sets it.
    if (!Read(ctx, kUnitTextRecord, r)) r.fill(0xFF);
    const std::string text = RecordText(r);
    st.Unit.HotMapMarker = text.find('H') != std::string::npos;
    auto& kind = st.Gain.GainTableKind[n];
    kind =
        text.find("f1") != std::string::npos ? 1 : (text.find("f2") != std::string::npos ? 2 : 0);
    // These files override the kind given in the unit text. Fp256.txt is tested last and wins when
    // both exist.
    if (InstallFileExists(ctx, "Fp64.txt")) kind = 1;
    if (InstallFileExists(ctx, "Fp256.txt")) kind = 2;

    if (kind > 0) {
      st.Gain.CurrentGainLevel = 1;
      // The loop doesn't stop at a match, so the highest of g2 to g5 in the text wins; with none
      // of them the level stays 1.
      for (int g = 2; g <= 5; ++g)
        if (text.find("g" + std::to_string(g)) != std::string::npos) st.Gain.CurrentGainLevel = g;
      if (!Read(ctx, kPotRecord, r)) return;
      const auto printable =
          std::count_if(r.begin(), r.end(), [](std::uint8_t b) { return b >= 32 && b <= 126; });
      // One byte outside the printable range is enough to treat the pot record as not written.
      // Leaving here avoids the number error that parsing it could raise.
      if (printable < 32) return;
      const std::string pots(r.begin(), r.end());
      int gains[6] = {}, bases[6] = {};
      // All ten fields are parsed before any is stored, so one bad field leaves both the gain and
      // the baseline table as they were.
      for (int step = 1; step <= 5; ++step) {
        gains[step] = IntegerField(pots, 3 * (step - 1), 3);
        bases[step] = IntegerField(pots, 15 + 3 * (step - 1), 3);
      }
      // The mere presence of this file keeps the gains in force; the second file does the same for
      // the baselines, independently.
      if (!InstallFileExists(ctx, "eeskipdpgain"))
        for (int step = 1; step <= 5; ++step)
          st.Gain.Gain[n][step] = static_cast<std::uint8_t>(gains[step] & 0xFF);
      if (!InstallFileExists(ctx, "eeskipdpbase"))
        for (int step = 1; step <= 5; ++step)
          st.Gain.Baseline[n][step] = static_cast<std::uint8_t>(bases[step] & 0xFF);
    }
  } catch (const NotANumber&) {
    ctx.dialogs.Beep();
    ctx.dialogs.ShowError("OL eeRead");
    return;
  }
  // Outside the try block, since the import deals with its own unreadable numbers and doesn't
  // throw NotANumber.
  ImportHotPixelMap(ctx, n);
}

// Slots 1 to 4 are in the first record and 5 to 8 in the second, each as "k=" and a number of up
// to four characters. Reading stops at the first missing slot, so later ones are not used. The
// whole map is parsed before the settings section is erased. Two blank records leave that section
// with no stored pixels.
void ImportHotPixelMap(Context& ctx, int n) {
  auto& st = ctx.state;
  EepromRecord r1, r2;
  if (!Read(ctx, kHotMapRecord1, r1)) r1.fill(0xFF);
  if (!Read(ctx, kHotMapRecord2, r2)) r2.fill(0xFF);
  const std::string texts[2] = {RecordText(r1), RecordText(r2)};
  std::vector<int> pixels;
  for (int k = 1; k <= 8; ++k) {
    const std::string& text = texts[k <= 4 ? 0 : 1];
    const auto at = text.find(std::to_string(k) + "=");
    if (at == std::string::npos) break;
    const auto v = common::ParseInteger(text.substr(at + 2, 4));
    if (!v) {
      // The settings keep their previous map: nothing is erased for a record that doesn't read.
      ctx.dialogs.Beep();
      ctx.dialogs.ShowError("OL eeReadmap");
      return;
    }
    pixels.push_back(static_cast<int>(*v));
  }
  const std::string section = "Hotpix" + std::to_string(n);
  common::IniFile ini(ctx.InstallFile(kSettingsFileName));
  ini.EraseSection(section);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    ini.WriteInteger(section, "Pix" + std::to_string(i + 1), pixels[i]);
  // The marker adds kLastPixel as one more entry after those read, if a slot is free: with three
  // pixels it becomes Pix4. The flag is then cleared, so a second import without a new read of the
  // unit text doesn't add it again.
  if (st.Unit.HotMapMarker && pixels.size() < 8) {
    ini.WriteInteger(section, "Pix" + std::to_string(pixels.size() + 1), kLastPixel);
    st.Unit.HotMapMarker = false;
  }
  // Saved before LoadMap, so the new section is already on disk when the device loads its map.
  ini.Save();
  if (ctx.device) ctx.device->LoadMap();
}

namespace {

constexpr const char* kServiceCaption = "EEPROM set-up";

// Clamped because the record has one byte for it: 12 is stored as '9' and -1 as '0'.
char Digit(int v) {
  return static_cast<char>('0' + std::clamp(v, 0, 9));
}

// The service steps behind the "eesetup." file: unit text, hot-pixel map, revision, pots.
// Returns false when a failed write ends the whole procedure.
bool ServiceSteps(Context& ctx) {
  auto& st = ctx.state;
  EepromRecord r;
  if (!Read(ctx, kUnitTextRecord, r)) r.fill(0xFF);
  std::string unitText = RecordText(r);
  // Cancelling keeps the text read from the unit, which is then written back. Text over 32
  // characters is refused and asked for again, so TextRecord has nothing to cut.
  for (;;) {
    const auto answer =
        ctx.dialogs.Input(kServiceCaption, "Enter model-name   #serial-number", unitText);
    if (!answer) break;
    if (answer->size() > 32) {
      ctx.dialogs.ShowError("32 character max");
      continue;
    }
    unitText = *answer;
    break;
  }
  Write(ctx, kUnitTextRecord, TextRecord(unitText));

  EepromRecord m1, m2;
  if (!Read(ctx, kHotMapRecord1, m1)) m1.fill(0xFF);
  if (!Read(ctx, kHotMapRecord2, m2)) m2.fill(0xFF);
  const std::string mapTexts[2] = {RecordText(m1), RecordText(m2)};
  std::string current[9];
  for (int k = 1; k <= 8; ++k) {
    const auto& t = mapTexts[k <= 4 ? 0 : 1];
    const auto at = t.find(std::to_string(k) + "=");
    if (at != std::string::npos) current[k] = std::string(common::Trim(t.substr(at + 2, 4)));
  }
  std::string text;
  // Writes the slots gathered so far to the record that slot k belongs to. Empty text is skipped,
  // which leaves that record as it was.
  auto flush = [&](int k) {
    if (!text.empty()) Write(ctx, k <= 4 ? kHotMapRecord1 : kHotMapRecord2, TextRecord(text));
    text.clear();
  };
  for (int k = 1; k <= 8; ++k) {
    const std::string prompt = "Hot Map NNNN " + std::to_string(k) + " of 8 [0=exit]";
    long long value = 0;
    for (;;) {
      const auto answer = ctx.dialogs.Input(kServiceCaption, prompt, current[k]);
      const std::string a = answer ? std::string(common::Trim(*answer)) : std::string();
      if (a.empty()) break;
      if (const auto v = common::ParseInteger(a)) {
        value = *v;
        break;
      }
      ctx.dialogs.Beep();
    }
    if (value == 0) {
      // The space makes the text non-empty, so flush rewrites the record even when no slot was
      // entered in it. Leaving at slot 1 blanks the first record, and since the import stops at a
      // missing slot 1, old entries in the second are no longer used.
      text += " ";
      flush(k);
      break;
    }
    if (value > 0) {
      std::string field = std::to_string(value);
      // Padding to five characters keeps the entries apart: 12 at slot 1 gives "1=12   ", seven
      // characters, so four such entries take 28 of the 32 bytes.
      field.resize(std::max<std::size_t>(field.size(), 5), ' ');
      text += std::to_string(k) + "=" + field;
    }
    if (k == 4 || k == 8) flush(k);
  }

  const auto rev = ctx.dialogs.Input(kServiceCaption, "Enter OL rev#(m/m1=1): 0/1/2 ",
                                     std::to_string(st.Unit.UnitRevision[1]));
  const auto revValue = rev ? common::ParseInteger(*rev) : std::nullopt;
  // A cancelled or unreadable answer sets revision 0. WriteUnitEeprom stores this value with C2,
  // which is why the service steps run before that write.
  st.Unit.UnitRevision[1] = revValue ? static_cast<int>(*revValue) : 0;

  if (st.Gain.GainTableKind[1] > 0 && st.Gain.Gain[1][1] != 0) {
    ctx.clock.Wait(100);
    const std::string pots = PotRecordText(st, 1);
    const auto answer = ctx.dialogs.Input(kServiceCaption, "PressEnter = SAVE DPot values", pots);
    // The pots are written only if the offered text comes back unchanged; editing it or cancelling
    // skips the write. A failure here is the one case that makes the service steps return false.
    if (answer && *answer == pots && !Write(ctx, kPotRecord, TextRecord(pots))) {
      ctx.dialogs.ShowError("Dpot eeWrite fails");
      return false;
    }
  }
  return true;
}

}  // namespace

// Stores coefficients already in unit scale, and only for spectrometer type 3. The C1 record goes
// first and doubles as the test of the memory; the other records follow only if it holds.
void WriteUnitEeprom(Context& ctx, const WavelengthCoefficients& unit) {
  auto& st = ctx.state;
  if (st.SpectroType != 3) return;
  EepromRecord r;
  if (!Read(ctx, kC1Record, r)) return ctx.dialogs.ShowError("eeRead fails - or no eeprom");
  // A unit that already has a C1 value is left alone unless channel 1 is marked as changed; a
  // blank one is written regardless of that flag.
  if (RecordProgrammed(r, 15) && !st.Wavelength.CoefficientsChanged[1]) return;

  // The channel is clamped so that it is a valid index into the detector types.
  const int detector = st.ChannelDetectorType[std::clamp(st.CurrentChannel, 1, kMaxChannels)];
  if (!Write(ctx, kC1Record, CoefficientRecord(FormatFixed(unit.C1, 14, 12), Digit(detector))))
    return ctx.dialogs.ShowError("C1 eeWrite fails");
  // Reading back shows whether the memory kept printable data; the value itself is not compared.
  if (!Read(ctx, kC1Record, r) || !RecordProgrammed(r))
    return ctx.dialogs.ShowError("eeProm memory fails\rusing Veridan to save...");

  if (InstallFileExists(ctx, "eesetup.") || InstallFileExists(ctx, "eesetup")) {
    if (!ServiceSteps(ctx)) return;
  }

  if (!Write(ctx, kC2Record,
             CoefficientRecord(FormatFixed(unit.C2, 14, 12), Digit(st.Unit.UnitRevision[1]))))
    return ctx.dialogs.ShowError("C2 eeWrite fails");
  ctx.clock.Wait(100);
  // Each coefficient record carries its own digit: detector type in C1, revision in C2,
  // spectrometer type in C3 and version in C4. ReadUnitEeprom expects them in this order.
  if (!Write(ctx, kC3Record, CoefficientRecord(FormatFixed(unit.C3, 6, 3), Digit(st.SpectroType))))
    return ctx.dialogs.ShowError("C3 eeWrite fails");
  ctx.clock.Wait(100);
  if (!Write(ctx, kC4Record, CoefficientRecord(FormatFixed(unit.C4, 14, 12), Digit(st.SpectroVer))))
    return ctx.dialogs.ShowError("C4 eeWrite fails");

  const auto saved = [&] {
    ctx.dialogs.Message(MessageKind::Confirmation, "", "Saved to eeProm memory...", platform::kOk);
  };
  // The coefficients are stored by now, so an unreadable boot record, or one that already holds
  // the low vendor byte, still ends with the saved message.
  if (!Read(ctx, kBootRecord, r) || r[1] == (kUnitVendorId & 0xFF)) return saved();
  EepromRecord boot;
  boot.fill(0xFF);
  boot[0] = 0xB0;
  // Both ids are stored low byte first: 0x1234 would become 0x34, then 0x12.
  boot[1] = kUnitVendorId & 0xFF;
  boot[2] = kUnitVendorId >> 8;
  boot[3] = kUnitProductId & 0xFF;
  boot[4] = kUnitProductId >> 8;
  if (Write(ctx, kBootRecord, boot)) return saved();
  ctx.dialogs.ShowError("VID eeWrite fails");
}

bool UnitEepromWriter::WriteUnitCoefficients(Context& ctx, const WavelengthCoefficients& unitScale,
                                             std::string&) {
  // WriteUnitEeprom reports failures through the dialogs itself, so the result here is true in
  // each case and the message string stays untouched.
  WriteUnitEeprom(ctx, unitScale);
  return true;
}

}  // namespace veridan::instrument
