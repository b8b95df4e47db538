// Streaming export of episodic captures; see export.h.
#include "core/episodic/export.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>

#include "common/number_format.h"
#include "common/output_file.h"
#include "core/files/spectrum_data.h"
#include "core/instrument/wavelength.h"

namespace veridan::episodic {

namespace fs = std::filesystem;

namespace {

// Only the coefficients are filled in, at index 1. EpisodeWavelengths therefore has to pass 1 as
// the channel to PixelWavelength, whatever channel the capture came from.
state::InstrumentState WithCoefficients(const EpisodeHeader& h) {
  state::InstrumentState st;
  st.Wavelength.Coefficients[1] = h.coefficients;
  return st;
}

// Whole records in pieces of about 4 MiB, straight into floats.
class ChunkReader {
 public:
  // With 8204-byte records this is 4194304 / 8204 = 511 records a piece. Hdf5Sink reserves its
  // buffers from the same constant, since it collects one piece at a time.
  static constexpr std::size_t kChunkRecords = (4u << 20) / kRecordBytes;

  explicit ChunkReader(const fs::path& path) : path_(path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO, so the
    // regular-file check below gets its turn. It has no effect on reading a regular file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) Fail("cannot read");
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Fail("cannot read");
    if (!S_ISREG(info.st_mode)) throw std::runtime_error(path.string() + " is not a capture file");
    // A record cut short by a crash at the end is no record.
    records_ = static_cast<std::int64_t>(info.st_size) / static_cast<std::int64_t>(kRecordBytes);
    buffer_.resize(kChunkRecords * kRecordValues);
  }
  ~ChunkReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::int64_t Records() const { return records_; }
  // The next records (up to kChunkRecords); 0 at the end.
  std::size_t Next() {
    // The count fixed at opening sets the limit, so records appended to the file during the export
    // are not read.
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kChunkRecords), records_ - position_));
    if (want == 0) return 0;
    auto* bytes = reinterpret_cast<char*>(buffer_.data());
    std::size_t got = 0, size = want * kRecordBytes;
    // read() may deliver less than was asked for, so the loop carries on from `got` until the
    // piece is complete, the file ends or a real error occurs. A signal that interrupts the call
    // just repeats it.
    while (got < size) {
      const ssize_t n = ::read(fd_, bytes + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot read");
      if (n == 0) break;  // the file shrank while it was read
      got += static_cast<std::size_t>(n);
    }
    // After an early end of file only the whole records count: 20000 bytes give 20000 / 8204 = 2
    // records, and the remaining 3592 bytes are ignored.
    const std::size_t records = got / kRecordBytes;
    if constexpr (std::endian::native != std::endian::little) {
      // The capture is little-endian, so a big-endian host has to turn each value round before it
      // is used as a float.
      auto* words = reinterpret_cast<std::uint32_t*>(buffer_.data());
      for (std::size_t i = 0; i < records * kRecordValues; ++i)
        words[i] = __builtin_bswap32(words[i]);
    }
    // A short piece means the file has ended early. Moving the position to the end makes the next
    // call return 0, and ExportEpisodeFile then notices that episodes are lacking.
    position_ = records < want ? records_ : position_ + static_cast<std::int64_t>(records);
    return records;
  }
  // Points into the shared buffer, so the pointer holds only until the next call of Next(), which
  // overwrites it. `i` must be below the count Next() last returned.
  const float* Record(std::size_t i) const { return buffer_.data() + i * kRecordValues; }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + " " + path_.string() + ": " +
                             std::strerror(errno));
  }
  fs::path path_;
  int fd_ = -1;
  std::int64_t records_ = 0, position_ = 0;
  std::vector<float> buffer_;
};

