// SimpleIni in its case-insensitive form provides parsing and comment-preserving round trips;
// the typed readers add the Windows conversion rules on top.
#include "ini_file.h"

// Settings files are byte-oriented ASCII; no UTF conversion layer is needed.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "number_format.h"

namespace veridan::common {

struct IniFile::Impl {
  CSimpleIniA ini{false, false, false};
};

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)), impl_(new Impl) {
  impl_->ini.SetSpaces(false);
  std::error_code ec;
  // A missing file reads as empty. One that exists but cannot be read also reads as empty, and
  // remembers why, so that nothing saves over the user's values.
  if (std::filesystem::exists(std::filesystem::symlink_status(path_, ec)) ||
      std::filesystem::exists(path_, ec)) {
    try {
      loaded_ = ReadWholeFile(path_, 16u * 1024u * 1024u);
      existed_ = true;
      if (impl_->ini.LoadData(loaded_) < 0) loadError_ = "Cannot read " + path_.string();
    } catch (const std::exception& e) {
      loadError_ = e.what();
    }
  }
}

IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

bool IniFile::SectionExists(const std::string& section) const {
  return impl_->ini.GetSection(section.c_str()) != nullptr;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return def;
  const auto parsed = ParseInteger(v);
  if (!parsed) return def;
  // A hexadecimal value such as 0xFFFFFFFF names a 32-bit pattern and keeps it; a decimal value
  // that is no valid 32-bit number is unreadable and gives the default.
  const std::string_view text = Trim(v);
  const std::string_view digits =
      (!text.empty() && (text.front() == '-' || text.front() == '+')) ? text.substr(1) : text;
  const bool hex = digits.starts_with("0x") || digits.starts_with("0X") || digits.starts_with("$");
  if (!hex && (*parsed > 2147483647LL || *parsed < -2147483648LL)) return def;
  if (*parsed > 0xFFFFFFFFLL || *parsed < -2147483648LL) return def;
  return static_cast<int>(static_cast<unsigned int>(*parsed & 0xFFFFFFFFLL));
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return def;
  std::string s(Trim(v));
  // A value quoted as a whole is read without its quotes, as Windows does.
  if (s.size() >= 2 &&
      ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
    s = s.substr(1, s.size() - 2);
  return s;
}

double IniFile::ReadFloat(const std::string& section, const std::string& key,
                          const std::string& defText) const {
  const std::string text = ReadString(section, key, defText);
  const auto v = ParseFloat(text);
  if (v) return *v;
  if (!problems_) throw ConversionError(text);
  problems_->push_back(ConversionError(text).what() + std::string(" ([") + section + "] " + key +
                       " in " + path_.string() + ")");
  const auto fallback = ParseFloat(defText);
  if (!fallback) throw ConversionError(defText);
  return *fallback;
}

std::vector<std::string> IniFile::SectionKeys(const std::string& section) const {
  CSimpleIniA::TNamesDepend keys;
  impl_->ini.GetAllKeys(section.c_str(), keys);
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& k : keys) out.emplace_back(k.pItem);
  return out;
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
  impl_->ini.SetValue(section.c_str(), key.c_str(), std::to_string(value).c_str());
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  impl_->ini.SetValue(section.c_str(), key.c_str(), value ? "1" : "0");
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  impl_->ini.SetValue(section.c_str(), key.c_str(), value.c_str());
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  impl_->ini.Delete(section.c_str(), key.c_str());
}

void IniFile::EraseSection(const std::string& section) {
  impl_->ini.Delete(section.c_str(), nullptr);
}

void IniFile::Save() const {
  if (!loadError_.empty())
    throw std::runtime_error(loadError_ + "; it was left as it is and nothing was saved to it");
  SaveAs(path_);
}

void IniFile::SaveAs(const std::filesystem::path& path) const {
  std::string out;
  impl_->ini.Save(out, false);
  std::string crlf;
  crlf.reserve(out.size() + out.size() / 16);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) crlf.push_back('\r');
    crlf.push_back(out[i]);
  }
  if (existed_ && crlf == loaded_ && path == path_) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return;
  }
  WriteFileAtomic(path, crlf);
}

}  // namespace veridan::common
