// Identification of a spectrum against a library: gap derivative, mean centring over the
// comparison range, squared-correlation score, the ten-best hit table, ranking, and the
// search with lowered-level retries. Pure functions over plain inputs.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/state/spectrum.h"

namespace veridan::applications::library_search {

inline constexpr int kMaxHits = 10;
inline constexpr int kDefaultGap = 14;
inline constexpr float kDefaultLevel = 0.5f;

struct ComparisonRange {
  int First = 16;
  int Last = kLastPixel;
  int Length() const { return Last - First + 1; }
};

// In place: v[i] := v[i + g] - v[i] for i = 0..2050 - g; the last g values keep theirs.
// g is limited to 1..15, 0 counting as 15.
void GapDerivative(Spectrum& v, int gap);

// The gap in effect (0 counts as 15, then limited to 1..15).
int EffectiveGap(int gap);

// The pixels compared: the range without its last g pixels, whose derivative is undefined
// (they still hold the raw values, which would swamp the differences in the correlation).
ComparisonRange ComparedPixels(ComparisonRange range, int gap);

// One spectrum as compared: derivative, then centred on its mean over the compared pixels.
// Only those are kept, with their sum of squares.
struct Transformed {
  std::vector<float> Values;  // the compared pixels' values
  double Sxx = 0;             // sum of squares about the mean
  double Sum = 0;             // sum of the values (near 0 after centring)
};

// Sum of the values as Score uses it (the same summation order everywhere).
double SumOf(const std::vector<float>& values);

Transformed Transform(Spectrum spectrum, int gap, ComparisonRange range);

// Squared correlation of two transformed spectra; a product Sss*Sll of exactly 0 counts as
// 0.001 (so a flat spectrum scores 0).
double Score(const Transformed& sample, const Transformed& entry);
// The same score against an entry held as a row of compared values with its sums (a row of
// the mapped library cache).
double Score(const Transformed& sample, std::span<const float> entry, double entrySxx,
             double entrySum);

struct Hit {
  double Score = 0;
  std::string Name;
};

// The ten best hits in arrival order; a hit beyond ten replaces the lowest score when it
// scores strictly higher.
class HitTable {
 public:
  void Clear() { slots_.clear(); }
  void Offer(double score, const std::string& name);
  const std::vector<Hit>& Slots() const { return slots_; }

 private:
  std::vector<Hit> slots_;
};

// Highest first (the first slot on equal scores); a name equal to the one ranked just before
// it is dropped.
std::vector<Hit> Rank(const std::vector<Hit>& slots);

// "0.987  name" lines ended by "\r" for the ranked hits with a score above 0.
std::string ResultText(const std::vector<Hit>& ranked);

struct ScoredEntry {
  std::string Name;
  double Score = 0;
};

struct SearchOutcome {
  int Searched = 0;
  int HitCount = 0;         // may exceed ten
  std::vector<Hit> Ranked;  // at most ten
  std::vector<float> LevelsTried;
  std::string ResultText;
};

// Applies the hit level to scores already computed: with no hit at exactly 0.5, 0.4 or 0.3
// the level is lowered by 0.1 and the table filled again.
SearchOutcome SelectHits(const std::vector<ScoredEntry>& scores, float userLevel);

}  // namespace veridan::applications::library_search