// to_chars without a precision gives the shortest text that reads back as the same float, and
// ignores the locale, so the decimal sign stays a point and cannot clash with the commas between
// columns. 32 characters hold any float in this form.
void AppendFloat(std::string& out, float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string TimeHeading(float ms) {
  return "t=" + common::FormatGeneral(ms) + "ms";
}

// Interpolates in double and rounds to float once, at the end. With values 100 and 200 at the two
// pixels and a weight of 0.25 the result is 100 + 0.25 * 100 = 125.
float TraceValue(const float* record, const TracePoint& t) {
  const double a = record[t.pixel];
  // Leaves the next value unread, so a point on the last exported pixel does not touch what lies
  // beyond it.
  if (t.weight == 0) return static_cast<float>(a);
  const double b = record[t.pixel + 1];
  return static_cast<float>(a + t.weight * (b - a));
}

// What each format does with the kept episodes, in order.
class Sink {
 public:
  virtual ~Sink() = default;
  // `k` counts the kept episodes from 0 without gaps, so it is not the record number once episodes
  // are skipped. `record` belongs to the reader and is overwritten by its next piece, so a sink
  // must copy what it needs later.
  virtual void Episode(std::int64_t k, float elapsedMs, const float* record) = 0;
  // Called after each piece read, even one whose episodes were all skipped, so an implementation
  // must cope with having nothing collected.
  virtual void EndChunk() {}
  // Called once, after the last episode, and the place where each sink commits its output. A sink
  // destroyed without it, after an error or a cancelled export, has committed nothing.
  virtual void Finish() = 0;
};

class TraceCsvSink : public Sink {
 public:
  // `nm` and `points` run in parallel: column i is headed by nm[i] and filled from points[i], so
  // both must keep the order of the request.
  TraceCsvSink(const fs::path& output, const std::vector<double>& nm,
               std::vector<TracePoint> points)
      : out_(output), points_(std::move(points)) {
    std::string head = "elapsed_ms";
    for (double w : nm) head += "," + common::FormatGeneral(w) + "nm";
    out_.Write(head + "\n");
  }
  void Episode(std::int64_t, float elapsedMs, const float* record) override {
    line_ = common::FormatGeneral(elapsedMs);
    for (const auto& t : points_) {
      line_ += ',';
      AppendFloat(line_, TraceValue(record, t));
    }
    line_ += '\n';
    out_.Write(line_);
  }
  void Finish() override { out_.Commit(); }

 private:
  common::TemporaryOutput out_;
  std::vector<TracePoint> points_;
  std::string line_;
};

class JcampSink : public Sink {
 public:
  JcampSink(const fs::path& output, const std::string& title, const EpisodeHeader& header,
            const std::vector<double>& nm, std::int64_t blocks)
      : out_(output), title_(title) {
    // The modes not named here, reference among them, are written as scope data.
    data_.kind = header.mode == state::ModeAbsorbance     ? files::SpectrumKind::Absorbance
                 : header.mode == state::ModeTransmission ? files::SpectrumKind::Transmission
                 : header.mode == state::ModeRadiometric  ? files::SpectrumKind::Irradiance
                                                          : files::SpectrumKind::Scope;
    // The x axis is the same for all episodes and is set once. Episode() overwrites only y, whose
    // size is fixed here and must match the range of exported pixels copied into it.
    data_.x.assign(nm.begin(), nm.end());
    data_.y.resize(nm.size());
    // A compound file: one link block naming the count, then one spectrum block per episode.
    out_.Write("##TITLE=" + title +
               "\n##JCAMP-DX=4.24\n##DATA TYPE=LINK\n##BLOCKS=" + std::to_string(blocks) + "\n");
  }
  void Episode(std::int64_t k, float elapsedMs, const float* record) override {
    std::copy(record + kFirstExportPixel, record + kLastExportPixel + 1, data_.y.begin());
    std::string block =
        files::ToJcamp(data_, title_ + " " + TimeHeading(elapsedMs), files::JcampForm::Auto);
    // The block number goes in directly after the first line of the block. Numbers start at 1 and
    // count kept episodes, so they run up to the ##BLOCKS value in the link block.
    block.insert(block.find('\n') + 1, "##BLOCK_ID=" + std::to_string(k + 1) + "\n");
    out_.Write(block);
  }
  void Finish() override {
    // Closes the link block opened in the constructor, after the spectrum blocks it encloses.
    out_.Write("##END=\n");
    out_.Commit();
  }

 private:
  common::TemporaryOutput out_;
  std::string title_;
  files::SpectrumData data_;
};

// The matrix has a row per pixel and a column per episode, the capture a record per episode:
// small captures are turned in memory; larger ones through a scratch file holding the elapsed
// times and then each pixel's values as runs of all episodes, written a block of episodes at a
// time and read back a row at a time.
class MatrixCsvSink : public Sink {
 public:
  MatrixCsvSink(const fs::path& output, const std::vector<double>& nm, std::int64_t episodes,
                std::size_t budget)
      : out_(output), nm_(nm), episodes_(episodes) {
    const std::size_t perEpisode = (kExportPixels + 1) * sizeof(float);
    // At least one episode is held however small the budget, as a block of 0 could take no values.
    // If the budget fits 300 of 1000 episodes, the blocks hold 300, 300, 300 and 100.
    const std::size_t fit = std::max<std::size_t>(budget / perEpisode, 1);
    inMemory_ = static_cast<std::size_t>(episodes) <= fit;
    block_ = inMemory_ ? static_cast<std::size_t>(episodes) : fit;
    values_.resize(block_ * (kExportPixels + 1));
    if (!inMemory_) {
      // The scratch file is a second temporary beside the output and is never committed. It is
      // opened again for reading and writing because its values are read back in a different order
      // from the one they are written in.
      scratch_ = std::make_unique<common::TemporaryOutput>(output);
      scratchFd_ = ::open(scratch_->Path().c_str(), O_RDWR | O_CLOEXEC);
      if (scratchFd_ < 0) Fail();
    }
  }
  ~MatrixCsvSink() override {
    if (scratchFd_ >= 0) ::close(scratchFd_);
  }
  void Episode(std::int64_t, float elapsedMs, const float* record) override {
    // Row 0 holds the times, row 1 + p pixel p.
    values_[filled_] = elapsedMs;
    // Each pixel's values lie side by side, `block_` places apart from the next pixel's, so a
    // flush can write each row's run in one piece. The row stride is `block_` even when the last
    // block is only partly filled.
    for (int p = 0; p < kExportPixels; ++p)
      values_[static_cast<std::size_t>(p + 1) * block_ + filled_] = record[kFirstExportPixel + p];
    if (++filled_ == block_ && !inMemory_) FlushBlock();
  }
  void Finish() override {
    // The last, partly filled block must reach the scratch file before the first ForRow, which
    // reuses `values_` as its read buffer and would destroy it.
    if (!inMemory_) FlushBlock();
    std::string line = "wavelength_nm";
    ForRow(0, [&](const float* v, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) line += "," + TimeHeading(v[i]);
      Spill(line);
    });
    line += '\n';
    char nm[32];
    for (int p = 0; p < kExportPixels; ++p) {
      std::snprintf(nm, sizeof nm, "%.3f", nm_[static_cast<std::size_t>(p)]);
      line += nm;
      ForRow(p + 1, [&](const float* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
          line += ',';
          AppendFloat(line, v[i]);
        }
        Spill(line);
      });
      line += '\n';
    }
    out_.Write(line);
    out_.Commit();
  }

 private:
  // Keeps the text in memory near 1 MiB however wide a row is. The cut may fall in the middle of a
  // row, which does no harm because the pieces are written one after another and Finish() writes
  // the rest.
  void Spill(std::string& line) {
    if (line.size() < (1u << 20)) return;
    out_.Write(line);
    line.clear();
  }
  [[noreturn]] void Fail() {
    throw std::runtime_error("Cannot write " + out_.Target().string() + ": " +
                             std::strerror(errno));
  }
  // Writes at explicit offsets, so the descriptor's file position plays no part. A write that
  // accepts nothing sets no errno, so one is supplied to give Fail() a cause to report.
  static void WriteAll(int fd, const char* p, std::size_t size, off_t at, MatrixCsvSink& s) {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd, p, size, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        s.Fail();
      }
      p += n;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void FlushBlock() {
    if (filled_ == 0) return;
    const auto rowBytes = static_cast<off_t>(episodes_) * static_cast<off_t>(sizeof(float));
    for (int row = 0; row <= kExportPixels; ++row) {
      // Each row has room for all episodes in the file, and the block goes behind those already
      // written. With 1000 episodes a row takes 4000 bytes, so row 2 of a block that follows 300
      // episodes starts at 2 * 4000 + 300 * 4 = 9200.
      WriteAll(scratchFd_,
               reinterpret_cast<const char*>(&values_[static_cast<std::size_t>(row) * block_]),
               filled_ * sizeof(float),
               row * rowBytes + static_cast<off_t>(written_) * static_cast<off_t>(sizeof(float)),
               *this);
    }
    written_ += static_cast<std::int64_t>(filled_);
    filled_ = 0;
  }
  // Hands row `row` over in pieces.
  template <typename Use>
  void ForRow(int row, Use use) {
    // In memory the whole row is handed over in one call. From the scratch file `use` may be
    // called several times for one row, so it must append and not assume it sees a complete row.
    if (inMemory_) {
      use(&values_[static_cast<std::size_t>(row) * block_], filled_);
      return;
    }
    const auto rowBytes = static_cast<off_t>(episodes_) * static_cast<off_t>(sizeof(float));
    std::int64_t done = 0;
    while (done < episodes_) {
      // The whole buffer serves as the read window, not just one block's width, so a row is split
      // only when it has more episodes than `values_` has places.
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(values_.size()), episodes_ - done));
      auto* p = reinterpret_cast<char*>(values_.data());
      std::size_t got = 0;
      const off_t at =
          row * rowBytes + static_cast<off_t>(done) * static_cast<off_t>(sizeof(float));
      while (got < n * sizeof(float)) {
        const ssize_t r =
            ::pread(scratchFd_, p + got, n * sizeof(float) - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        // The rows were written in full before, so an early end here is an error; errno is set
        // because pread reports none for it.
        if (r <= 0) {
          if (r == 0) errno = EIO;
          throw std::runtime_error("Cannot read back the scratch file of " +
                                   out_.Target().string() + ": " + std::strerror(errno));
        }
        got += static_cast<std::size_t>(r);
      }
      use(values_.data(), n);
      done += static_cast<std::int64_t>(n);
    }
  }

  common::TemporaryOutput out_;
  std::vector<double> nm_;
  std::int64_t episodes_;
  bool inMemory_ = true;
  std::size_t block_ = 0, filled_ = 0;
  std::int64_t written_ = 0;
  std::vector<float> values_;
  std::unique_ptr<common::TemporaryOutput> scratch_;
  int scratchFd_ = -1;
};

