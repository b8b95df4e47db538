// Library folder reading and the transformed-entry cache.
#include "core/applications/library_search/library_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "common/atomic_file.h"
#include "core/files/spectrum_data.h"

namespace veridan::applications::library_search {

namespace fs = std::filesystem;

namespace {

// Scores a sample against the entries of a folder while transforming only those that are new or
// changed. LibraryIndex::Score lists the folder, takes the cache from memory or once from disk,
// refreshes entries whose size or time differ, drops those without a file, and then scores in name
// order. SerializeCache and ParseCache must agree field by field, since the format carries no
// field tags. Gap and pixel range belong to the cache's identity: a change of either makes the
// stored transforms useless.
constexpr char kMagic[8] = {'V', 'R', 'D', 'L', 'I', 'B', 'C', '2'};
// Bounds the name length the parser accepts, so a wrong length field is refused early.
constexpr std::uint32_t kMaxName = 4096;

// XORs in each byte and then multiplies, wrapping at 64 bits. It detects damage to the cache body;
// changing a constant makes existing cache files fail the check and be rebuilt.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Copies the raw bytes of v, so the type's width and the machine's byte order become part of the
// file format. Callers therefore cast to fixed-width types first.
template <typename T>
void Put(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Walks a byte view that must outlive it. `at` never passes the end, so `in.size() - at` cannot
// wrap; a failed read leaves both the position and the target unchanged.
struct Reader {
  std::string_view in;
  std::size_t at = 0;
  template <typename T>
  bool Get(T& v) {
    if (in.size() - at < sizeof v) return false;
    std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return true;
  }
  bool Bytes(std::size_t n, std::string_view& v) {
    if (in.size() - at < n) return false;
    v = in.substr(at, n);
    at += n;
    return true;
  }
};

}  // namespace

std::vector<LibraryFile> ListLibrary(const fs::path& folder) {
  std::vector<LibraryFile> files;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that is missing or cannot be opened gives an empty list, the same as a folder without
  // entries.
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
  // One char per name rather than vector<bool>, whose packed bits would make threads write to the
  // same byte.
  std::vector<char> ok(names.size(), 0);
  auto statRange = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      ok[k] = ::fstatat(fd, names[k].c_str(), &stats[k], 0) == 0 && S_ISREG(stats[k].st_mode);
    }
  };
  // Under 2000 names the calling thread does it all. hardware_concurrency may return 0, which the
  // clamp raises to 1, so the division below is always defined.
  const std::size_t threads =
      names.size() < 2000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> workers;
  // Rounds up so that no name is left over: 2001 names on 8 threads give chunks of 251, and the
  // last thread takes the remaining 244.
  const std::size_t chunk = (names.size() + threads - 1) / threads;
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t from = std::min(names.size(), t * chunk);
    const std::size_t to = std::min(names.size(), from + chunk);
    workers.emplace_back(statRange, from, to);
  }
  statRange(0, std::min(names.size(), chunk));
  // The workers use the directory's descriptor and the local vectors, so they must finish before
  // the directory is closed.
  for (auto& w : workers) w.join();
  ::closedir(dir);

  files.reserve(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Drops names that could not be examined or are not regular files, such as a folder called
    // "x.lib".
    if (!ok[k]) continue;
    LibraryFile f;
    f.Name = names[k].substr(0, names[k].size() - 4);
    f.Path = folder / names[k];
    f.Size = static_cast<std::uintmax_t>(stats[k].st_size);
    f.MTime =
        static_cast<std::int64_t>(stats[k].st_mtim.tv_sec) * 1000000000 + stats[k].st_mtim.tv_nsec;
    files.push_back(std::move(f));
  }
  // This order must match the key order of the entries map, because Score walks both side by side.
  std::sort(files.begin(), files.end(),
            [](const LibraryFile& a, const LibraryFile& b) { return a.Name < b.Name; });
  return files;
}

