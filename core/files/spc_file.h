// Writer of the published new-format SPC file (little-endian, version 0x4B): one X/Y subfile
// with the X values given as an array of single floats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace veridan::files {

// Emission: the format's type for the spectrum of a light source (it has no irradiance type
// of its own); an irradiance spectrum is written with it, not as counts.
enum class SpcYType { Absorb, Counts, Trans, Emission };

// Header Y units code of a Y type: absorbance 2, counts 4, transmission 128, emission 131.
std::uint8_t SpcYUnitsCode(SpcYType type);

inline constexpr std::uint8_t kSpcXNanometres = 3;
inline constexpr std::uint8_t kSpcXMilliseconds = 23;

struct SpcOptions {
  std::uint8_t CalLevel = 1;
  float ConFactor = 1.0f;
  SpcYType YPlotType = SpcYType::Counts;
  // X units code of the format's table: nanometres, or milliseconds for time series.
  std::uint8_t XUnits = kSpcXNanometres;
};

// The whole file as bytes; xs and ys must have the same length.
std::string BuildSpcFile(std::span<const float> xs, std::span<const float> ys,
                         const SpcOptions& options);

// Writes the file atomically (replacing any old one); throws std::runtime_error on failure.
void WriteSpcFile(const std::filesystem::path& path, std::span<const float> xs,
                  std::span<const float> ys, const SpcOptions& options);

}  // namespace veridan::files