// ---- HDF5 ----

struct H5Handle {
  // Owns one HDF5 identifier together with the call that closes its kind, as datasets, dataspaces,
  // types and attributes each have their own. A negative id stands for a failed or released handle
  // and is not closed.
  hid_t id;
  herr_t (*close)(hid_t);
  H5Handle(hid_t i, herr_t (*c)(hid_t)) : id(i), close(c) {}
  H5Handle(const H5Handle&) = delete;
  H5Handle& operator=(const H5Handle&) = delete;
  ~H5Handle() {
    if (id >= 0) close(id);
  }
  hid_t Release() {
    const hid_t r = id;
    id = -1;
    return r;
  }
};

// The library's own reason for the last failure: the system's message when a write failed.
std::string Hdf5Reason() {
  // The walk goes from the outer call inwards. The first description is kept as a fallback, and a
  // system message found deeper down replaces it. The offset 17 is the length of the searched text
  // up to and including its opening quote.
  std::string reason;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_DOWNWARD,
      [](unsigned, const H5E_error2_t* e, void* data) -> herr_t {
        auto& r = *static_cast<std::string*>(data);
        if (!e->desc) return 0;
        const std::string desc = e->desc;
        const auto at = desc.find("error message = '");
        if (at != std::string::npos) {
          const auto start = at + 17;
          r = desc.substr(start, desc.find('\'', start) - start);
        } else if (r.empty()) {
          r = desc;
        }
        return 0;
      },
      &reason);
  // Empties the error stack once the reason has been copied out, so that a later report cannot
  // pick up this failure again.
  H5Eclear2(H5E_DEFAULT);
  return reason.empty() ? "the HDF5 library failed" : reason;
}

