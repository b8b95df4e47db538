// Library folder reading and the transformed-entry cache.
#include "core/applications/library_search/library_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>
#include <utility>

#include "common/atomic_file.h"
#include "core/files/spectrum_data.h"

namespace veridan::applications::library_search {

namespace fs = std::filesystem;

namespace {

// Layout of the cache file (all little-endian, as the machine writes it):
//   0  magic "VRDLIBC3"       8  file length        16 table checksum   24 matrix checksum
//  32  gap  36 first  40 last  44 count  48 values per row  52 name bytes
//  56  count rows of 40 bytes: size u64, mtime i64, sxx f64, sum f64, name offset u32,
//      name length u32; then the names; zero padding to a multiple of 64; then the matrix
//      (count x values per row floats). The table checksum covers bytes 32 up to the matrix.
constexpr char kMagic[8] = {'V', 'R', 'D', 'L', 'I', 'B', 'C', '3'};
// The head and row sizes go with the literal offsets used in Serialize, CheckLayout, ParseCache
// and RowAt. A change to one needs the others changed too, and a new magic so that files in the
// old layout are turned down.
constexpr std::size_t kHead = 56;
constexpr std::size_t kRow = 40;
constexpr std::size_t kAlign = 64;
constexpr std::uint32_t kMaxName = 4096;

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Copying through memcpy reads a value at any alignment and without aliasing trouble; the 64-bit
// fields need not lie on an 8-byte address.
template <typename T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(char* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

std::size_t AlignUp(std::size_t n) {
  return (n + kAlign - 1) / kAlign * kAlign;
}

// Writer and reader both derive the row length here, so the stored length serves as a cross-check.
// The clamp to 0 keeps a negative length from wrapping to a huge size.
std::size_t ExpectedPerRow(ComparisonRange range, int gap) {
  return static_cast<std::size_t>(std::max(0, ComparedPixels(range, gap).Length()));
}

// Table, Names and Matrix are byte offsets from the start of the file; Count and PerRow count rows
// and floats.
struct Layout {
  int Gap = 0;
  ComparisonRange Range;
  std::size_t Count = 0, PerRow = 0, Table = kHead, Names = 0, Matrix = 0;
  std::uint64_t MatrixSum = 0;
};

// Everything but the matrix's checksum: sizes that add up to the file's exactly, names in
// strictly increasing order laid end to end, zero padding, the table checksum.
std::optional<Layout> CheckLayout(std::string_view bytes) {
  if (bytes.size() < kHead || bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, 8)) {
    return std::nullopt;
  }
  const char* p = bytes.data();
  if (Load<std::uint64_t>(p + 8) != bytes.size()) return std::nullopt;
  Layout l;
  l.MatrixSum = Load<std::uint64_t>(p + 24);
  const auto gap = Load<std::int32_t>(p + 32);
  const auto first = Load<std::int32_t>(p + 36);
  const auto last = Load<std::int32_t>(p + 40);
  const auto count = Load<std::uint32_t>(p + 44);
  const auto perRow = Load<std::uint32_t>(p + 48);
  const auto nameBytes = Load<std::uint32_t>(p + 52);
  if (first < 0 || last > kLastPixel || first > last) return std::nullopt;
  l.Gap = gap;
  l.Range = {first, last};
  if (perRow != ExpectedPerRow(l.Range, l.Gap)) return std::nullopt;
  const std::size_t room = bytes.size() - kHead;
  // Dividing the room avoids a product that could overflow. The count is tested first, so the
  // subtraction for the name bytes cannot go below zero.
  if (count > room / kRow || nameBytes > room - count * kRow) return std::nullopt;
  l.Count = count;
  l.PerRow = perRow;
  l.Names = kHead + l.Count * kRow;
  // Two rows with 12 name bytes: the names start at 56 + 80 = 136 and end at 148, so the matrix
  // starts at 192 after 44 zero bytes.
  l.Matrix = AlignUp(l.Names + nameBytes);
  // The order matters: the first test keeps the subtractions from wrapping, the division bounds
  // the count before the exact product is formed, and max(..., 1) avoids dividing by zero when
  // rows hold no values.
  if (l.Matrix > bytes.size() ||
      (bytes.size() - l.Matrix) / sizeof(float) / std::max<std::size_t>(l.PerRow, 1) < l.Count ||
      bytes.size() - l.Matrix != l.Count * l.PerRow * sizeof(float)) {
    return std::nullopt;
  }
  for (std::size_t k = l.Names + nameBytes; k < l.Matrix; ++k) {
    if (p[k] != 0) return std::nullopt;
  }
  std::size_t at = 0;
  std::string_view previous;
  for (std::size_t k = 0; k < l.Count; ++k) {
    const char* row = p + kHead + k * kRow;
    const auto offset = Load<std::uint32_t>(row + 32);
    const auto length = Load<std::uint32_t>(row + 36);
    // Each name must begin where the one before ended, so `at` never passes nameBytes and the
    // subtraction stays in range.
    if (offset != at || length > kMaxName || length > nameBytes - at) return std::nullopt;
    const std::string_view name(p + l.Names + at, length);
    // Strict order rules out duplicates and is what lets ScoreOnce walk the rows alongside the
    // sorted file list.
    if (k > 0 && !(previous < name)) return std::nullopt;
    previous = name;
    at += length;
  }
  if (at != nameBytes) return std::nullopt;
  // Runs last because it reads the whole table. The matrix sum is only handed on in the layout;
  // ParseCache and ScoreOnce compare it once they have gone through the rows.
  if (Fnv1a(bytes.substr(32, l.Matrix - 32)) != Load<std::uint64_t>(p + 16)) return std::nullopt;
  return l;
}

// Name and Values are views, so the strings and float arrays behind them must stay alive until
// Serialize returns.
struct OutRow {
  std::string_view Name;
  std::uint64_t Size;
  std::int64_t MTime;
  double Sxx, Sum;
  std::span<const float> Values;
};

// Rows must come in strictly increasing name order, or CheckLayout will refuse the result. The
// buffer starts zero-filled, which supplies the padding CheckLayout asks for.
std::string Serialize(int gap, ComparisonRange range, const std::vector<OutRow>& rows) {
  const std::size_t perRow = ExpectedPerRow(range, gap);
  std::size_t nameBytes = 0;
  for (const auto& r : rows) nameBytes += r.Name.size();
  const std::size_t names = kHead + rows.size() * kRow;
  const std::size_t matrix = AlignUp(names + nameBytes);
  std::string out(matrix + rows.size() * perRow * sizeof(float), '\0');
  char* p = out.data();
  std::memcpy(p, kMagic, sizeof kMagic);
  Store(p + 8, static_cast<std::uint64_t>(out.size()));
  Store(p + 32, static_cast<std::int32_t>(gap));
  Store(p + 36, static_cast<std::int32_t>(range.First));
  Store(p + 40, static_cast<std::int32_t>(range.Last));
  Store(p + 44, static_cast<std::uint32_t>(rows.size()));
  Store(p + 48, static_cast<std::uint32_t>(perRow));
  Store(p + 52, static_cast<std::uint32_t>(nameBytes));
  MappedCache::Hasher hasher;
  std::size_t at = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    char* row = p + kHead + k * kRow;
    Store(row, r.Size);
    Store(row + 8, r.MTime);
    Store(row + 16, r.Sxx);
    Store(row + 24, r.Sum);
    Store(row + 32, static_cast<std::uint32_t>(at));
    Store(row + 36, static_cast<std::uint32_t>(r.Name.size()));
    std::memcpy(p + names + at, r.Name.data(), r.Name.size());
    at += r.Name.size();
    // Rows of another length cannot arise from one transform; a short one is zero-filled.
    const std::size_t n = std::min(perRow, r.Values.size());
    std::memcpy(p + matrix + k * perRow * sizeof(float), r.Values.data(), n * sizeof(float));
    // Hashes the row as it lies in the output, including any zero-filled tail, because that is
    // what a reader will hash.
    hasher.Add({reinterpret_cast<const float*>(p + matrix + k * perRow * sizeof(float)), perRow});
  }
  Store(p + 24, hasher.Value());
  // Starts at byte 32, so the length and the two checksums are not covered. It has to follow the
  // loop, since it hashes the finished rows and names.
  Store(p + 16, Fnv1a(std::string_view(out).substr(32, matrix - 32)));
  return out;
}

}  // namespace

