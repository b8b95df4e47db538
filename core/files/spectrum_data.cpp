// Reading spectrum text files into their own points, and writing CSV, JCAMP-DX and SPC.
#include "core/files/spectrum_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VERIDAN_LINE_LAYOUTS 1
#endif

#include "common/number_format.h"
#include "core/instrument/wavelength.h"

namespace veridan::files {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Shortest text that reads back as the same float, in the C locale whatever the process
// locale is.
std::string Num(float v) {
  std::array<char, 32> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}
std::string Num(double v) {
  std::array<char, 32> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

bool IsMemoryKind(SpectrumKind k) {
  return k == SpectrumKind::DarkMemory || k == SpectrumKind::ReferenceMemory;
}

// Reads "Ch:<n>" from a status line.
int ChannelOfStatus(std::string_view status) {
  const auto at = status.find("Ch:");
  if (at == std::string_view::npos) return 0;
  std::size_t i = at + 3;
  int n = 0, digits = 0;
  while (i < status.size() && status[i] >= '0' && status[i] <= '9' && digits < 2) {
    n = n * 10 + (status[i] - '0');
    ++i, ++digits;
  }
  return digits > 0 && n >= 1 && n <= kMaxChannels ? n : 0;
}

constexpr std::size_t kMaxFileBytes = 64u << 20;

// Powers of ten that doubles hold exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

namespace {

// The number of `text` into `out`; false when it is none. Returns through a reference, not an
// optional, so the flag and the value never pass through memory on the hot path.
inline bool NumberTo(std::string_view text, double& out) {
  const auto general = [&] {
    const auto v = common::ParseFloat(text);
    if (v) out = *v;
    return v.has_value();
  };
  // -?digits[.digits][(e|E)[+-]digits] with at most 19 significant digits and a decimal
  // exponent within +-22: the integer mantissa and the power of ten are both exact doubles,
  // so one multiplication or division rounds correctly, as from_chars does. Anything else
  // takes the general path.
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  const char* p = text.data() + b;
  const char* const end = text.data() + e;
  bool negative = false;
  if (p < end && *p == '-') negative = true, ++p;
  std::uint64_t mantissa = 0;
  int digits = 0, scale = 0;
  bool any = false;
  while (p < end && *p >= '0' && *p <= '9') {
    if (mantissa != 0 || *p != '0') ++digits;
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    ++p, any = true;
    if (digits > 19) return general();
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && *p >= '0' && *p <= '9') {
      if (mantissa != 0 || *p != '0') ++digits;
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      --scale;
      ++p, any = true;
      if (digits > 19) return general();
    }
  }
  if (!any) return general();
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p < end && (*p == '+' || *p == '-')) expNegative = *p == '-', ++p;
    int exponent = 0, expDigits = 0;
    while (p < end && *p >= '0' && *p <= '9' && expDigits < 6) {
      exponent = exponent * 10 + (*p - '0');
      ++p, ++expDigits;
    }
    if (expDigits == 0) return general();
    scale += expNegative ? -exponent : exponent;
  }
  if (p != end || scale < -22 || scale > 22 || mantissa > (std::uint64_t{1} << 53))
    return general();
  double v = static_cast<double>(mantissa);
  v = scale < 0 ? v / kPow10[-scale] : v * kPow10[scale];
  out = negative ? -v : v;
  return true;
}

}  // namespace