class Hdf5Sink : public Sink {
 public:
  Hdf5Sink(const fs::path& output, const EpisodeHeader& header, const std::vector<double>& nm,
           std::int64_t episodes, const std::vector<double>& traceNm,
           std::vector<TracePoint> points, int channel, double integrationMs)
      : tmp_(output), episodes_(episodes), points_(std::move(points)) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported as one line
    H5Handle fapl{H5Pcreate(H5P_FILE_ACCESS), H5Pclose};
    // The temporary's own lock marks it as being written; the library's would refuse it.
    if (fapl.id < 0 || H5Pset_file_locking(fapl.id, false, true) < 0) Fail("set up");
    file_ = H5Fcreate(tmp_.Path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl.id);
    if (file_ < 0) Fail("create");
    // The datasets' space is taken at once: a disk too full for them is found before the
    // library writes (it cannot close a file cleanly after a failed write), and the library
    // gives back what is not used when it closes the file.
    const std::uint64_t values =
        static_cast<std::uint64_t>(episodes) * (kExportPixels + points_.size()) * sizeof(float);
    // Room for the spectra and traces as floats, the elapsed times as doubles, and 1 MiB for what
    // else the file holds, such as attributes and wavelength tables.
    tmp_.Reserve(values + static_cast<std::uint64_t>(episodes) * sizeof(double) + (1u << 20));
    const std::string unit = ModeUnit(header.mode);
    const auto n = static_cast<hsize_t>(episodes);
    {
      H5Handle set{Create("wavelength_nm", H5T_NATIVE_DOUBLE, {nm.size()}), H5Dclose};
      Text(set.id, "units", "nm");
      if (H5Dwrite(set.id, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, nm.data()) < 0)
        Fail("write");
    }
    elapsed_ = Create("elapsed_ms", H5T_NATIVE_DOUBLE, {n});
    Text(elapsed_, "units", "ms");
    spectra_ = Create("spectra", H5T_NATIVE_FLOAT, {n, static_cast<hsize_t>(kExportPixels)});
    Text(spectra_, "units", unit);
    Text(spectra_, "axes", "elapsed_ms, wavelength_nm");
    // Without trace points `traces_` stays at -1, which EndChunk(), Finish() and the destructor
    // take to mean that the dataset does not exist.
    if (!points_.empty()) {
      H5Handle set{Create("trace_wavelength_nm", H5T_NATIVE_DOUBLE, {traceNm.size()}), H5Dclose};
      Text(set.id, "units", "nm");
      Text(set.id, "method", "linear interpolation between the two nearest pixels");
      if (H5Dwrite(set.id, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, traceNm.data()) < 0)
        Fail("write");
      traces_ = Create("traces", H5T_NATIVE_FLOAT, {n, static_cast<hsize_t>(points_.size())});
      Text(traces_, "units", unit);
    }
    Integer("measurement_mode", header.mode);
    Text(file_, "mode", ModeName(header.mode));
    Integer("delay_ms", header.delayMs);
    // The start of the capture, not of the first kept episode: skipping changes neither this nor
    // the elapsed times. A start outside the range StartTimeIso accepts gives an empty text.
    Text(file_, "start_time", StartTimeIso(header.startDays));
    Integer("channel", channel);
    Double("integration_ms", integrationMs);
    // ExportEpisodeFile calls EndChunk() after each piece, so no more than one piece of records
    // collects here and these two buffers need not grow.
    times_.reserve(ChunkReader::kChunkRecords);
    spectraValues_.reserve(ChunkReader::kChunkRecords * kExportPixels);
  }
  ~Hdf5Sink() override {
    // The datasets are closed before the file they belong to, and both before `tmp_` is destroyed
    // with the members. After a successful Finish() all ids are -1 and nothing is left to do.
    for (hid_t set : {elapsed_, spectra_, traces_})
      if (set >= 0) H5Dclose(set);
    if (file_ >= 0) H5Fclose(file_);
  }
  void Episode(std::int64_t k, float elapsedMs, const float* record) override {
    // Remembers which row the collected piece starts at; Rows() needs it to place the data.
    if (times_.empty()) first_ = k;
    times_.push_back(elapsedMs);
    spectraValues_.insert(spectraValues_.end(), record + kFirstExportPixel,
                          record + kLastExportPixel + 1);
    for (const auto& t : points_) traceValues_.push_back(TraceValue(record, t));
  }
  void EndChunk() override {
    if (times_.empty()) return;
    const auto rows = static_cast<hsize_t>(times_.size());
    Rows(elapsed_, H5T_NATIVE_DOUBLE, rows, 1, times_.data());
    Rows(spectra_, H5T_NATIVE_FLOAT, rows, kExportPixels, spectraValues_.data());
    if (traces_ >= 0) Rows(traces_, H5T_NATIVE_FLOAT, rows, points_.size(), traceValues_.data());
    // first_ is set anew by the next Episode() because times_ is empty again. Without the
    // clearing, the rows would be written a second time with the next piece.
    times_.clear();
    spectraValues_.clear();
    traceValues_.clear();
  }
  void Finish() override {
    EndChunk();
    for (hid_t* set : {&elapsed_, &spectra_, &traces_}) {
      if (*set >= 0 && H5Dclose(*set) < 0) Fail("write");
      *set = -1;
    }
    const hid_t f = file_;
    // Cleared before the call so that the destructor does not close the file a second time if
    // H5Fclose reports a failure.
    file_ = -1;
    if (H5Fclose(f) < 0) Fail("write");
    // Comes after H5Fclose because the library may still write buffered data and its own tables
    // while closing; an earlier commit could publish an incomplete file.
    tmp_.Commit();
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error("Cannot " + std::string(what) + " " + tmp_.Target().string() + ": " +
                             Hdf5Reason());
  }
  // Returns an open dataset that the caller must close, either through an H5Handle or by way of
  // the members the destructor looks after. The dataspace is needed only for the creation.
  hid_t Create(const char* name, hid_t type, std::vector<hsize_t> dims) {
    H5Handle space{H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose};
    if (space.id < 0) Fail("write");
    const hid_t set =
        H5Dcreate2(file_, name, type, space.id, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    if (set < 0) Fail("write");
    return set;
  }
  void Rows(hid_t set, hid_t type, hsize_t rows, std::size_t width, const void* data) {
    H5Handle space{H5Dget_space(set), H5Sclose};
    const int rank = H5Sget_simple_extent_ndims(space.id);
    // Selects the rows from first_ on across the full width. A second piece after 511 kept
    // episodes starts at {511, 0}. The elapsed times have rank 1, so the library reads only the
    // first entry of each array and the width of 1 goes unused.
    hsize_t start[2] = {static_cast<hsize_t>(first_), 0}, count[2] = {rows, width};
    H5Handle memory{H5Screate_simple(rank, count, nullptr), H5Sclose};
    if (space.id < 0 || memory.id < 0 ||
        H5Sselect_hyperslab(space.id, H5S_SELECT_SET, start, nullptr, count, nullptr) < 0)
      Fail("write");
    if (type == H5T_NATIVE_DOUBLE) {
      // Times are kept as floats (as the capture holds them) and stored as doubles.
      const auto* f = static_cast<const float*>(data);
      std::vector<double> d(f, f + rows);
      if (H5Dwrite(set, type, memory.id, space.id, H5P_DEFAULT, d.data()) < 0) Fail("write");
    } else if (H5Dwrite(set, type, memory.id, space.id, H5P_DEFAULT, data) < 0) {
      Fail("write");
    }
  }
  void Text(hid_t at, const char* name, const std::string& value) {
    H5Handle type{H5Tcopy(H5T_C_S1), H5Tclose};
    // A variable-length string is stored through a pointer to its characters, which is why
    // H5Awrite below is given the address of `text` and not the text itself.
    H5Tset_size(type.id, H5T_VARIABLE);
    H5Tset_cset(type.id, H5T_CSET_UTF8);
    H5Handle space{H5Screate(H5S_SCALAR), H5Sclose};
    H5Handle attr{H5Acreate2(at, name, type.id, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose};
    const char* text = value.c_str();
    if (attr.id < 0 || H5Awrite(attr.id, type.id, &text) < 0) Fail("write");
  }
  void Integer(const char* name, int value) {
    H5Handle space{H5Screate(H5S_SCALAR), H5Sclose};
    H5Handle attr{H5Acreate2(file_, name, H5T_NATIVE_INT, space.id, H5P_DEFAULT, H5P_DEFAULT),
                  H5Aclose};
    if (attr.id < 0 || H5Awrite(attr.id, H5T_NATIVE_INT, &value) < 0) Fail("write");
  }
  void Double(const char* name, double value) {
    H5Handle space{H5Screate(H5S_SCALAR), H5Sclose};
    H5Handle attr{H5Acreate2(file_, name, H5T_NATIVE_DOUBLE, space.id, H5P_DEFAULT, H5P_DEFAULT),
                  H5Aclose};
    if (attr.id < 0 || H5Awrite(attr.id, H5T_NATIVE_DOUBLE, &value) < 0) Fail("write");
  }

  common::TemporaryOutput tmp_;
  std::int64_t episodes_;
  std::vector<TracePoint> points_;
  hid_t file_ = -1, elapsed_ = -1, spectra_ = -1, traces_ = -1;
  std::int64_t first_ = 0;
  std::vector<float> times_, spectraValues_, traceValues_;
};

}  // namespace

