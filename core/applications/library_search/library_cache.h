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
#include <span>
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

// The cache file: a header, a table of entries in name order (file size and time, sums,
// name), the names, and one contiguous matrix of the entries' compared values, 64-byte
// aligned, so that a search scores straight from a read-only map of the file. The header and
// table carry one checksum, the matrix another.
std::string SerializeCache(const CacheContents& cache);
// The reader of the cache file's bytes: nullopt for anything that is not a whole, consistent
// cache (both checksums verified).
std::optional<CacheContents> ParseCache(std::string_view bytes);

// A cache file mapped read-only. Its header and table are checked when it is opened; its matrix
// checksum is checked by the first pass over every row (`RowsVerified`), which the search makes
// anyway, so a damaged matrix costs no extra pass when it is whole.
class MappedCache {
 public:
  struct Row {
    std::string_view Name;
    std::uint64_t Size;
    std::int64_t MTime;
    double Sxx;
    double Sum;
  };
  MappedCache() = default;
  MappedCache(const MappedCache&) = delete;
  MappedCache& operator=(const MappedCache&) = delete;
  MappedCache(MappedCache&& other) noexcept;
  MappedCache& operator=(MappedCache&& other) noexcept;
  ~MappedCache();

  // Maps `path` when it is a cache whose header and table are whole and consistent.
  static std::optional<MappedCache> Open(const std::filesystem::path& path);

  int Gap() const { return gap_; }
  ComparisonRange Range() const { return range_; }
  std::size_t Count() const { return count_; }
  Row RowAt(std::size_t k) const;
  std::span<const float> Values(std::size_t k) const;
  // Checksum of the matrix against the stored one; rows are summed in order by `Hasher`.
  class Hasher {
   public:
    void Add(std::span<const float> row);
    std::uint64_t Value() const;

   private:
    std::uint64_t lanes_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                               0x27D4EB2F165667C5ull};
    std::uint64_t length_ = 0;
  };
  std::uint64_t MatrixChecksum() const { return matrixSum_; }
  bool RowsVerified() const { return verified_; }
  void MarkVerified() { verified_ = true; }

 private:
  const char* base_ = nullptr;
  std::size_t length_ = 0;
  int gap_ = 0;
  ComparisonRange range_;
  std::size_t count_ = 0;
  std::size_t perRow_ = 0;
  std::size_t table_ = 0, names_ = 0, matrix_ = 0;
  std::uint64_t matrixSum_ = 0;
  bool verified_ = false;
};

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
  LibraryScores ScoreOnce(const std::filesystem::path& folder, const Transformed& sample, int gap,
                          ComparisonRange range, bool& damaged);
  bool useCache_;
  std::filesystem::path folder_;
  int gap_ = 0;
  ComparisonRange range_;
  bool loaded_ = false;
  std::optional<MappedCache> map_;
  // Entries read this session that the map does not hold (new or changed files).
  std::map<std::string, CacheEntry> fresh_;
};

}  // namespace veridan::applications::library_search
