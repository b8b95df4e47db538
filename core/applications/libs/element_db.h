// The element line database of the LIBS identification (KVSID.db / KVSID.dat and a project's
// companion .db): one element a line, three line wavelengths then the name.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veridan::applications::libs {

inline constexpr int kMinElements = 83;
inline constexpr int kMaxElements = 103;

struct Element {
  std::string Name;              // as read: the separating blank included
  std::array<float, 3> Lines{};  // nm; 0 = no line
  // Grid columns: the first four characters, and the text after the first "-".
  std::string Symbol() const;
  std::string ElementName() const;
};

using ElementTable = std::vector<Element>;

struct DatabaseRead {
  std::optional<ElementTable> Table;
  std::string Error;
};

// Reads at most 103 lines; fewer than 83 is an error, and so is a file none of whose lines
// is an element (a name with at least one line wavelength above 0). A number that does not parse
// ends the numbers of its line: the rest of the line from there is the name.
DatabaseRead ParseElementDatabase(std::string_view text);
DatabaseRead ReadElementDatabase(const std::filesystem::path& path);

// "%3.3f", "  %3.3f", "  %3.3f", the name, CR LF.
std::string FormatElementDatabase(const ElementTable& table);
// Replaced atomically; throws std::runtime_error on failure.
void WriteElementDatabase(const std::filesystem::path& path, const ElementTable& table);

// KVSID.db when present in the install folder, else KVSID.dat; nullopt when neither exists.
std::optional<std::filesystem::path> FindElementDatabase(const std::filesystem::path& installDir);

}  // namespace veridan::applications::libs