// Entry i belongs to pixel kFirstExportPixel + i; EpisodeTracePoint relies on this offset to turn
// an index back into a pixel.
std::vector<double> EpisodeWavelengths(const EpisodeHeader& header) {
  const auto st = WithCoefficients(header);
  std::vector<double> out;
  out.reserve(kExportPixels);
  for (int p = kFirstExportPixel; p <= kLastExportPixel; ++p)
    out.push_back(instrument::PixelWavelength(st, 1, p));
  return out;
}

std::optional<TracePoint> EpisodeTracePoint(const EpisodeHeader& header, double nm) {
  const auto axis = EpisodeWavelengths(header);
  // Written as a negated range test so that a NaN, which fails every comparison, is turned away as
  // well.
  if (!(nm >= axis.front() && nm <= axis.back())) return std::nullopt;
  for (std::size_t i = 0; i + 1 < axis.size(); ++i) {
    if (!(axis[i + 1] > axis[i])) return std::nullopt;  // an axis that does not rise
    if (nm <= axis[i + 1]) {
      // Share of the way from pixel i to the next. Between 500.0 and 500.4 nm a request for 500.1
      // gives 0.1 / 0.4 = 0.25, a quarter of the way. A hit on the upper pixel is returned as that
      // pixel with weight 0, so no neighbour is needed.
      const double w = (nm - axis[i]) / (axis[i + 1] - axis[i]);
      if (w >= 1) return TracePoint{kFirstExportPixel + static_cast<int>(i) + 1, 0};
      return TracePoint{kFirstExportPixel + static_cast<int>(i), w};
    }
  }
  return TracePoint{kLastExportPixel, 0};
}