namespace {

inline unsigned Digit(char c) {
  return static_cast<unsigned>(c - '0');
}

// "d.ddddE+ddd" (the E5 form, optionally signed) ending exactly at `end`. Same arithmetic as
// NumberTo, so the same double.
inline bool FastE5(const char* p, const char* end, double& out) {
  bool negative = false;
  if (p < end && *p == '-') negative = true, ++p;
  if (end - p != 11 || p[1] != '.' || (p[6] != 'E' && p[6] != 'e') || (p[7] != '+' && p[7] != '-'))
    return false;
  const unsigned d[] = {Digit(p[0]), Digit(p[2]), Digit(p[3]), Digit(p[4]),
                        Digit(p[5]), Digit(p[8]), Digit(p[9]), Digit(p[10])};
  for (unsigned v : d)
    if (v > 9) return false;
  const unsigned mantissa = (((d[0] * 10 + d[1]) * 10 + d[2]) * 10 + d[3]) * 10 + d[4];
  int exponent = static_cast<int>((d[5] * 10 + d[6]) * 10 + d[7]);
  if (p[7] == '-') exponent = -exponent;
  const int scale = exponent - 4;
  if (scale < -22 || scale > 22) return false;
  const double v = scale < 0 ? mantissa / kPow10[-scale] : mantissa * kPow10[scale];
  out = negative ? -v : v;
  return true;
}

// Nearest doubles to 10^-k.
constexpr double kInvPow10[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};

// The program's own data line at p: blanks, a wavelength with two decimals, blanks, an E5
// value, CR LF or LF (or the end of the text). Returns the start of the next line, or null
// when the line has any other shape (the general reader then takes it).
//
// The values come out in single precision without a division. For an integer m below 2^24
// and k <= 7, q = m / 10^k is either exactly a float or at least 1/(10^k * 2^25) (relative)
// away from every float rounding boundary; m times the double nearest 10^-k is within
// 2^-52 of q, so rounding it to float gives the float of q rounded to double and then to
// float, which is what the general reader produces. (q is never exactly a boundary: that
// would need 25 significant bits.) Scales up to 10^8 multiply exactly in double.
inline const char* FastDataLine(const char* p, const char* const end, float& x, float& y) {
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && *p == '-') negative = true, ++p;
  const char* const digits = p;
  unsigned whole = 0;
  while (p < end && Digit(*p) <= 9 && p - digits < 6) whole = whole * 10 + Digit(*p), ++p;
  if (p == digits || end - p < 4 || p[0] != '.' || Digit(p[1]) > 9 || Digit(p[2]) > 9 ||
      p[3] != ' ')
    return nullptr;
  const unsigned mx = whole * 100 + Digit(p[1]) * 10 + Digit(p[2]);
  if (mx >= (1u << 24) || (mx == 0 && negative)) return nullptr;  // not exact / "-0.00"
  p += 3;
  while (p < end && *p == ' ') ++p;
  bool yNegative = false;
  if (p < end && *p == '-') yNegative = true, ++p;
  if (end - p < 11 || p[1] != '.' || p[6] != 'E' || (p[7] != '+' && p[7] != '-')) return nullptr;
  const unsigned d0 = Digit(p[0]), d1 = Digit(p[2]), d2 = Digit(p[3]), d3 = Digit(p[4]),
                 d4 = Digit(p[5]), e0 = Digit(p[8]), e1 = Digit(p[9]), e2 = Digit(p[10]);
  if ((d0 > 9) | (d1 > 9) | (d2 > 9) | (d3 > 9) | (d4 > 9) | (e0 > 9) | (e1 > 9) | (e2 > 9))
    return nullptr;
  const char* next = p + 11;
  if (next < end && *next == '\r') ++next;
  if (next < end) {
    if (*next != '\n') return nullptr;
    ++next;
  }
  int scale = static_cast<int>(e0 * 100 + e1 * 10 + e2);
  if (p[7] == '-') scale = -scale;
  scale -= 4;
  if (scale < -7 || scale > 8) return nullptr;
  const double my = static_cast<double>((((d0 * 10 + d1) * 10 + d2) * 10 + d3) * 10 + d4);
  const float vy = static_cast<float>(scale < 0 ? my * kInvPow10[-scale] : my * kPow10[scale]);
  const float vx = static_cast<float>(static_cast<double>(mx) * kInvPow10[2]);
  x = negative ? -vx : vx;
  y = yNegative ? -vy : vy;
  return next;
}

// ---- Eight bytes at a time ----
//
// The same lines as FastDataLine, read a word at a time when at least kWordTail bytes
// follow the line start, so every load stays inside the text. Whatever this path does not
// recognise goes to FastDataLine, which stays the reference: this path either gives its
// floats (from the same integers through the same arithmetic) or declines the line.

constexpr std::ptrdiff_t kWordTail = 40;
constexpr std::uint64_t kOnes = 0x0101010101010101u;

inline std::uint64_t Load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// High bit set in every byte selected by `mask` (0x80 per byte) that is not 0..9, for a
// word already XORed with '0'. No byte carries into the next: (b & 0x7F) + 0x76 <= 0xF5.
constexpr std::uint64_t NotDigits(std::uint64_t v, std::uint64_t mask) {
  return (((v & (0x7F * kOnes)) + 0x76 * kOnes) | v) & mask;
}

