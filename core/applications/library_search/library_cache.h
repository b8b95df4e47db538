// Reading a library folder for the search: the .LIB entries, their transformed form, and a
// cache of transformed entries kept in memory and beside the entries on disk. A cached entry
// is used only while its file keeps the size and modification time it had when cached, and
// the cache file is checked whole (magic, parameters, lengths, checksum) before any of it is
// believed; the cache changes nothing but speed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/applications/library_search/search.h"

namespace veridan::applications::library_search {

inline constexpr const char* kCacheFileName = ".veridan-library.cache";

struct LibraryFile {
  std::string Name;  // file name without its last four characters
  std::filesystem::path Path;
  std::uintmax_t Size = 0;
  std::int64_t MTime = 0;  // file-clock ticks
};

// The folder's files whose upper-cased name ends in ".LIB", in name order.
std::vector<LibraryFile> ListLibrary(const std::filesystem::path& folder);

// A library entry as a 2051-pixel spectrum (missing trailing pixels repeat the last value);
// nullopt with `error` set when the file cannot be read.
std::optional<Spectrum> ReadLibrarySpectrum(const std::filesystem::path& path, std::string& error);

struct CacheEntry {
  std::uintmax_t Size = 0;
  std::int64_t MTime = 0;
  Transformed Data;
};

struct CacheContents {
  int Gap = 0;
  ComparisonRange Range;
  std::map<std::string, CacheEntry> Entries;
};

// The cache file's bytes and their reader; the reader returns nullopt for anything that is
// not a whole, consistent cache.
std::string SerializeCache(const CacheContents& cache);
std::optional<CacheContents> ParseCache(std::string_view bytes);

struct LibraryScores {
  std::vector<ScoredEntry> Scores;      // every readable entry, in name order
  std::vector<std::string> Unreadable;  // "name: reason"
  int FromCache = 0;
  int Transformed = 0;
};

class LibraryIndex {
 public:
  explicit LibraryIndex(bool useCache = true) : useCache_(useCache) {}
  // Scores every entry of `folder` against the transformed sample.
  LibraryScores Score(const std::filesystem::path& folder, const Transformed& sample, int gap,
                      ComparisonRange range);

 private:
  bool useCache_;
  std::filesystem::path folder_;
  CacheContents memory_;
  bool loaded_ = false;
};

}  // namespace veridan::applications::library_search
