// Framing and reading the MicroNIR's replies.
#include "core/instrument/micronir_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace veridan::instrument {

namespace {

// The four characters after the key's colon and one blank, as a whole number.
std::optional<int> ValueAfter(std::string_view line, std::string_view key) {
  const auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  // The key includes its colon; the one character after it is skipped unchecked. In "minWl: 950"
  // the digits start at index 7.
  const std::size_t start = at + key.size() + 1;
  if (start >= line.size()) return std::nullopt;
  std::string_view digits = line.substr(start, 4);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole field must be a number above zero: "95x" and a second leading blank are refused,
  // while trailing blanks were removed above.
  if (ec != std::errc() || end != digits.data() + digits.size() || value <= 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Bytes may arrive split anywhere, since the position is kept in members between calls. While
// expected_ is above zero they are raw spectrum data; otherwise they are text.
void MicroNirParser::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (expected_ > 0) {
      // Takes no more than the spectrum still lacks; what follows in the same chunk is read as
      // text.
      const std::size_t want = static_cast<std::size_t>(expected_) * 4 - dataBytes_;
      const std::size_t take = std::min(want, bytes.size());
      std::memcpy(data_.data() + dataBytes_, bytes.data(), take);
      dataBytes_ += take;
      bytes.remove_prefix(take);
      if (dataBytes_ == static_cast<std::size_t>(expected_) * 4) {
        for (int i = 0; i < expected_; ++i) {
          const unsigned char* p = data_.data() + 4 * i;
          // Values arrive low byte first and are assembled by shifts, so the host's byte order
          // does not matter: 00 00 80 3F gives 1.0.
          const std::uint32_t bits =
              static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
              static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
          float v;
          std::memcpy(&v, &bits, sizeof v);
          spectrum_[static_cast<std::size_t>(i)] = v;
        }
        spectrumPixels_ = expected_;
        spectrumReady_ = true;
        expected_ = 0;
        dataBytes_ = 0;
      }
      continue;
    }
    const char c = bytes.front();
    bytes.remove_prefix(1);
    if (c == '\r' || c == '\n') {
      // Skipping empty lines makes a CR LF pair end one line, not two.
      if (!line_.empty()) Line(line_);
      line_.clear();
      lineOverflow_ = false;
    } else if (line_.size() < kMicroNirMaxLine) {
      line_.push_back(c);
    } else {
      // Further characters are dropped. The shortened line is still read at its line end, but
      // FlushPartialLine discards it.
      lineOverflow_ = true;
    }
  }
}

void MicroNirParser::FlushPartialLine() {
  if (!line_.empty() && !lineOverflow_) Line(line_);
  line_.clear();
  lineOverflow_ = false;
}

// The first matching key decides, so a line holding both "MCU" and "ready" does not count as
// ready.
void MicroNirParser::Line(std::string_view line) {
  if (line.find("minWl:") != std::string_view::npos) {
    if (const auto v = ValueAfter(line, "minWl:")) values.MinWl = *v;
  } else if (line.find("maxWl:") != std::string_view::npos) {
    if (const auto v = ValueAfter(line, "maxWl:")) values.MaxWl = *v;
  } else if (line.find("MCU") != std::string_view::npos) {
    values.McuSeen = true;
    if (line.find('!') != std::string_view::npos) values.Bang = true;
    return;
  } else if (line.find("average") != std::string_view::npos) {
    return;
  } else if (line.find("ready") != std::string_view::npos) {
    ++ready_;
    return;
  } else {
    return;  // not a line this program knows
  }
  // Either end of the range may come first; a span that does not fit counts as none yet.
  const int span = values.MaxWl - values.MinWl;
  // One pixel per wavelength unit: 900 and 1400 give 500 if the limit allows it.
  values.Pixels = (values.MinWl > 0 && span > 0 && span <= kMicroNirMaxPixels) ? span : 0;
}

// Drops any unfinished text line and switches Feed to raw data, where CR and LF are ordinary
// bytes. A count of zero or less leaves it reading text.
void MicroNirParser::ExpectSpectrum(int pixels) {
  line_.clear();
  lineOverflow_ = false;
  expected_ = std::clamp(pixels, 0, kMicroNirMaxPixels);
  dataBytes_ = 0;
}

// Bytes of the abandoned spectrum that arrive later are read as text. A finished spectrum not yet
// taken stays ready.
void MicroNirParser::AbandonSpectrum() {
  expected_ = 0;
  dataBytes_ = 0;
}

// Returns the number of "ready" lines since the last call, and resets it.
int MicroNirParser::TakeReady() {
  const int n = ready_;
  ready_ = 0;
  return n;
}

// True once per finished spectrum; one that completes before the last was taken replaces it.
bool MicroNirParser::TakeSpectrum() {
  const bool r = spectrumReady_;
  spectrumReady_ = false;
  return r;
}

}  // namespace veridan::instrument
