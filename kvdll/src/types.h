// Fixed-size buffers shared by the whole device library.
#pragma once

#include <array>
#include <cstdint>

namespace veridan::kvdll {

inline constexpr int kSpectrumLength = 2051;
inline constexpr int kMaxChannels = 8;
// A USB frame carries 2048 pixel words.
inline constexpr int kFrameWords = 2048;
inline constexpr int kFrameBytes = 2 * kFrameWords;

using Spectrum = std::array<float, kSpectrumLength>;
using RawFrameWords = std::array<std::uint16_t, kSpectrumLength>;
// Per channel 1..8 (element 0 unused): up to eight hot-pixel entries, ending at the first 0.
using HotPixelMap = std::array<std::array<int, 8>, kMaxChannels + 1>;

}  // namespace veridan::kvdll
