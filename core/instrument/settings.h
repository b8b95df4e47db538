// The settings file kv.ini: loading every key into the runtime state with its load rules,
// saving the saved keys with the fresh-install template rule, and single-key writers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/state/instrument_state.h"

namespace veridan::common {
class IniFile;
}

namespace veridan::instrument {

inline constexpr const char* kSettingsFileName = "kv.ini";
inline constexpr const char* kTemplateFileName = "kv-new.ini";

// Shown after a processing-settings change while warning messages are enabled.
inline constexpr const char* kProcessingChangedWarning =
    "For best performance take a new Dark && Reference.\r(spectral processing configuration "
    "changed)\r Reference needed only for Absorb/Transmittance.\r Use Setup menu to disable this "
    "message.";

// Reads every key into `st` and applies the load rules. Returns the problems found, each a
// sentence naming kv.ini: a file that exists but cannot be read (every key then takes its
// default), or a float key that does not parse (that key takes its default). When there are
// problems the caller must not save over the file. (The dark/reference memory is loaded by the
// start-up sequence right after this.)
std::vector<std::string> LoadSettings(state::InstrumentState& st,
                                      const std::filesystem::path& installDir);

// Writes the saved keys, copying kv-new.ini over kv.ini first when kv.ini was never saved.
// The file is replaced atomically. (The start-up/shutdown sequence writes the dark/reference
// memory right after this.)
void SaveSettings(state::InstrumentState& st, const std::filesystem::path& installDir);

// The [Irrad] keys (units, user band, ICF smoothing), written at shutdown and by the radiometric
// unit commands at once.
void WriteIrradianceSettings(common::IniFile& ini, const state::InstrumentState& st);

// Splits the active calibration name into the two parts the status line shows.
void SplitCalName(state::RadiometricSettings& rad);

// Single-key writers: open kv.ini, write, replace it atomically.
void WriteSettingInteger(const std::filesystem::path& installDir, const std::string& section,
                         const std::string& key, long long value);
void WriteSettingString(const std::filesystem::path& installDir, const std::string& section,
                        const std::string& key, const std::string& value);
void EraseSettingsSection(const std::filesystem::path& installDir, const std::string& section);

}  // namespace veridan::instrument
