// SPC bytes are assembled field by field at fixed offsets, little-endian on every host.
#include "spc_file.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include "common/atomic_file.h"

namespace veridan::files {

namespace {

// The file runs header, X array, one subheader, Y array; the reader finds each part by position
// alone, so these sizes and the order are fixed.
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kSubheaderSize = 32;
constexpr std::uint8_t kFlagXArray = 128;  // X values are given as an array
constexpr std::uint8_t kVersionNew = 0x4B;
constexpr std::uint8_t kFloatExponent = 128;

// Overwrites bytes that must already exist and never grows `out`; 0x01020304 is stored as 04 03 02
// 01.
void PutU32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
void PutF32(std::string& out, std::size_t at, float v) {
  PutU32(out, at, std::bit_cast<std::uint32_t>(v));
}
void PutF64(std::string& out, std::size_t at, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  PutU32(out, at, static_cast<std::uint32_t>(bits));
  PutU32(out, at + 4, static_cast<std::uint32_t>(bits >> 32));
}

}  // namespace

std::uint8_t SpcYUnitsCode(SpcYType type) {
  switch (type) {
    case SpcYType::Absorb:
      return 2;
    case SpcYType::Counts:
      return 4;
    case SpcYType::Trans:
      return 128;
    case SpcYType::Emission:
      return 131;
  }
  // Reached only by a value outside the enumerators, which is then labelled as counts.
  return 4;
}

std::string BuildSpcFile(std::span<const float> xs, std::span<const float> ys,
                         const SpcOptions& options) {
  if (xs.size() != ys.size()) throw std::invalid_argument("SPC X and Y arrays differ in length");
  const std::size_t n = xs.size();
  // Three points give 512 + 12 + 32 + 12 = 568 bytes. The zero fill matters: fields not set below,
  // such as the subfile's flags, stay 0.
  std::string out(kHeaderSize + 4 * n + kSubheaderSize + 4 * n, '\0');
  out[0] = static_cast<char>(kFlagXArray);
  out[1] = static_cast<char>(kVersionNew);
  out[2] = 0;  // experiment type
  // Stored as byte 0x80, which ParseSpc reads as the signed exponent -128, its mark for float Y
  // values.
  out[3] = static_cast<char>(kFloatExponent);
  PutU32(out, 4, static_cast<std::uint32_t>(n));
  PutF64(out, 8, 0.0);   // first X: readers take X from the array
  PutF64(out, 16, 0.0);  // last X
  PutU32(out, 24, 1);    // one subfile
  out[28] = static_cast<char>(options.XUnits);
  out[29] = static_cast<char>(SpcYUnitsCode(options.YPlotType));
  out[257] = static_cast<char>(options.CalLevel);
  PutU16(out, 258, 1);  // sample injection number
  PutF32(out, 260, options.ConFactor);

  std::size_t at = kHeaderSize;
  for (float x : xs) PutF32(out, at, x), at += 4;
  // `at` now stands just past the X array, on the first byte of the subheader.
  out[at + 1] = static_cast<char>(kFloatExponent);  // subfile: flags 0, then Y exponent
  at += kSubheaderSize;
  for (float y : ys) PutF32(out, at, y), at += 4;
  return out;
}

void WriteSpcFile(const std::filesystem::path& path, std::span<const float> xs,
                  std::span<const float> ys, const SpcOptions& options) {
  // The bytes are complete before the path is touched, so arrays of unequal length throw and leave
  // an existing file as it was.
  common::WriteFileAtomic(path, BuildSpcFile(xs, ys, options));
}

}  // namespace veridan::files
