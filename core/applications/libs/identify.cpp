// Peak matching and report filters; see identify.h.
#include "core/applications/libs/identify.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "core/peaks/peak_search.h"

namespace veridan::applications::libs {

std::vector<int> MatchPeak(const ElementTable& table, double nm, double tol, double height,
                           MatchList& list) {
  std::vector<int> found;
  if (list.Counts.size() < table.size()) list.Counts.resize(table.size(), 0);
  for (std::size_t e = 0; e < table.size(); ++e) {
    for (int k = 0; k < 3; ++k) {
      const double line = table[e].Lines[k];
      if (!(line - tol < nm && nm < line + tol)) continue;
      // Neighbouring peaks on one line (a split or noisy peak) name it once; another line of
      // the same element is another sighting and counts, so a pure element is not merged
      // into a single match that the plural filter would then drop.
      if (!list.Matches.empty() && list.Matches.back().Element == static_cast<int>(e) &&
          list.Matches.back().Line == k + 1) {
        break;
      }
      list.Matches.push_back({nm, static_cast<int>(e), k + 1, height});
      ++list.Counts[e];
      found.push_back(static_cast<int>(e));
      break;
    }
  }
  return found;
}

void ClosestFilter(const ElementTable& table, MatchList& list) {
  auto distance = [&](const Match& m) {
    // Line is numbered from 1, as MatchPeak stores k + 1.
    return std::fabs(m.PeakNm - table[m.Element].Lines[m.Line - 1]);
  };
  auto& ms = list.Matches;
  std::size_t i = 0;
  while (i + 1 < ms.size()) {
    Match& a = ms[i];
    Match& b = ms[i + 1];
    // Matches of one peak stand side by side with the same copied wavelength, so exact comparison
    // of neighbours finds them.
    if (a.PeakNm != b.PeakNm) {
      ++i;
      continue;
    }
    const double da = distance(a), db = distance(b);
    // The farther match goes only if its element has no second match. The index stays put so that
    // the survivor meets the next one: distances 0.05, 0.02 and 0.03, all with counts of 1, leave
    // just 0.02.
    if (da > db && list.Counts[a.Element] < 2) {
      --list.Counts[a.Element];
      ms.erase(ms.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (da < db && list.Counts[b.Element] < 2) {
      // The nearer first match stays; the second goes.
      --list.Counts[b.Element];
      ms.erase(ms.begin() + static_cast<std::ptrdiff_t>(i + 1));
      continue;
    }
    // Equal distances, or a farther element with two or more matches, keep both entries.
    ++i;
  }
}

void PluralFilter(MatchList& list) {
  auto& ms = list.Matches;
  std::vector<int> counts = list.Counts;
  ms.erase(
      std::remove_if(ms.begin(), ms.end(), [&](const Match& m) { return counts[m.Element] < 2; }),
      ms.end());
  for (auto& c : list.Counts) {
    // The single matches were erased above, so their counts must drop to 0 for ReportedCount to
    // stay right.
    if (c < 2) c = 0;
  }
}

std::vector<Match> SortedByHeight(const MatchList& list) {
  std::vector<Match> out = list.Matches;
  // Stable, so matches of equal height, such as those of one peak, keep the order in which they
  // were found.
  std::stable_sort(out.begin(), out.end(),
                   [](const Match& a, const Match& b) { return a.Height > b.Height; });
  return out;
}

std::string ResultText(const ElementTable& table, const std::vector<Match>& matches) {
  std::string text;
  for (const auto& m : matches) {
    text += table[m.Element].Name + " @" +
            common::FormatFixed(table[m.Element].Lines[m.Line - 1], 3, 2) + "\r";
  }
  return text;
}

int ReportedCount(const MatchList& list) {
  int n = static_cast<int>(list.Matches.size());
  for (int c : list.Counts) {
    // Takes off the repeats so that each element counts once: 5 matches with counts 3, 1 and 1
    // give 5 - 2 = 3.
    if (c >= 2) n -= c - 1;
  }
  return n;
}

std::vector<std::string> ResultPages(const std::string& text, int count) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    // Keeps the "\r" with its line; substr shortens the length by itself when the last line has
    // none.
    lines.push_back(text.substr(at, end - at + 1));
    at = end + 1;
  }
  std::vector<std::string> pages;
  const std::string head = "Identified " + std::to_string(count) + " total elements:" + "\r\r";
  for (std::size_t first = 0; first < lines.size(); first += kPageLines) {
    std::string page = head;
    const std::size_t last = std::min(lines.size(), first + kPageLines);
    for (std::size_t k = first; k < last; ++k) page += lines[k];
    // Only a page with another after it gets a number. Empty text gives no pages at all, not even
    // the heading.
    if (last < lines.size()) page += "Page " + std::to_string(pages.size() + 1) + "...";
    pages.push_back(page);
  }
  return pages;
}

double PeakPosition(std::span<const float> values, std::span<const float> wavelengths, int r,
                    const peaks::Threshold& th) {
  // Measured above the smallest value rather than the search threshold, so a line just above
  // the threshold still gets its centroid; its feet and baseline are the peak tool's.
  peaks::Threshold measure = th;
  measure.T = std::min(th.Min, static_cast<double>(values[r]));
  const int n = static_cast<int>(std::min(values.size(), wavelengths.size()));
  const auto p = peaks::MeasurePeak(values, wavelengths, r, measure, 0, n - 1);
  if (p.Measured && p.Area > 0 && std::isfinite(p.Centroid)) return p.Centroid;
  return wavelengths[r];
}

double PixelSpacing(std::span<const float> wavelengths) {
  const std::size_t n = wavelengths.size();
  if (n < 2) return 0;
  return std::fabs(static_cast<double>(wavelengths[n - 1]) - wavelengths[0]) /
         static_cast<double>(n - 1);
}

std::string ToleranceWarning(double tolerance, double spacing) {
  if (!(spacing > 0) || !(tolerance < spacing / 2)) return {};
  return "Tolerance " + common::FormatFixed(tolerance, 1, 3) + " nm is below half the pixel " +
         "spacing (" + common::FormatFixed(spacing, 1, 3) +
         " nm): lines are matched at the peaks' centroids, whose error can exceed it.";
}

Identification Identify(const ElementTable& table, std::span<const ChannelData> channels,
                        int startPixel, double endNm, double basePeakLevel,
                        const ReportOptions& options) {
  Identification out;
  out.List.Reset(table.size());
  double spacing = 0;
  for (const auto& ch : channels) spacing = std::max(spacing, PixelSpacing(ch.Wavelengths));
  out.Warning = ToleranceWarning(options.Tolerance, spacing);
  int cursor = startPixel;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const auto& ch = channels[c];
    const int n = static_cast<int>(std::min(ch.Values.size(), ch.Wavelengths.size()));
    if (n < 2051) continue;
    const auto th =
        peaks::ComputeSpectralIdThreshold(ch.Values, ch.Values, 30, 2048, basePeakLevel);
    peaks::SearchParams sp;
    sp.ZoomStart = 30;
    sp.ZoomEnd = 2048;
    sp.T = th.T;
    // Each step moves the cursor right; the bound only guards against a spectrum that would
    // keep it in place through the plateau rule.
    for (int guard = 0; guard < 4 * 2051; ++guard) {
      sp.Start = cursor;
      const int r = peaks::SearchPeak(ch.Values, sp, 2);
      // The search ends at the zoom's edge when no peak is left; that pixel is no peak and
      // must name no element.
      if (r == cursor || r >= 2048 || !(ch.Values[r] > th.T)) break;
      cursor = r;
      if (ch.Wavelengths[r] >= endNm) break;
      const double w = PeakPosition(ch.Values, ch.Wavelengths, r, th);
      out.Peaks.push_back(w);
      MatchPeak(table, w, options.Tolerance, ch.Values[r], out.List);
    }
    cursor = 20;
  }
  if (options.Closest) ClosestFilter(table, out.List);
  if (options.Plural) PluralFilter(out.List);
  out.ResultText =
      ResultText(table, options.SortHeight ? SortedByHeight(out.List) : out.List.Matches);
  out.Reported = ReportedCount(out.List);
  return out;
}

}  // namespace veridan::applications::libs