// Lists the regular files ending in .lib, in any letter case, sorted by name without the ending:
// "Zinc.LIB" becomes "Zinc". A folder that cannot be opened gives an empty list, the same as a
// folder with no library files.
std::vector<LibraryFile> ListLibrary(const fs::path& folder) {
  std::vector<LibraryFile> files;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return files;
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name(d->d_name);
    if (name.size() < 4) continue;
    std::string tail(name.substr(name.size() - 4));
    for (auto& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (tail == ".LIB") names.emplace_back(name);
  }
  // One stat per entry on every search: for large libraries the stats dominate the search,
  // so they run on several threads (each writes only its own slots).
  const int fd = ::dirfd(dir);
  std::vector<struct stat> stats(names.size());
  // Uses char and not bool because vector<bool> packs neighbours into shared bytes, and threads
  // writing adjacent slots would then race.
  std::vector<char> ok(names.size(), 0);
  auto statRange = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      // With flags 0 a symbolic link is followed, so a link to a regular file counts as a library
      // file.
      ok[k] = ::fstatat(fd, names[k].c_str(), &stats[k], 0) == 0 && S_ISREG(stats[k].st_mode);
    }
  };
  // hardware_concurrency() may return 0 when the number is unknown; the clamp turns that into 1
  // and so keeps the division below valid.
  const std::size_t threads =
      names.size() < 2000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> workers;
  // Rounds up so that no name is left over: 2001 names on 8 threads give chunks of 251, and the
  // last thread takes the remaining 244. This thread does the first chunk itself.
  const std::size_t chunk = (names.size() + threads - 1) / threads;
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t from = std::min(names.size(), t * chunk);
    const std::size_t to = std::min(names.size(), from + chunk);
    workers.emplace_back(statRange, from, to);
  }
  statRange(0, std::min(names.size(), chunk));
  // All workers must be done before the folder is closed, because they stat through its
  // descriptor.
  for (auto& w : workers) w.join();
  ::closedir(dir);

  files.reserve(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!ok[k]) continue;
    LibraryFile f;
    f.Name = names[k].substr(0, names[k].size() - 4);
    f.Path = folder / names[k];
    f.Size = static_cast<std::uintmax_t>(stats[k].st_size);
    f.MTime =
        static_cast<std::int64_t>(stats[k].st_mtim.tv_sec) * 1000000000 + stats[k].st_mtim.tv_nsec;
    files.push_back(std::move(f));
  }
  // readdir gives no fixed order. ScoreOnce's walk and the cache's name check both rely on this
  // sort.
  std::sort(files.begin(), files.end(),
            [](const LibraryFile& a, const LibraryFile& b) { return a.Name < b.Name; });
  return files;
}