// Eight digit values, the first (most significant) in the lowest byte, as an integer.
constexpr std::uint32_t EightDigits(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * 0x000F424000000064u) +
       (((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>
      32;
  return static_cast<std::uint32_t>(v);
}

// Mask with 0x80 in bytes [from, to).
constexpr std::uint64_t HighBits(int from, int to) {
  std::uint64_t m = 0;
  for (int i = from; i < to; ++i) m |= std::uint64_t{0x80} << (8 * i);
  return m;
}

// A line whose wavelength has K digits before its point, starting at s (blanks skipped).
// Nearest doubles to 10^(i-7): the factors of FastDataLine for the scales -7..8.
constexpr double kScale[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                             1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8};

// A line whose wavelength has K digits before its point, starting at s (blanks skipped).
// The digit and fixed-character tests are folded into one flag: one branch on the shape.
template <int K>
inline const char* WordDataLine(const char* s, const char* const end, float& x, float& y) {
  static_assert(K >= 1 && K <= 4);
  // "d..d.dd " in the first word.
  const std::uint64_t rawA = Load8(s);
  const std::uint64_t a = rawA ^ (0x30 * kOnes);
  constexpr std::uint64_t kXDigits = HighBits(0, K) | HighBits(K + 1, K + 3);
  constexpr std::uint64_t kXFixedMask =
      (std::uint64_t{0xFF} << (8 * K)) | (std::uint64_t{0xFF} << (8 * (K + 3)));
  constexpr std::uint64_t kXFixed =
      (std::uint64_t{'.'} << (8 * K)) | (std::uint64_t{' '} << (8 * (K + 3)));
  std::uint64_t bad = NotDigits(a, kXDigits) | ((rawA & kXFixedMask) ^ kXFixed);
  constexpr std::uint64_t kWhole = (std::uint64_t{1} << (8 * K)) - 1;
  const std::uint64_t xDigits = (a & kWhole) | (((a >> (8 * (K + 1))) & 0xFFFF) << (8 * K));
  const std::uint32_t mx = EightDigits(xDigits << (8 * (6 - K)));
  const char* q = s + K + 4;
  while (q < end && *q == ' ') ++q;
  if (end - q < 17) return nullptr;  // a sign and two words
  // Branches rather than arithmetic for the sign and the line end: the next line's start then
  // comes from the prediction instead of waiting for these loads, and lines overlap.
  bool yNegative = false;
  if (*q == '-') {
    yNegative = true;
    ++q;
  }
  // "d.ddddE+" and "ddd" CR LF or LF.
  const std::uint64_t rawB = Load8(q);
  const std::uint64_t b = rawB ^ (0x30 * kOnes);
  const std::uint64_t rawC = Load8(q + 8);
  const std::uint64_t c = rawC ^ (0x30 * kOnes);
  constexpr std::uint64_t kYDigits = HighBits(0, 1) | HighBits(2, 6);
  constexpr std::uint64_t kYFixedMask = 0x00FF00000000FF00u;
  constexpr std::uint64_t kYFixed = (std::uint64_t{'E'} << 48) | (std::uint64_t{'.'} << 8);
  const unsigned sign = static_cast<unsigned>(rawB >> 56);
  const char* next;
  if (((rawC >> 24) & 0xFFFF) == 0x0A0D) [[likely]] {
    next = q + 13;
  } else if (((rawC >> 24) & 0xFF) == 0x0A) {
    next = q + 12;
  } else {
    return nullptr;
  }
  bad |= NotDigits(b, kYDigits) | NotDigits(c, HighBits(0, 3)) | ((rawB & kYFixedMask) ^ kYFixed);
  bad |= static_cast<std::uint64_t>(sign != '+' && sign != '-');
  int scale = static_cast<int>((c & 0xFF) * 100 + ((c >> 8) & 0xFF) * 10 + ((c >> 16) & 0xFF));
  if (sign == '-') scale = -scale;
  const unsigned slot = static_cast<unsigned>(scale + 3);  // scale - 4 from -7 to 8
  bad |= slot > 15;
  if (bad != 0) return nullptr;
  const std::uint64_t yDigits = (b & 0xFF) | ((b >> 8) & 0xFFFFFFFF00u);
  const std::uint32_t my = EightDigits(yDigits << 24);
  const float vy = static_cast<float>(static_cast<double>(my) * kScale[slot]);
  x = static_cast<float>(static_cast<double>(mx) * kInvPow10[2]);
  y = yNegative ? -vy : vy;
  return next;
}

inline const char* WordDataLine(const char* p, const char* const end, float& x, float& y) {
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  const char* s = p;
  while (s < end && *s == ' ') ++s;
  if (end - s < kWordTail) return nullptr;
  // The point's place, tried in the order a wavelength axis makes likely.
  if (s[3] == '.') return WordDataLine<3>(s, end, x, y);
  if (s[4] == '.') return WordDataLine<4>(s, end, x, y);
  if (s[2] == '.') return WordDataLine<2>(s, end, x, y);
  if (s[1] == '.') return WordDataLine<1>(s, end, x, y);
  return nullptr;
}

inline const char* OneDataLine(const char* at, const char* end, float& x, float& y) {
  const char* next = nullptr;
  if (end - at >= kWordTail) next = WordDataLine(at, end, x, y);
  if (!next) next = FastDataLine(at, end, x, y);
  return next;
}

#ifdef VERIDAN_LINE_LAYOUTS
// ---- A run of lines of one layout ----
//
// A file's lines differ mostly in their digits. Once a line has been read by the paths above,
// the next one is held against it as a whole: the same character wherever it had no digit, a
// digit wherever it had one, any exponent sign. Such a line has its numbers in the same
// places, so two 16-byte loads check it and byte shuffles gather its digits. The integers are
// the ones FastDataLine forms, and they go through the same arithmetic, so the floats are
// the same; any other line goes back to the paths above, and its layout is learnt anew.

constexpr std::ptrdiff_t kLayoutBytes = 32;

struct LineLayout {
  __m128i exact[2];   // 0xFF where the line must hold the learnt character
  __m128i chars[2];   // the learnt characters
  __m128i digits[2];  // 0xFF where a digit must stand
  __m128i gather[2];  // shuffles: x digits into bytes 0..7, the y mantissa into 8..15
  int length = 0;
  int expSign = 0, exp0 = 0, exp1 = 0, exp2 = 0;
  bool xNegative = false, yNegative = false;
};

// Learns the layout of the line [s, next) just read; false when it is not one to repeat (too
// long, or the text's last line).
inline bool LearnLayout(const char* s, const char* next, LineLayout& l) {
  const auto length = next - s;
  if (length > kLayoutBytes || length < 2 || next[-1] != '\n') return false;
  alignas(16) std::uint8_t exact[32] = {}, chars[32] = {}, digits[32] = {};
  alignas(16) std::uint8_t gather[2][16];
  std::memset(gather, 0x80, sizeof gather);
  int found[16];
  int nDigits = 0, ePos = -1;
  for (int i = 0; i < length; ++i) {
    const char c = s[i];
    if (Digit(c) <= 9) {
      if (nDigits == 16) return false;
      found[nDigits++] = i;
      digits[i] = 0xFF;
    } else if (i == ePos + 1 && ePos >= 0) {
      continue;  // the exponent's sign: '+' or '-', checked apart
    } else {
      if (c == 'E') ePos = i;
      exact[i] = 0xFF;
      chars[i] = static_cast<std::uint8_t>(c);
    }
  }
  // x: K + 2 digits; y: 5 mantissa and 3 exponent digits (the only lines the paths above take).
  const int xDigits = nDigits - 8;
  if (ePos < 0 || xDigits < 3 || xDigits > 8) return false;
  const auto place = [&](int digit, int slot) {
    const int at = found[digit];
    gather[at / 16][slot] = static_cast<std::uint8_t>(at % 16);
  };
  for (int j = 0; j < xDigits; ++j) place(j, 8 - xDigits + j);
  for (int j = 0; j < 5; ++j) place(xDigits + j, 11 + j);
  l.exp0 = found[xDigits + 5];
  l.exp1 = found[xDigits + 6];
  l.exp2 = found[xDigits + 7];
  l.expSign = ePos + 1;
  l.length = static_cast<int>(length);
  l.xNegative = std::memchr(s, '-', static_cast<std::size_t>(found[0])) != nullptr;
  l.yNegative =
      std::memchr(s + found[xDigits - 1], '-',
                  static_cast<std::size_t>(found[xDigits] - found[xDigits - 1])) != nullptr;
  for (int h = 0; h < 2; ++h) {
    l.exact[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(exact + 16 * h));
    l.chars[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(chars + 16 * h));
    l.digits[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(digits + 16 * h));
    l.gather[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(gather[h]));
  }
  return true;
}

// The line at s when it has layout `l` (kLayoutBytes readable from s); false otherwise.
__attribute__((target("ssse3"))) inline bool LayoutLine(const LineLayout& l, const char* s,
                                                        float& x, float& y) {
  const __m128i zeroChar = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  __m128i bad = _mm_setzero_si128(), value = _mm_setzero_si128();
  for (int h = 0; h < 2; ++h) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * h));
    const __m128i d = _mm_sub_epi8(v, zeroChar);
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    bad = _mm_or_si128(bad, _mm_and_si128(_mm_xor_si128(v, l.chars[h]), l.exact[h]));
    bad = _mm_or_si128(bad, _mm_andnot_si128(isDigit, l.digits[h]));
    value = _mm_or_si128(value, _mm_shuffle_epi8(d, l.gather[h]));
  }
  const char sign = s[l.expSign];
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF ||
      (sign != '+' && sign != '-'))
    return false;
  // Eight digits per half into one integer each: pairs, fours, eights.
  const __m128i pairs = _mm_maddubs_epi16(value, _mm_set1_epi16(0x010A));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
  const auto mx = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
  const auto my = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  int scale = static_cast<int>(Digit(s[l.exp0]) * 100 + Digit(s[l.exp1]) * 10 + Digit(s[l.exp2]));
  if (sign == '-') scale = -scale;
  const unsigned slot = static_cast<unsigned>(scale + 3);  // scale - 4 from -7 to 8
  if (slot > 15 || mx >= (1u << 24) || (mx == 0 && l.xNegative)) return false;
  const float vx = static_cast<float>(static_cast<double>(mx) * kInvPow10[2]);
  const float vy = static_cast<float>(static_cast<double>(my) * kScale[slot]);
  x = l.xNegative ? -vx : vx;
  y = l.yNegative ? -vy : vy;
  return true;
}