// All or nothing: one part that does not parse, or is infinite or NaN, rejects the whole list.
// Order and repeated values are kept, as they become the trace columns.
std::optional<std::vector<double>> ParseTraceList(const std::string& text) {
  std::vector<double> out;
  std::string part;
  // Runs one step past the last character so that the end of the text closes the final part just
  // as a comma would: "500,610.5" gives 500 and 610.5.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      const auto v = common::ParseFloat(part);
      if (!v || !std::isfinite(*v)) return std::nullopt;
      out.push_back(*v);
      part.clear();
    } else {
      part += text[i];
    }
  }
  return out;
}

std::string ModeName(int mode) {
  static const char* const kNames[] = {"scope", "absorbance", "transmission", "reference",
                                       "radiometric"};
  // Modes count from 1, so the table is read at mode - 1. A number outside 1..5 from the file is
  // shown as it is, for example "mode 7".
  return mode >= 1 && mode <= 5 ? kNames[mode - 1] : "mode " + std::to_string(mode);
}

std::string ModeUnit(int mode) {
  switch (mode) {
    case state::ModeAbsorbance:
      return "absorbance";
    case state::ModeTransmission:
      return "percent";
    case state::ModeRadiometric:
      return "radiometric (the unit is not recorded in the capture)";
    default:
      return "counts";
  }
}

