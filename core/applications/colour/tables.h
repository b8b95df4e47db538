// The colour applications' installation tables: colorimetry (observer + illuminants), tile
// correction, chromaticity observer and Planckian locus.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace veridan::applications::colour {

inline constexpr int kColorimetryRows = 80;
inline constexpr int kIlluminantCount = 19;
inline constexpr int kChromaRows = 400;
inline constexpr int kCctRows = 24000;
inline constexpr int kCctFirstKelvin = 1000;

// The illuminant names in index order (index 1 is element 0).
extern const std::array<const char*, kIlluminantCount> kIlluminantNames;

struct ColorimetryTable {
  std::array<double, kColorimetryRows> wavelength{}, xbar{}, ybar{}, zbar{}, illuminant{};
};

struct TileCorrection {
  std::array<float, kColorimetryRows> field{}, certified{};
  bool loaded = false;
};

struct ChromaTable {
  std::array<double, kChromaRows> wavelength{}, xbar{}, ybar{}, zbar{};
};

// Planckian locus rows for 1000..24999 K; u, v (CIE 1960) are derived when reading.
struct CctTable {
  std::vector<double> x, y, u, v;
  // Bounding boxes in u, v of consecutive blocks of kCctBlock rows, so the nearest-point search
  // can skip blocks that cannot hold it (IndexCctTable; empty: plain search).
  std::vector<double> blockUMin, blockUMax, blockVMin, blockVMax;
};
inline constexpr int kCctBlock = 64;
void IndexCctTable(CctTable& table);

enum class TableStatus { Ok, Missing, Malformed };

// Reads KVCIELAB.DAT keeping the column of `illuminantIndex` (1..19). Malformed covers a
// short file, an unreadable number and non-finite values; `error` says where.
TableStatus ReadColorimetryTable(const std::filesystem::path& file, int illuminantIndex,
                                 ColorimetryTable& table, std::string& error);
// Reads KVCIE.DAT (8 numbers per record, the first four used).
TableStatus ReadChromaTable(const std::filesystem::path& file, ChromaTable& table,
                            std::string& error);
// Reads KVCCT.DAT and converts every row to u, v.
TableStatus ReadCctTable(const std::filesystem::path& file, CctTable& table, std::string& error);
// Reads FieldTile.DAT and NistTile.DAT; `loaded` only when both are complete and every
// certified value is above zero (it divides).
TileCorrection ReadTileCorrection(const std::filesystem::path& fieldFile,
                                  const std::filesystem::path& certifiedFile);

// CIE 1960 UCS from CIE 1931 chromaticity.
inline void XyToUv(double x, double y, double& u, double& v) {
  const double d = 12.0 * y - 2.0 * x + 3.0;
  u = 4.0 * x / d;
  v = 6.0 * y / d;
}

}  // namespace veridan::applications::colour