// Fills a spectrum of fixed length from the file's y values and ignores any beyond
// kSpectrumLength. `error` is set only when nullopt is returned.
std::optional<Spectrum> ReadLibrarySpectrum(const fs::path& path, std::string& error) {
  const auto read = files::ReadSpectrumData(path);
  if (!read.data) {
    error = read.error;
    return std::nullopt;
  }
  const auto& y = read.data->y;
  if (y.empty()) {
    error = "no values";
    return std::nullopt;
  }
  Spectrum s{};
  for (int p = 0; p < kSpectrumLength; ++p) {
    // A short file repeats its last value: with y = {1, 2, 3}, pixel 2 and all later ones get 3.
    s[p] = y[std::min<std::size_t>(p, y.size() - 1)];
  }
  return s;
}

std::string SerializeCache(const CacheContents& cache) {
  std::vector<OutRow> rows;
  rows.reserve(cache.Entries.size());
  for (const auto& [name, e] : cache.Entries) {
    rows.push_back({name, e.Size, e.MTime, e.Data.Sxx, e.Data.Sum, e.Data.Values});
  }
  return Serialize(cache.Gap, cache.Range, rows);
}

// Copies every row out of the bytes, unlike MappedCache, and checks the matrix sum before
// returning, so a caller gets either a complete, matching cache or nothing.
std::optional<CacheContents> ParseCache(std::string_view bytes) {
  const auto l = CheckLayout(bytes);
  if (!l) return std::nullopt;
  CacheContents c;
  c.Gap = l->Gap;
  c.Range = l->Range;
  MappedCache::Hasher hasher;
  for (std::size_t k = 0; k < l->Count; ++k) {
    const char* row = bytes.data() + kHead + k * kRow;
    CacheEntry e;
    e.Size = Load<std::uint64_t>(row);
    e.MTime = Load<std::int64_t>(row + 8);
    e.Data.Sxx = Load<double>(row + 16);
    e.Data.Sum = Load<double>(row + 24);
    e.Data.Values.resize(l->PerRow);
    std::memcpy(e.Data.Values.data(), bytes.data() + l->Matrix + k * l->PerRow * sizeof(float),
                l->PerRow * sizeof(float));
    hasher.Add(e.Data.Values);
    const std::string_view name(bytes.data() + l->Names + Load<std::uint32_t>(row + 32),
                                Load<std::uint32_t>(row + 36));
    c.Entries.emplace(std::string(name), std::move(e));
  }
  if (hasher.Value() != l->MatrixSum) return std::nullopt;
  return c;
}