std::string StartTimeIso(double days) {
  // Years 1900..9999; the capture keeps the time as a single float (about 6 minutes apart).
  if (!std::isfinite(days) || days < 1 || days > 2958465) return {};
  // Day 25569 is 1 January 1970, so 25569.5 becomes 43200 seconds and prints as
  // 1970-01-01T12:00:00. The days are already local time, so gmtime_r is used to split them
  // without shifting by the time zone again, and the text carries no zone.
  const auto seconds = static_cast<std::time_t>(std::llround((days - 25569.0) * 86400.0));
  std::tm t{};
  if (!gmtime_r(&seconds, &t)) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &t);
  return buf;
}

// Looks at the last character of the whole file name: "run.EP3" gives 3, while a name that does
// not end in 1..9 gives 0 for no known channel.
int EpisodeFileChannel(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name.back() >= '1' && name.back() <= '9' ? name.back() - '0' : 0;
}

ExportSummary ExportEpisodeFile(const fs::path& input, const fs::path& output,
                                const ExportRequest& request) {
  common::RemoveAbandonedTemporaries(output);
  ChunkReader reader(input);
  const std::int64_t records = reader.Records();
  if (records == 0) throw std::runtime_error(input.string() + " holds no whole episode record");
  // A negative skip counts as none.
  const std::int64_t skip = std::max(request.skip, 0);
  if (skip >= records)
    throw std::runtime_error("skipping " + std::to_string(skip) + " leaves none of the " +
                             std::to_string(records) + " episodes");
  // The first piece is read ahead because the header is in record 0. It stays in the reader's
  // buffer and is the loop's first piece, so nothing may call Next() again before the loop has
  // used it.
  std::size_t chunk = reader.Next();
  // Taken from record 0 even when that episode is skipped, since no later record carries the mode
  // or the coefficients.
  const EpisodeHeader header = [&] {
    Record first;
    std::copy(reader.Record(0), reader.Record(0) + kRecordValues, first.begin());
    return ParseHeader(first);
  }();
  const auto nm = EpisodeWavelengths(header);
  std::vector<TracePoint> points;
  if (!request.traceNm.empty()) {
    // Like the other checks of the request here, this runs before a sink exists, so a refused
    // request starts no output.
    if (request.format == ExportFormat::Jcamp)
      throw std::runtime_error("traces are written as csv or hdf5, not jcamp");
    for (double w : request.traceNm) {
      const auto t = EpisodeTracePoint(header, w);
      if (!t)
        throw std::runtime_error("wavelength " + common::FormatGeneral(w) +
                                 " nm lies outside the capture's " +
                                 common::FormatFixed(nm.front(), 0, 1) + ".." +
                                 common::FormatFixed(nm.back(), 0, 1) + " nm");
      points.push_back(*t);
    }
  }
  const std::int64_t kept = records - skip;
  std::unique_ptr<Sink> sink;
  if (request.format == ExportFormat::Hdf5) {
    sink = std::make_unique<Hdf5Sink>(output, header, nm, kept, request.traceNm, points,
                                      EpisodeFileChannel(input), request.integrationMs);
  } else if (!points.empty()) {
    sink = std::make_unique<TraceCsvSink>(output, request.traceNm, points);
  } else if (request.format == ExportFormat::Csv) {
    sink = std::make_unique<MatrixCsvSink>(output, nm, kept, request.memoryBudget);
  } else {
    sink = std::make_unique<JcampSink>(output, input.filename().string(), header, nm, kept);
  }
  // `index` counts the records read, `done` only those kept. With 1000 records and a skip of 600,
  // the first piece of 511 yields nothing; the second holds 489, of which 89 are skipped and 400
  // are kept.
  std::int64_t index = 0, done = 0;
  while (chunk > 0) {
    for (std::size_t i = 0; i < chunk; ++i, ++index) {
      if (index < skip) continue;
      const float* record = reader.Record(i);
      // The first record's time is given as 0 without consulting the file. Later episodes keep
      // their stored times, so after a skip the first exported time is usually not 0.
      sink->Episode(index - skip, index == 0 ? 0.0f : record[0], record);
      ++done;
    }
    sink->EndChunk();
    // Asked once per piece, so a cancel takes effect after at most 511 records. The exception
    // destroys the sink before Finish(), and the output is not committed.
    if (request.progress && !request.progress(done, kept)) throw ExportCancelled();
    chunk = reader.Next();
  }
  // A capture that shrank while it was read ends where it now ends; the counts written in
  // the header stand for what was there at the start, so such an export is refused.
  if (done != kept) throw std::runtime_error(input.string() + " changed while it was exported");
  sink->Finish();
  return {done};
}