std::optional<Spectrum> ReadLibrarySpectrum(const fs::path& path, std::string& error) {
  const auto read = files::ReadSpectrumData(path);
  if (!read.data) {
    error = read.error;
    return std::nullopt;
  }
  const auto& y = read.data->y;
  // Must come before the padding loop, where `y.size() - 1` would wrap for an empty vector.
  if (y.empty()) {
    error = "no values";
    return std::nullopt;
  }
  Spectrum s{};
  for (int p = 0; p < kSpectrumLength; ++p) {
    // A file with 2048 values fills pixels 2048 and up from y[2047]; values beyond the spectrum
    // length are ignored.
    s[p] = y[std::min<std::size_t>(p, y.size() - 1)];
  }
  return s;
}

std::string SerializeCache(const CacheContents& cache) {
  std::string body;
  Put(body, static_cast<std::int32_t>(cache.Gap));
  Put(body, static_cast<std::int32_t>(cache.Range.First));
  Put(body, static_cast<std::int32_t>(cache.Range.Last));
  Put(body, static_cast<std::uint32_t>(cache.Entries.size()));
  for (const auto& [name, e] : cache.Entries) {
    Put(body, static_cast<std::uint32_t>(name.size()));
    body += name;
    Put(body, static_cast<std::uint64_t>(e.Size));
    Put(body, e.MTime);
    Put(body, e.Data.Sxx);
    Put(body, e.Data.Sum);
    Put(body, static_cast<std::uint32_t>(e.Data.Values.size()));
    body.append(reinterpret_cast<const char*>(e.Data.Values.data()),
                e.Data.Values.size() * sizeof(float));
  }
  std::string out(kMagic, sizeof kMagic);
  // Length and checksum cover only the body, so the body has to be complete before the header is
  // written.
  Put(out, static_cast<std::uint64_t>(body.size()));
  Put(out, Fnv1a(body));
  out += body;
  return out;
}

std::optional<CacheContents> ParseCache(std::string_view bytes) {
  Reader head{bytes};
  std::string_view magic;
  std::uint64_t length = 0, sum = 0;
  // The length must match exactly, so both a truncated file and one with extra bytes are refused
  // before the checksum is computed.
  if (!head.Bytes(sizeof kMagic, magic) || magic != std::string_view(kMagic, sizeof kMagic) ||
      !head.Get(length) || !head.Get(sum) || bytes.size() - head.at != length) {
    return std::nullopt;
  }
  const std::string_view body = bytes.substr(head.at);
  if (Fnv1a(body) != sum) return std::nullopt;
  Reader r{body};
  CacheContents c;
  std::int32_t gap = 0, first = 0, last = 0;
  std::uint32_t count = 0;
  if (!r.Get(gap) || !r.Get(first) || !r.Get(last) || !r.Get(count)) return std::nullopt;
  // Checked before the range is used to work out how many values each entry must hold.
  if (first < 0 || last > kLastPixel || first > last) return std::nullopt;
  c.Gap = gap;
  c.Range = {first, last};
  const std::uint32_t expected =
      static_cast<std::uint32_t>(ComparedPixels(c.Range, c.Gap).Length());
  // `count` is not used to reserve memory; a count that is too high simply runs out of bytes and
  // fails.
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint32_t nameLen = 0, values = 0;
    std::string_view name;
    CacheEntry e;
    std::uint64_t size = 0;
    if (!r.Get(nameLen) || nameLen > kMaxName || !r.Bytes(nameLen, name) || !r.Get(size) ||
        !r.Get(e.MTime) || !r.Get(e.Data.Sxx) || !r.Get(e.Data.Sum) || !r.Get(values) ||
        values != expected) {
      return std::nullopt;
    }
    std::string_view raw;
    if (!r.Bytes(static_cast<std::size_t>(values) * sizeof(float), raw)) return std::nullopt;
    e.Size = size;
    e.Data.Values.resize(values);
    // Copied rather than read in place, since the preceding name can leave the floats unaligned.
    std::memcpy(e.Data.Values.data(), raw.data(), raw.size());
    // The stored sum must be the one the values give, or the scores would differ.
    if (SumOf(e.Data.Values) != e.Data.Sum) return std::nullopt;
    c.Entries.emplace(std::string(name), std::move(e));
  }
  // Bytes left after the last entry mean the count and the body disagree.
  if (r.at != body.size()) return std::nullopt;
  return c;
}