// The sum depends on the row boundaries as well as the data, because each call starts again at
// lane 0 and fills up its own tail. Writer and readers must therefore add the same rows, one at a
// time and in the same order.
void MappedCache::Hasher::Add(std::span<const float> row) {
  // Four independent multiply-rotate lanes over 64-bit words: several bytes per cycle, so
  // checking an 80 MB matrix costs a fraction of scoring it.
  const char* p = reinterpret_cast<const char*>(row.data());
  const std::size_t bytes = row.size() * sizeof(float);
  std::size_t i = 0;
  auto mix = [](std::uint64_t h, std::uint64_t w) {
    h ^= w * 0x87C37B91114253D5ull;
    h = (h << 31) | (h >> 33);
    return h * 0x4CF5AD432745937Full;
  };
  for (; i + 32 <= bytes; i += 32) {
    for (int k = 0; k < 4; ++k) lanes_[k] = mix(lanes_[k], Load<std::uint64_t>(p + i + 8 * k));
  }
  // At most 31 bytes are left, so at most four lanes are touched. A row of 9 floats is 36 bytes:
  // one full block, then 4 bytes widened with zeros into lane 0.
  for (int k = 0; i < bytes; i += 8, ++k) {
    std::uint64_t w = 0;
    std::memcpy(&w, p + i, std::min<std::size_t>(8, bytes - i));
    lanes_[k] = mix(lanes_[k], w);
  }
  length_ += bytes;
}

std::uint64_t MappedCache::Hasher::Value() const {
  // Starting from the byte count tells apart inputs that differ only in the zeros filled in at a
  // row's tail.
  std::uint64_t h = length_ * 0x9E3779B97F4A7C15ull;
  for (auto lane : lanes_) {
    h ^= lane;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
  }
  return h;
}

MappedCache::MappedCache(MappedCache&& other) noexcept {
  *this = std::move(other);
}

// Frees its own mapping, then takes over the other's and leaves that one null, so the region is
// unmapped just once. The address does not change, so views into the moved mapping stay valid
// until the new owner lets it go.
MappedCache& MappedCache::operator=(MappedCache&& other) noexcept {
  if (this != &other) {
    if (base_) ::munmap(const_cast<char*>(base_), length_);
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    gap_ = other.gap_;
    range_ = other.range_;
    count_ = other.count_;
    perRow_ = other.perRow_;
    table_ = other.table_;
    names_ = other.names_;
    matrix_ = other.matrix_;
    matrixSum_ = other.matrixSum_;
    verified_ = other.verified_;
  }
  return *this;
}

MappedCache::~MappedCache() {
  if (base_) ::munmap(const_cast<char*>(base_), length_);
}