__attribute__((target("ssse3"))) const char* ReadLinesByLayout(const char* at, const char* end,
                                                               float* xs, float* ys, int& count,
                                                               int limit) {
  LineLayout layout;
  bool known = false;
  int n = count;
  while (n < limit) {
    if (known && end - at >= kLayoutBytes && LayoutLine(layout, at, xs[n], ys[n])) {
      at += layout.length;
      ++n;
      continue;
    }
    const char* next = OneDataLine(at, end, xs[n], ys[n]);
    if (!next) break;
    known = LearnLayout(at, next, layout);
    at = next;
    ++n;
  }
  count = n;
  return at;
}
#endif

}  // namespace

const char* ReadProgramDataLines(const char* at, const char* end, float* xs, float* ys, int& count,
                                 int limit) {
#ifdef VERIDAN_LINE_LAYOUTS
  static const bool byLayout = __builtin_cpu_supports("ssse3");
  if (byLayout) return ReadLinesByLayout(at, end, xs, ys, count, limit);
#endif
  int n = count;
  while (n < limit) {
    const char* next = OneDataLine(at, end, xs[n], ys[n]);
    if (!next) break;
    at = next;
    ++n;
  }
  count = n;
  return at;
}

std::optional<double> ParseNumber(std::string_view text) {
  double v;
  if (!NumberTo(text, v)) return std::nullopt;
  return v;
}

