// The one shape of every spectrum in the system: 2051 floats indexed by detector pixel.
#pragma once

#include <array>

namespace veridan {

inline constexpr int kSpectrumLength = 2051;
inline constexpr int kLastPixel = 2050;  // upper bound of every pixel range
inline constexpr int kMaxChannels = 8;

using Spectrum = std::array<float, kSpectrumLength>;

// Per-channel tables are indexed by channel number; index 0 is the common axis where it
// has a meaning and unused otherwise.
template <typename T>
using PerChannel = std::array<T, kMaxChannels + 1>;

}  // namespace veridan
