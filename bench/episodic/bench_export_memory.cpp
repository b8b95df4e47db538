// Peak memory and time of exporting a large episodic capture (default 2 GB, as 8 minutes at
// 1 ms give): each export runs in a child process whose peak resident set the system reports
// (wait4). The peer is the former way, the whole capture read into memory before a line is
// written, run on a tenth of the capture (it cannot hold the whole one).
//
//   bench_export_memory [MEGABYTES] [FOLDER]      (default 2048, the temporary folder)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/episodic/export.h"

namespace {

using namespace veridan;
namespace fs = std::filesystem;

fs::path MakeCapture(const fs::path& dir, const char* name, std::int64_t records) {
  const auto path = dir / name;
  episodic::EpisodeWriter w;
  if (!w.Create(path)) std::exit(2);
  episodic::Record r;
  for (std::int64_t k = 0; k < records; ++k) {
    for (int p = 0; p < episodic::kRecordValues; ++p)
      r[static_cast<std::size_t>(p)] = static_cast<float>(1000 + (k * 7 + p * 13) % 4000);
    r[0] = static_cast<float>(k);  // 1 ms apart
    if (k == 0) {
      episodic::EpisodeHeader h;
      h.episodeCount = static_cast<int>(records);
      h.coefficients = {0.359, 0.000155, 200.0, 0.0};
      episodic::FillHeader(r, h);
    }
    if (!w.Append(r)) std::exit(2);
  }
  return path;
}

struct Run {
  double seconds = 0;
  long peakMb = 0;
  int status = 0;
};

Run InChild(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakMb = usage.ru_maxrss / 1024;  // kilobytes
  r.status = status;
  return r;
}

void Report(const char* what, std::int64_t captureMb, const Run& r) {
  std::printf("%-34s capture %6lld MB  peak RSS %6ld MB  %7.1f s%s\n", what,
              static_cast<long long>(captureMb), r.peakMb, r.seconds,
              r.status == 0 ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 2048;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (base / "veridan-bench-export-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const std::int64_t records =
      megabytes * 1024 * 1024 / static_cast<std::int64_t>(episodic::kRecordBytes);
  std::printf("writing a capture of %lld episodes (%lld MB) in %s\n",
              static_cast<long long>(records), static_cast<long long>(megabytes), dir.c_str());
  const auto big = MakeCapture(dir, "big.EP1", records);
  const auto small = MakeCapture(dir, "small.EP1", records / 10);

  const auto exportRun = [&](const fs::path& in, episodic::ExportFormat f, const char* ext) {
    return InChild([&] {
      episodic::ExportRequest request;
      request.format = f;
      episodic::ExportEpisodeFile(in, dir / (std::string("out.") + ext), request);
    });
  };
  // The peer: every record in memory, then the matrix built as one text, as exports were.
  const Run peer = InChild([&] {
    const auto s = episodic::ReadEpisodeFile(small);
    std::string text;
    text.reserve(s.records.size() * episodic::kExportPixels * 8);
    char buf[32];
    for (int p = episodic::kFirstExportPixel; p <= episodic::kLastExportPixel; ++p)
      for (const auto& r : s.records) {
        std::snprintf(buf, sizeof buf, ",%.9g",
                      static_cast<double>(r[static_cast<std::size_t>(p)]));
        text += buf;
      }
    volatile std::size_t kept = text.size();
    (void)kept;
  });
  Report("peer: whole capture in memory, CSV", megabytes / 10, peer);
  const Run smallCsv = exportRun(small, episodic::ExportFormat::Csv, "csv");
  Report("streaming CSV matrix", megabytes / 10, smallCsv);
  Report("streaming CSV matrix", megabytes, exportRun(big, episodic::ExportFormat::Csv, "csv"));
  fs::remove(dir / "out.csv");
  Report("streaming JCAMP-DX", megabytes, exportRun(big, episodic::ExportFormat::Jcamp, "jdx"));
  fs::remove(dir / "out.jdx");
  Report("streaming HDF5", megabytes, exportRun(big, episodic::ExportFormat::Hdf5, "h5"));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