SpectrumKind KindOfPath(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::string upper = Upper(name);
  const auto memory = [&](const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    return upper.size() > n && upper.compare(0, n, prefix) == 0 &&
           std::all_of(upper.begin() + static_cast<long>(n), upper.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (memory("KVDARK")) return SpectrumKind::DarkMemory;
  if (memory("KVREF")) return SpectrumKind::ReferenceMemory;
  const auto dot = upper.rfind('.');
  if (dot == std::string::npos) return SpectrumKind::Unknown;
  const std::string ext = upper.substr(dot + 1);
  static const std::pair<const char*, SpectrumKind> kExt[] = {
      {"SSM", SpectrumKind::Scope},        {"ABS", SpectrumKind::Absorbance},
      {"TRM", SpectrumKind::Transmission}, {"IRR", SpectrumKind::Irradiance},
      {"REF", SpectrumKind::Reference},    {"DRK", SpectrumKind::Dark},
      {"LIB", SpectrumKind::Library},      {"TS", SpectrumKind::TimeSeries},
      {"ICF", SpectrumKind::Calibration},  {"CAL", SpectrumKind::Correction}};
  for (const auto& [e, k] : kExt)
    if (ext == e) return k;
  return SpectrumKind::Unknown;
}

const char* KindName(SpectrumKind kind) {
  switch (kind) {
    case SpectrumKind::Scope:
      return "scope";
    case SpectrumKind::Absorbance:
      return "absorbance";
    case SpectrumKind::Transmission:
      return "transmission";
    case SpectrumKind::Irradiance:
      return "irradiance";
    case SpectrumKind::Reference:
      return "reference";
    case SpectrumKind::Dark:
      return "dark";
    case SpectrumKind::Library:
      return "library";
    case SpectrumKind::TimeSeries:
      return "time series";
    case SpectrumKind::Calibration:
      return "irradiance calibration";
    case SpectrumKind::Correction:
      return "absorbance correction";
    case SpectrumKind::DarkMemory:
      return "dark memory";
    case SpectrumKind::ReferenceMemory:
      return "reference memory";
    case SpectrumKind::Unknown:
      break;
  }
  return "unknown";
}

const char* UnitCodeName(int code) {
  switch (code) {
    case 5:
      return "W/m2/nm";
    case 6:
      return "umol/m2/s";
    case 7:
      return "lux";
    case 8:
      return "footcandles";
    case 9:
      return "uW/cm2/nm";
    default:
      return "";
  }
}

std::string ValueUnit(SpectrumKind kind, int unitCode) {
  switch (kind) {
    case SpectrumKind::Absorbance:
      return "absorbance";
    case SpectrumKind::Transmission:
      return "percent";
    case SpectrumKind::Irradiance:
      return unitCode ? UnitCodeName(unitCode) : "W/m2/nm";
    case SpectrumKind::Calibration:
      return "factor";
    case SpectrumKind::Correction:
      return "ratio";
    default:
      return "counts";
  }
}

int ChannelOfFileName(const std::string& fileName) {
  const std::string upper = Upper(fileName);
  for (const char* prefix : {"KVDARK", "KVREF"}) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    if (upper.compare(0, n, prefix) == 0 && upper.size() > n) {
      int ch = 0;
      const auto r = std::from_chars(upper.data() + n, upper.data() + upper.size(), ch);
      if (r.ec == std::errc() && r.ptr == upper.data() + upper.size() && ch >= 1 &&
          ch <= kMaxChannels)
        return ch;
      return 0;
    }
  }
  const auto dot = fileName.find('.');
  const std::string base = fileName.substr(0, dot);
  const auto tag = base.rfind("-c");
  if (tag == std::string::npos || tag + 2 >= base.size()) return 0;
  int ch = 0;
  const auto r = std::from_chars(base.data() + tag + 2, base.data() + base.size(), ch);
  if (r.ec != std::errc() || r.ptr != base.data() + base.size()) return 0;
  return ch >= 1 && ch <= kMaxChannels ? ch : 0;
}

bool EndsMidLine(std::string_view text) {
  const auto lf = text.rfind('\n');
  const std::string_view last = lf == std::string_view::npos ? text : text.substr(lf + 1);
  return last.find_first_not_of(" \t\r") != std::string_view::npos;
}

ReadResult ParseSpectrumText(std::string_view text, SpectrumKind kind, bool fastLines) {
  if (EndsMidLine(text)) return {std::nullopt, kEndsMidLine};
  SpectrumData d;
  d.kind = kind;
  d.x.reserve(kSpectrumLength);
  d.y.reserve(kSpectrumLength);
  const bool memory = IsMemoryKind(kind);
  const bool icf = kind == SpectrumKind::Calibration;
  int lineNo = 0;
  bool full = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (fastLines && !memory && !full) {
      // Runs of the program's own data lines go straight into the arrays.
      const int before = static_cast<int>(d.x.size());
      int n = before;
      d.x.resize(kSpectrumLength);
      d.y.resize(kSpectrumLength);
      const char* const at = ReadProgramDataLines(text.data() + pos, text.data() + text.size(),
                                                  d.x.data(), d.y.data(), n, kSpectrumLength);
      lineNo += n - before;
      d.x.resize(static_cast<std::size_t>(n));
      d.y.resize(static_cast<std::size_t>(n));
      full = n == kSpectrumLength;
      pos = static_cast<std::size_t>(at - text.data());
      if (pos >= text.size()) break;
      if (full) continue;
    }
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (memory) {
      if (full) break;
      double v;
      if (!FastE5(line.data(), line.data() + line.size(), v) && !NumberTo(line, v))
        return {std::nullopt, "line " + std::to_string(lineNo) + ": not a number"};
      if (std::fabs(v) > 3.4e38)
        return {std::nullopt, "line " + std::to_string(lineNo) + ": not a number"};
      d.x.push_back(static_cast<float>(d.x.size()));
      d.y.push_back(static_cast<float>(v));
      full = d.x.size() == static_cast<std::size_t>(kSpectrumLength);
      continue;
    }
    if (std::memchr(line.data(), '"', line.size())) {
      std::string_view body = line.substr(line.find('"') + 1);
      if (!body.empty() && body.front() == ' ') body.remove_prefix(1);
      if (lineNo == 1) {
        d.fileLine = std::string(body);
      } else if (d.statusLine.empty() && line.find("Wave:") != std::string_view::npos && !icf) {
        d.statusLine = std::string(body);
      }
      continue;
    }
    if (const void* c = std::memchr(line.data(), ':', line.size())) {
      const std::size_t colon = static_cast<const char*>(c) - line.data();
      std::string rest(line);
      rest.erase(colon, 1);
      const auto v = common::ParseInteger(common::Trim(rest));
      d.unitCode = v && *v >= 5 && *v <= 9 ? static_cast<int>(*v) : 0;
      continue;
    }
    if (full) continue;  // only a trailer may follow the last point
    // Commas separate like blanks; blanks at the start do not count.
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    if (i == line.size()) continue;
    std::size_t sep = i;
    while (sep < line.size() && line[sep] != ' ' && line[sep] != ',') ++sep;
    const std::string_view xText = line.substr(i, sep - i);
    std::string_view yText = sep < line.size() ? line.substr(sep + 1) : std::string_view();
    while (!yText.empty() && (yText.front() == ' ' || yText.front() == ',')) yText.remove_prefix(1);
    while (!yText.empty() && (yText.back() == ' ' || yText.back() == ',')) yText.remove_suffix(1);
    double x, y;
    if (!NumberTo(xText, x) || !NumberTo(yText, y) || std::fabs(x) > 3.4e38 ||
        std::fabs(y) > 3.4e38)
      return {std::nullopt, "line " + std::to_string(lineNo) + ": not a pair of numbers"};
    d.x.push_back(static_cast<float>(x));
    d.y.push_back(static_cast<float>(y));
    full = d.x.size() == static_cast<std::size_t>(kSpectrumLength);
  }
  if (d.x.size() < 40)
    return {std::nullopt, "only " + std::to_string(d.x.size()) + " points (at least 40 needed)"};
  d.channel = ChannelOfStatus(d.statusLine);
  return {std::move(d), {}};
}