// Maps the file and checks its table; any failure gives nullopt, which callers treat as having no
// cache. The matrix is not checked here: the caller hashes the rows during its first pass and then
// calls MarkVerified.
std::optional<MappedCache> MappedCache::Open(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kHead)) {
    ::close(fd);
    return std::nullopt;
  }
  // The file is only ever replaced by a rename, never rewritten in place, so the mapped inode
  // keeps its length for as long as it is mapped. Populating the map at once saves a fault
  // per page on the first pass.
  void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                   MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (m == MAP_FAILED) return std::nullopt;
  MappedCache c;
  // `c` owns the mapping from here on, so the early return for a bad layout also unmaps it.
  c.base_ = static_cast<const char*>(m);
  c.length_ = static_cast<std::size_t>(st.st_size);
  const auto l = CheckLayout(std::string_view(c.base_, c.length_));
  if (!l) return std::nullopt;
  c.gap_ = l->Gap;
  c.range_ = l->Range;
  c.count_ = l->Count;
  c.perRow_ = l->PerRow;
  c.table_ = l->Table;
  c.names_ = l->Names;
  c.matrix_ = l->Matrix;
  c.matrixSum_ = l->MatrixSum;
  return c;
}

// `k` must be below Count(); it is not checked here. The name is a view into the mapping and ends
// with it.
MappedCache::Row MappedCache::RowAt(std::size_t k) const {
  const char* row = base_ + table_ + k * kRow;
  return {std::string_view(base_ + names_ + Load<std::uint32_t>(row + 32),
                           Load<std::uint32_t>(row + 36)),
          Load<std::uint64_t>(row), Load<std::int64_t>(row + 8), Load<double>(row + 16),
          Load<double>(row + 24)};
}

std::span<const float> MappedCache::Values(std::size_t k) const {
  // The cast relies on alignment: a mapping starts on a page boundary and the matrix at a multiple
  // of 64, so every float is aligned.
  return {reinterpret_cast<const float*>(base_ + matrix_ + k * perRow_ * sizeof(float)), perRow_};
}

// Repeats the search once when the mapped matrix proves damaged. loaded_ stays true, so the second
// pass does not open the bad file again but transforms the library files anew and then replaces
// the cache.
LibraryScores LibraryIndex::Score(const fs::path& folder, const Transformed& sample, int gap,
                                  ComparisonRange range) {
  bool damaged = false;
  LibraryScores out = ScoreOnce(folder, sample, gap, range, damaged);
  if (damaged) {
    // The matrix did not match its checksum: nothing from the map is believed.
    map_.reset();
    fresh_.clear();
    out = ScoreOnce(folder, sample, gap, range, damaged);
  }
  return out;
}

