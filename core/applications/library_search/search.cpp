// Transform, score, hit table and ranking of the library search.
#include "core/applications/library_search/search.h"

#include <algorithm>

#include "common/number_format.h"

namespace veridan::applications::library_search {

// The test for 0 must precede the clamp, which would otherwise make it 1. So 0 gives 15, -3 gives
// 1 and 20 gives 15.
int EffectiveGap(int gap) {
  return gap == 0 ? 15 : std::clamp(gap, 1, 15);
}

// The ascending order is essential: v[i + gap] is read before the loop overwrites it, so each
// difference uses raw values. With gap 14 the last pixel written is 2036, and 2037..2050 stay raw.
void GapDerivative(Spectrum& v, int gap) {
  gap = EffectiveGap(gap);
  for (int i = 0; i + gap <= kLastPixel; ++i) v[i] = v[i + gap] - v[i];
}

ComparisonRange ComparedPixels(ComparisonRange range, int gap) {
  range.Last = std::min(range.Last, kLastPixel - EffectiveGap(gap));
  return range;
}

// For the default range and gap 14 the compared pixels are 16..2036, giving 2021 values. A range
// that the gap uses up returns an empty result, which Score turns into 0.
Transformed Transform(Spectrum s, int gap, ComparisonRange range) {
  GapDerivative(s, gap);
  range = ComparedPixels(range, gap);
  Transformed t;
  const int n = range.Length();
  if (n <= 0) return t;
  double sum = 0;
  for (int p = range.First; p <= range.Last; ++p) sum += s[p];
  const float mean = static_cast<float>(sum / n);
  t.Values.resize(n);
  for (int k = 0; k < n; ++k) t.Values[k] = s[range.First + k] - mean;
  // Sum of squares about the mean of the stored values (not exactly 0 after float rounding).
  double m = 0;
  for (float x : t.Values) m += x;
  m /= n;
  double sxx = 0;
  for (float x : t.Values) sxx += (x - m) * (x - m);
  t.Sxx = sxx;
  t.Sum = SumOf(t.Values);
  return t;
}

namespace {

constexpr int kLanes = 8;

// Eight independent partial sums: the compiler keeps them in vector registers without
// reordering any single sum, so the result is the same on every run and every path.
double Dot(const float* a, const float* b, std::size_t n) {
  double acc[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; ++k) {
      acc[k] += static_cast<double>(a[i + k]) * static_cast<double>(b[i + k]);
    }
  }
  // The remainder goes to the first lane: 20 values make two blocks of eight and four additions to
  // acc[0]. SumOf follows the same scheme; another order could change the last digits of a score.
  for (; i < n; ++i) acc[0] += static_cast<double>(a[i]) * static_cast<double>(b[i]);
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

}  // namespace

double SumOf(const std::vector<float>& values) {
  double acc[kLanes] = {};
  const std::size_t n = values.size();
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; ++k) acc[k] += values[i + k];
  }
  for (; i < n; ++i) acc[0] += values[i];
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

double Score(const Transformed& s, const Transformed& l) {
  return Score(s, l.Values, l.Sxx, l.Sum);
}

// Sample and entry should come from the same gap and range, since the stored sums cover whole rows
// and not just the first `n` values. For {-1, 0, 1} against {-2, 0, 2} the product sum is 4 and
// the score 16 / (2 * 8) = 1. Squaring drops the sign, so the negated entry also scores 1.
double Score(const Transformed& s, std::span<const float> values, double sxx, double sum) {
  const std::size_t n = std::min(s.Values.size(), values.size());
  if (n == 0) return 0;
  // Sum of (s - mean s)(l - mean l) from the raw sums; the means are near 0 after centring.
  const double sls = Dot(s.Values.data(), values.data(), n) - s.Sum * sum / static_cast<double>(n);
  double prod = s.Sxx * sxx;
  if (prod == 0) prod = 0.001;
  return sls * sls / prod;
}

void HitTable::Offer(double score, const std::string& name) {
  if (slots_.size() < kMaxHits) {
    slots_.push_back({score, name});
    return;
  }
  auto lowest = std::min_element(slots_.begin(), slots_.end(),
                                 [](const Hit& a, const Hit& b) { return a.Score < b.Score; });
  // Overwrites the lowest slot where it stands, so the slots are in no score order and need Rank.
  // An eleventh hit that only equals the lowest is dropped.
  if (score > lowest->Score) *lowest = {score, name};
}

std::vector<Hit> Rank(const std::vector<Hit>& slots) {
  std::vector<Hit> work = slots;
  std::vector<bool> taken(work.size(), false);
  std::vector<Hit> ranked;
  // Each round takes one slot, so an untaken one is always left and `best` is valid after the
  // scan.
  for (std::size_t round = 0; round < work.size(); ++round) {
    int best = -1;
    for (std::size_t k = 0; k < work.size(); ++k) {
      if (taken[k]) continue;
      if (best < 0 || work[k].Score > work[best].Score) best = static_cast<int>(k);
    }
    taken[best] = true;
    // Only neighbours are compared: A 0.9, A 0.8, B 0.7 ranks as A, B, but A 0.9, B 0.8, A 0.7
    // keeps all three.
    if (!ranked.empty() && ranked.back().Name == work[best].Name) continue;
    ranked.push_back(work[best]);
  }
  return ranked;
}

std::string ResultText(const std::vector<Hit>& ranked) {
  std::string text;
  for (const auto& h : ranked) {
    if (!(h.Score > 0)) continue;
    text += common::FormatFixed(h.Score, 3, 3) + "  " + h.Name + "\r";
  }
  return text;
}

SearchOutcome SelectHits(const std::vector<ScoredEntry>& scores, float userLevel) {
  SearchOutcome out;
  out.Searched = static_cast<int>(scores.size());
  float level = userLevel;
  HitTable table;
  for (;;) {
    out.LevelsTried.push_back(level);
    table.Clear();
    out.HitCount = 0;
    for (const auto& e : scores) {
      if (e.Score >= level) {
        ++out.HitCount;
        table.Offer(e.Score, e.Name);
      }
    }
    if (out.HitCount > 0) break;
    // Exact float comparison works because each step assigns the very literal tested next. A start
    // at 0.5 can try 0.5, 0.4, 0.3 and 0.2; any level outside the first three ends the search
    // after one pass, with an empty ranking if nothing reached it.
    if (level == 0.5f) {
      level = 0.4f;
    } else if (level == 0.4f) {
      level = 0.3f;
    } else if (level == 0.3f) {
      level = 0.2f;
    } else {
      break;
    }
  }
  out.Ranked = Rank(table.Slots());
  out.ResultText = ResultText(out.Ranked);
  return out;
}

}  // namespace veridan::applications::library_search