WholeFile ReadWholeFile(const std::filesystem::path& path) {
  // Plain POSIX calls, four for a whole spectrum file: stat, open, read, close. System calls
  // dominate the cost of a 44 KB file, so there is no second size query after opening.
  // Checked before opening: opening a FIFO would wait for a writer, and opening a device
  // (a serial port, say) can act on it. Should the name be swapped for something else
  // between the check and the open, O_NONBLOCK keeps the open and the read from waiting
  // and the read never takes more than the size found here.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return {{}, std::string("cannot open: ") + std::strerror(errno), true};
  if (S_ISDIR(info.st_mode)) return {{}, "is a folder, not a spectrum file", false};
  if (!S_ISREG(info.st_mode)) return {{}, "not a regular file", false};
  if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) return {{}, "file too large", false};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {{}, std::string("cannot open: ") + std::strerror(errno), true};
  // One buffer per thread, grown as needed: no allocation or clearing per file.
  static thread_local std::string content;
  if (content.size() < static_cast<std::size_t>(info.st_size))
    content.resize(static_cast<std::size_t>(info.st_size));
  const auto size = static_cast<std::size_t>(info.st_size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, content.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that shrank while being read is read as it now is; one that grew, up to its size
  // at the check.
  return {std::string_view(content.data(), got), {}, false};
}

ReadResult ReadSpectrumData(const std::filesystem::path& path, const ForeignReadOptions& options) {
  const WholeFile file = ReadWholeFile(path);
  if (!file.error.empty()) return {std::nullopt, file.error};
  const std::string name = path.filename().string();
  if (!IsForeignSpectrumFile(file.text, name)) {
    auto r = ParseSpectrumText(file.text, KindOfPath(path));
    if (r.data && r.data->channel == 0) r.data->channel = ChannelOfFileName(name);
    return r;
  }
  const ForeignFile f = ParseForeignSpectra(file.text, name, options);
  if (!f.ok()) return {std::nullopt, f.error};
  if (f.spectra.size() != 1)
    return {std::nullopt, "the file holds " + std::to_string(f.spectra.size()) +
                              " spectra where one is taken (veridan-cli convert writes each to "
                              "a file of its own)"};
  return {ToSpectrumData(f.spectra[0]), {}};
}

