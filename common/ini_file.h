// INI files with the semantics the settings file was designed for: case-insensitive section
// and key names, 0x hexadecimal integers, defaults for unreadable integers, and atomic saves.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace veridan::common {

// Raised when a floating-point value held as text does not parse; its message names the text
// the way the original conversion error did.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& text)
      : std::runtime_error("'" + text + "' is not a valid floating point value") {}
};

class IniFile {
 public:
  // Loads `path` when it exists; a missing or unreadable file reads as empty.
  explicit IniFile(std::filesystem::path path);
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  const std::filesystem::path& Path() const { return path_; }
  // Why a file that exists could not be read (a folder, no permission, too large); empty when
  // it was read or does not exist. Save() refuses to replace such a file.
  const std::string& LoadError() const { return loadError_; }
  // Collects unconvertible float values instead of throwing; nullptr restores throwing.
  void CollectConversionErrors(std::vector<std::string>* problems) { problems_ = problems; }

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  // Integer keys: decimal or 0x hex; text that is not a whole number yields `def`.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // Booleans are integers: 0 is false, any other number true; unreadable text yields `def`.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // A float kept as text: a missing key converts `defText`; text that is not a number throws
  // ConversionError, or, while a problem list is attached, is recorded there (naming the
  // section, key and text) and reads as `defText`.
  double ReadFloat(const std::string& section, const std::string& key,
                   const std::string& defText) const;
  std::vector<std::string> SectionKeys(const std::string& section) const;

  void WriteInteger(const std::string& section, const std::string& key, long long value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

  // Writes the whole file atomically (temporary name, then rename); CR LF line ends.
  void Save() const;
  // The same, to another file (the content was read from a template, say). Saving to the file
  // it was read from the very bytes it holds leaves the file alone: a run that changes nothing
  // neither rewrites the settings nor fails on a full disk.
  void SaveAs(const std::filesystem::path& path) const;

 private:
  struct Impl;
  std::filesystem::path path_;
  std::string loadError_;
  std::string loaded_;  // the file's bytes as read: saving the same bytes writes nothing
  bool existed_ = false;
  std::vector<std::string>* problems_ = nullptr;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veridan::common