// Walks the sorted file list and the mapped rows together, like a merge. Each file's data comes
// from fresh_ if size and time match, else from its mapped row if that matches, else from the file
// itself. `keep` gathers the rows for a new cache file along the way.
LibraryScores LibraryIndex::ScoreOnce(const fs::path& folder, const Transformed& sample, int gap,
                                      ComparisonRange range, bool& damaged) {
  LibraryScores out;
  const auto files = ListLibrary(folder);
  const fs::path cachePath = folder / kCacheFileName;
  // Transformed values hold for one gap and range only, so a change drops everything held in
  // memory. With the cache off this happens on every search, so nothing is carried over.
  if (!useCache_ || folder != folder_ || gap != gap_ || range.First != range_.First ||
      range.Last != range_.Last) {
    folder_ = folder;
    gap_ = gap;
    range_ = range;
    map_.reset();
    fresh_.clear();
    loaded_ = false;
  }
  if (useCache_ && !loaded_) {
    // Set before the open, so a missing or refused cache file is not tried again on each search.
    loaded_ = true;
    map_ = MappedCache::Open(cachePath);
    if (map_ && (map_->Gap() != gap || map_->Range().First != range.First ||
                 map_->Range().Last != range.Last)) {
      map_.reset();
    }
  }

  const std::size_t rows = map_ ? map_->Count() : 0;
  // The checksum is computed during scoring to save a separate pass. Every mapped row must be
  // hashed exactly once and in order, including rows skipped here and those left over after the
  // loop.
  const bool verifying = map_ && !map_->RowsVerified();
  MappedCache::Hasher hasher;
  bool dropped = false;  // a mapped row no longer stands for a readable file
  std::size_t freshUsed = 0;
  std::vector<OutRow> keep;
  keep.reserve(files.size());
  out.Scores.reserve(files.size());
  std::size_t row = 0;
  for (const auto& f : files) {
    while (row < rows && map_->RowAt(row).Name < f.Name) {
      if (verifying) hasher.Add(map_->Values(row));
      dropped = true;
      ++row;
    }
    const bool mapped = row < rows && map_->RowAt(row).Name == f.Name;
    if (mapped && verifying) hasher.Add(map_->Values(row));
    auto it = fresh_.find(f.Name);
    // fresh_ comes first because its entries were read in this session and may be newer than the
    // mapped row of the same name.
    if (it != fresh_.end() && it->second.Size == f.Size && it->second.MTime == f.MTime) {
      ++out.FromCache;
      ++freshUsed;
      const auto& d = it->second.Data;
      out.Scores.push_back({f.Name, library_search::Score(sample, d)});
      keep.push_back({f.Name, f.Size, f.MTime, d.Sxx, d.Sum, d.Values});
      // The mapped row is out of date beside the fresh entry, so the cache file has to be written
      // again.
      dropped |= mapped;
    } else if (mapped && map_->RowAt(row).Size == f.Size && map_->RowAt(row).MTime == f.MTime) {
      if (it != fresh_.end()) fresh_.erase(it);
      ++out.FromCache;
      const auto r = map_->RowAt(row);
      const auto values = map_->Values(row);
      out.Scores.push_back({f.Name, library_search::Score(sample, values, r.Sxx, r.Sum)});
      keep.push_back({f.Name, f.Size, f.MTime, r.Sxx, r.Sum, values});
    } else {
      std::string error;
      auto spectrum = ReadLibrarySpectrum(f.Path, error);
      dropped |= mapped;
      if (!spectrum) {
        // A file that cannot be read is not stored anywhere, so each later search tries it again.
        out.Unreadable.push_back(f.Name + ": " + error);
        if (it != fresh_.end()) fresh_.erase(it);
      } else {
        auto& e = fresh_
                      .insert_or_assign(
                          f.Name, CacheEntry{f.Size, f.MTime, Transform(*spectrum, gap, range)})
                      .first->second;
        ++out.Transformed;
        ++freshUsed;
        out.Scores.push_back({f.Name, library_search::Score(sample, e.Data)});
        // Map nodes stay put while others are added or erased, so this view of the entry's values
        // stays valid until the cache is written.
        keep.push_back({f.Name, f.Size, f.MTime, e.Data.Sxx, e.Data.Sum, e.Data.Values});
      }
    }
    if (mapped) ++row;
  }
  for (; row < rows; ++row) {
    if (verifying) hasher.Add(map_->Values(row));
    dropped = true;
  }
  if (verifying) {
    if (hasher.Value() != map_->MatrixChecksum()) {
      damaged = true;
      // Scores made from the mapped rows cannot be relied on now, so all results are dropped and
      // `damaged` tells Score to start over.
      return {};
    }
    map_->MarkVerified();
  }
  // Entries read this session whose files have gone since.
  if (freshUsed != fresh_.size()) {
    std::map<std::string, CacheEntry> kept;
    for (const auto& f : files) {
      // Moving whole nodes copies no values and leaves their addresses alone, which the views in
      // `keep` depend on.
      auto node = fresh_.extract(f.Name);
      if (!node.empty()) kept.insert(std::move(node));
    }
    fresh_ = std::move(kept);
  }
  // An unchanged library writes nothing; one new, changed or removed file rewrites the whole
  // cache.
  if (useCache_ && (out.Transformed > 0 || dropped)) {
    try {
      // `keep` still points into the old mapping and fresh_, so the new bytes must be built before
      // either is replaced. fresh_ is emptied only once the new file is mapped; otherwise its
      // entries still serve the next search.
      common::WriteFileAtomic(cachePath, Serialize(gap, range, keep));
      keep.clear();
      // The new file holds every entry: map it and forget the copies.
      map_ = MappedCache::Open(cachePath);
      if (map_) fresh_.clear();
    } catch (const std::exception&) {
      // A read-only library still searches; it just stays uncached on disk.
    }
  }
  return out;
}

}  // namespace veridan::applications::library_search