// ---- Progress line ----

ProgressLine::ProgressLine(std::ostream& out, std::string label,
                           std::function<std::int64_t()> nowMs)
    : out_(out), label_(std::move(label)), nowMs_(std::move(nowMs)), startMs_(nowMs_()) {}

bool ProgressLine::Update(std::int64_t done, std::int64_t total) {
  const std::int64_t now = nowMs_();
  // Quiet for the first second, so a short export prints nothing, then at most one line every 200
  // ms. The last update passes the 200 ms limit so that the line ends at its full count, but not
  // the one-second wait.
  if (now - startMs_ < 1000 || (lastMs_ >= 0 && now - lastMs_ < 200 && done < total)) return true;
  lastMs_ = now;
  shown_ = true;
  // Multiplies before dividing, as done / total alone would be 0 until the end: 511 of 1000 gives
  // 51. A total of 0 counts as complete and avoids the division.
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  out_ << "\r" << label_ << ": " << done << " of " << total << " episodes (" << percent << "%)"
       << std::flush;
  // Always true: seen as a progress callback, this line never cancels an export.
  return true;
}

void ProgressLine::Finish() {
  // The updates rewrite one line with "\r" and leave the cursor on it, so a line break is due only
  // if something was shown. Clearing the flag makes a second call print nothing.
  if (shown_) out_ << "\n" << std::flush;
  shown_ = false;
}

}  // namespace veridan::episodic
