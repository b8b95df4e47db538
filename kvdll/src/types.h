// Fixed-size buffers shared by the whole device library.
#pragma once

#include <array>
#include <cstdint>

namespace veridan::kvdll {

inline constexpr int kSpectrumLength = 2051;
inline constexpr int kMaxChannels = 8;
// The most words a USB frame of any model carries (each model says its own, models.h): the
// size of the transport's buffers.
inline constexpr int kMaxFrameWords = 2048;

using Spectrum = std::array<float, kSpectrumLength>;
using RawFrameWords = std::array<std::uint16_t, kSpectrumLength>;
// Per channel 1..8 (element 0 unused): up to eight hot-pixel entries, ending at the first 0.
using HotPixelMap = std::array<std::array<int, 8>, kMaxChannels + 1>;

}  // namespace veridan::kvdll