LibraryScores LibraryIndex::Score(const fs::path& folder, const Transformed& sample, int gap,
                                  ComparisonRange range) {
  LibraryScores out;
  const auto files = ListLibrary(folder);
  const fs::path cachePath = folder / kCacheFileName;
  if (useCache_) {
    // Entries transformed for another folder, gap or range cannot be compared with this sample, so
    // the memory is emptied and the disk cache is consulted again.
    if (folder != folder_ || memory_.Gap != gap || memory_.Range.First != range.First ||
        memory_.Range.Last != range.Last) {
      folder_ = folder;
      memory_ = CacheContents{gap, range, {}};
      loaded_ = false;
    }
    if (!loaded_) {
      // Set before the attempt, so a missing or unusable cache file is not read again on each
      // search with the same parameters.
      loaded_ = true;
      try {
        auto disk = ParseCache(common::ReadWholeFile(cachePath, 1ull << 32));
        if (disk && disk->Gap == gap && disk->Range.First == range.First &&
            disk->Range.Last == range.Last) {
          memory_ = std::move(*disk);
        }
      } catch (const std::exception&) {
        // No cache yet, or unreadable: every entry is transformed afresh.
      }
    }
  } else {
    memory_ = CacheContents{gap, range, {}};
  }

  // Counts the files that have a current entry; it is compared with the map's size to detect
  // leftovers.
  std::size_t seen = 0;
  for (const auto& f : files) {
    auto it = memory_.Entries.find(f.Name);
    if (it != memory_.Entries.end() && it->second.Size == f.Size && it->second.MTime == f.MTime) {
      ++out.FromCache;
      ++seen;
      continue;
    }
    std::string error;
    auto spectrum = ReadLibrarySpectrum(f.Path, error);
    if (!spectrum) {
      out.Unreadable.push_back(f.Name + ": " + error);
      // The old transform no longer matches the file, so it must not be scored in its place.
      if (it != memory_.Entries.end()) memory_.Entries.erase(it);
      continue;
    }
    CacheEntry e{f.Size, f.MTime, Transform(*spectrum, gap, range)};
    ++out.Transformed;
    ++seen;
    memory_.Entries.insert_or_assign(f.Name, std::move(e));
  }
  // Entries whose files are gone: only looked for when the counts say there are some.
  bool removed = false;
  // With 100 entries in memory and 3 of their files deleted, `seen` is 97 and the map is rebuilt
  // from the files present.
  if (seen != memory_.Entries.size()) {
    std::map<std::string, CacheEntry> kept;
    for (const auto& f : files) {
      // Moves the map node over, so the spectrum values are not copied.
      auto node = memory_.Entries.extract(f.Name);
      if (!node.empty()) kept.insert(std::move(node));
    }
    removed = true;
    memory_.Entries = std::move(kept);
  }
  // A search served wholly from the cache leaves the cache file alone.
  const bool dirty = out.Transformed > 0 || removed;

  out.Scores.reserve(memory_.Entries.size());
  // Files and entries are both in name order, so one walk pairs them.
  auto it = memory_.Entries.begin();
  for (const auto& f : files) {
    while (it != memory_.Entries.end() && it->first < f.Name) ++it;
    // Files that could not be read have no entry and get no score.
    if (it == memory_.Entries.end() || it->first != f.Name) continue;
    out.Scores.push_back({f.Name, library_search::Score(sample, it->second.Data)});
  }
  if (useCache_ && dirty) {
    try {
      common::WriteFileAtomic(cachePath, SerializeCache(memory_));
    } catch (const std::exception&) {
      // A read-only library still searches; it just stays uncached on disk.
    }
  }
  return out;
}

}  // namespace veridan::applications::library_search