SpectrumData ToSpectrumData(const ForeignSpectrum& s) {
  SpectrumData d;
  std::string q = s.yQuantity;
  for (char& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  double scale = 1.0;
  if (q.find("absorb") != std::string::npos) {
    d.kind = SpectrumKind::Absorbance;
  } else if (q.find("transmi") != std::string::npos) {
    // The program holds transmission in percent; files hold a fraction or percent.
    d.kind = SpectrumKind::Transmission;
    double largest = 0;
    for (double v : s.y) largest = std::max(largest, std::fabs(v));
    if (largest <= 1.5) scale = 100.0;
  } else {
    d.kind = SpectrumKind::Scope;
    d.quantity = s.yQuantity;
  }
  d.x.reserve(s.xNm.size());
  d.y.reserve(s.y.size());
  for (std::size_t i = 0; i < s.xNm.size(); ++i) {
    d.x.push_back(static_cast<float>(s.xNm[i]));
    d.y.push_back(static_cast<float>(s.y[i] * scale));
  }
  d.fileLine = s.title;
  if (s.xUnit != ForeignXUnit::Nanometres) d.sourceXUnit = ForeignXUnitName(s.xUnit);
  return d;
}

namespace {

const char* XName(SpectrumKind kind) {
  if (kind == SpectrumKind::TimeSeries) return "time_ms";
  if (IsMemoryKind(kind)) return "pixel";
  return "wavelength_nm";
}

}  // namespace

SpectrumData ForOtherTools(SpectrumData d) {
  const std::size_t at = kUnitCodePoint;
  if (d.kind == SpectrumKind::Irradiance && d.unitCode != 0 &&
      d.x.size() == static_cast<std::size_t>(kSpectrumLength) && d.y.size() == d.x.size() &&
      d.y[at] == static_cast<float>(d.unitCode)) {
    d.x.erase(d.x.begin() + static_cast<std::ptrdiff_t>(at));
    d.y.erase(d.y.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return d;
}

std::string ToCsv(const SpectrumData& d) {
  std::string unit = d.quantity.empty() ? ValueUnit(d.kind, d.unitCode) : d.quantity;
  for (char& c : unit)
    if (c == '/' || c == ',' || c == '\n' || c == '\r' || c == '"') c = '_';
  std::string out = std::string(XName(d.kind)) + "," + unit + "\n";
  out.reserve(d.x.size() * 24 + out.size());
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    out += Num(d.x[i]);
    out += ',';
    out += Num(d.y[i]);
    out += '\n';
  }
  return out;
}

bool EquallySpaced(const std::vector<float>& x) {
  if (x.size() < 2) return false;
  const double step =
      (static_cast<double>(x.back()) - x.front()) / static_cast<double>(x.size() - 1);
  if (!(step != 0) || !std::isfinite(step)) return false;
  for (std::size_t i = 1; i < x.size(); ++i) {
    const double d = static_cast<double>(x[i]) - x[i - 1];
    if (std::fabs(d - step) > 1e-3 * std::fabs(step)) return false;
  }
  return true;
}

std::string ToJcamp(const SpectrumData& d, const std::string& title, JcampForm form) {
  if (d.x.empty()) throw std::invalid_argument("no points");
  const bool even = EquallySpaced(d.x);
  if (form == JcampForm::XyData && !even)
    throw std::invalid_argument("X values are not equally spaced: use XYPOINTS");
  const bool xydata = form == JcampForm::XyData || (form == JcampForm::Auto && even);

  // Transmission is kept as a fraction (the files hold percent).
  const bool percent = d.kind == SpectrumKind::Transmission;
  std::string yunits;
  switch (d.kind) {
    case SpectrumKind::Absorbance:
      yunits = "ABSORBANCE";
      break;
    case SpectrumKind::Transmission:
      yunits = "TRANSMITTANCE";
      break;
    case SpectrumKind::Irradiance:
      yunits = Upper(ValueUnit(d.kind, d.unitCode));
      break;
    case SpectrumKind::Calibration:
      yunits = "ARBITRARY UNITS";
      break;
    case SpectrumKind::Correction:
      yunits = "ARBITRARY UNITS";
      break;
    default:
      yunits = d.quantity.empty() ? "COUNTS" : Upper(d.quantity);
      break;
  }
  std::replace(yunits.begin(), yunits.end(), '\n', ' ');
  std::replace(yunits.begin(), yunits.end(), '\r', ' ');
  const char* xunits = d.kind == SpectrumKind::TimeSeries ? "MILLISECONDS"
                       : IsMemoryKind(d.kind)             ? "PIXEL"
                                                          : "NANOMETERS";
  const auto [minY, maxY] = std::minmax_element(d.y.begin(), d.y.end());
  const double yFactor = percent ? 0.01 : 1.0;
  std::string t = title;
  std::replace(t.begin(), t.end(), '\n', ' ');
  std::replace(t.begin(), t.end(), '\r', ' ');

  // Lines stay within the format's 80 characters.
  constexpr std::size_t kWidth = 80;
  std::string out;
  const auto ldr = [&](const std::string& label, const std::string& value) {
    // A long value goes on in continuation lines, broken at blanks (a word longer than a line
    // is cut); a continuation line never starts with "##".
    std::string line("##");
    line += label;
    line += '=';
    std::size_t at = 0;
    while (at < value.size()) {
      const std::size_t room = kWidth > line.size() ? kWidth - line.size() : 0;
      if (value.size() - at <= room) {
        line.append(value, at, std::string::npos);
        break;
      }
      std::size_t cut = value.rfind(' ', at + room);
      if (cut == std::string::npos || cut <= at) cut = at + std::max<std::size_t>(room, 1);
      line.append(value, at, cut - at);
      out += line;
      out += '\n';
      at = cut;
      while (at < value.size() && value[at] == ' ') ++at;
      line.clear();
      if (value.compare(at, 2, "##") == 0) line.push_back(' ');
    }
    out += line;
    out += '\n';
  };
  ldr("TITLE", t);
  ldr("JCAMP-DX", "4.24");
  ldr("DATA TYPE", d.kind == SpectrumKind::TimeSeries ? "TIME SERIES" : "UV/VIS SPECTRUM");
  ldr("ORIGIN", "Veridan spectrum file");
  ldr("OWNER", "");
  if (!d.statusLine.empty()) ldr("$VERIDAN STATUS", d.statusLine);
  if (d.unitCode) ldr("$VERIDAN UNIT CODE", std::to_string(d.unitCode));
  ldr("XUNITS", xunits);
  // The axis the points came in before they became wavelengths.
  if (!d.sourceXUnit.empty()) ldr("$ORIGINAL XUNITS", d.sourceXUnit);
  ldr("YUNITS", yunits);
  ldr("XFACTOR", "1");
  ldr("YFACTOR", Num(yFactor));
  ldr("FIRSTX", Num(d.x.front()));
  ldr("LASTX", Num(d.x.back()));
  ldr("NPOINTS", std::to_string(d.x.size()));
  const auto scaled = [&](float v) { return Num(static_cast<float>(v * yFactor)); };
  ldr("FIRSTY", scaled(d.y.front()));
  ldr("MINY", scaled(*minY));
  ldr("MAXY", scaled(*maxY));

  if (xydata) {
    const double deltaX = d.x.size() > 1 ? (static_cast<double>(d.x.back()) - d.x.front()) /
                                               static_cast<double>(d.x.size() - 1)
                                         : 0.0;
    ldr("DELTAX", Num(deltaX));
    ldr("XYDATA", "(X++(Y..Y))");
    std::size_t i = 0;
    while (i < d.x.size()) {
      std::string line = Num(d.x[i]);
      std::size_t n = 0;
      while (i < d.x.size()) {
        const std::string y = Num(d.y[i]);
        if (n > 0 && line.size() + 1 + y.size() > kWidth) break;
        line += ' ';
        line += y;
        ++i, ++n;
      }
      out += line + "\n";
    }
  } else {
    ldr(form == JcampForm::XyPoints ? "XYPOINTS" : "PEAK TABLE", "(XY..XY)");
    for (std::size_t i = 0; i < d.x.size(); ++i) out += Num(d.x[i]) + ", " + Num(d.y[i]) + "\n";
  }
  ldr("END", "");
  return out;
}

std::string ToSpc(const SpectrumData& d) {
  SpcOptions o;
  o.YPlotType = d.kind == SpectrumKind::Absorbance     ? SpcYType::Absorb
                : d.kind == SpectrumKind::Transmission ? SpcYType::Trans
                : d.kind == SpectrumKind::Irradiance   ? SpcYType::Emission
                                                       : SpcYType::Counts;
  if (d.kind == SpectrumKind::TimeSeries) o.XUnits = kSpcXMilliseconds;
  return BuildSpcFile(d.x, d.y, o);
}

std::string ToProgramText(const SpectrumData& d, const std::string& path) {
  if (IsMemoryKind(d.kind))
    throw std::invalid_argument("dark and reference memory files are kept by the program itself");
  if (d.x.empty() || d.x.size() != d.y.size())
    throw std::invalid_argument("a spectrum needs as many values as wavelengths, at least one");
  std::string out;
  out.reserve(d.x.size() * 24 + 256);
  if (d.kind == SpectrumKind::TimeSeries) {
    for (std::size_t i = 0; i < d.x.size(); ++i) {
      out += common::FormatE5(d.x[i]);
      out += "  ";
      out += common::FormatE5(d.y[i]);
      out += "\r\n";
    }
    return out;
  }
  out += "\" File: " + HeaderPathText(path) + "\r\n";
  if (d.kind != SpectrumKind::Calibration) out += "\" " + d.statusLine + "\r\n";
  // A radiometric spectrum of every pixel carries its unit code in the point the program keeps
  // for it, as the program writes it.
  const bool codePoint = d.kind == SpectrumKind::Irradiance && d.unitCode != 0 &&
                         d.x.size() == static_cast<std::size_t>(kSpectrumLength);
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    const bool code = codePoint && i == static_cast<std::size_t>(kUnitCodePoint);
    AppendPointLine(out, d.x[i], code ? static_cast<float>(d.unitCode) : d.y[i], 6);
  }
  if (d.kind == SpectrumKind::Irradiance && d.unitCode != 0)
    out += ": " + std::to_string(d.unitCode) + "\r\n";
  return out;
}

SpectrumKind KindFromName(std::string_view name) {
  for (int k = 0; k < static_cast<int>(SpectrumKind::Unknown); ++k) {
    const auto kind = static_cast<SpectrumKind>(k);
    if (name == KindName(kind)) return kind;
  }
  return SpectrumKind::Unknown;
}

SpectrumData WorkSpectrumData(state::InstrumentState& st, const FileState& fs, int channel,
                              SpectrumKind kind, GridEnd gridEnd) {
  SpectrumData d;
  d.kind = kind;
  d.channel = channel;
  if (kind == SpectrumKind::Irradiance) d.unitCode = RadUnitCode(st);
  const int ch = std::clamp(channel, 0, kMaxChannels);
  if (fs.ExportEnabled) {
    const std::size_t limit =
        gridEnd == GridEnd::Inclusive ? static_cast<std::size_t>(kSpectrumLength) : kMaxGridPoints;
    for (float x : ExportGridPoints(fs.Export[ch], gridEnd, limit)) {
      d.x.push_back(x);
      d.y.push_back(instrument::ValueAtWavelength(st, ch, x));
    }
  } else {
    const Spectrum& work = *st.WorkSpectrum;
    for (int i = 0, last = instrument::LastRealPixel(st, ch); i <= last; ++i) {
      d.x.push_back(instrument::PixelWavelength(st, ch, i));
      d.y.push_back(work[i]);
    }
  }
  return d;
}

}  // namespace veridan::files
