// Format choice, the shared number scanner and the conversion of every X axis to nanometres.
#include "core/files/foreign_spectra.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>

#include "core/files/foreign_readers.h"
#include "core/files/spectrum_data.h"

namespace veridan::files {

namespace foreign {

namespace {

// Powers of ten that doubles hold exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain ASCII comparison: it does not depend on the locale and takes negative char values, which
// std::isdigit does not.
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Gathers all digits as one integer and keeps the place of the point in scale. "12.34" gives
// mantissa 1234 and scale -2, so 1234 / 100; "1.5E+3" gives 15 and scale -1 + 3 = 2, so 1500. p0
// and out are written at the very end, which leaves both unchanged on failure.
bool ScanDecimal(const char*& p0, const char* end, double& out, int* fractionDigits) {
  const char* p = p0;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p == '-', ++p;
  const char* const digitsStart = p;
  // The integer mantissa of up to 19 digits and the power of ten are exact doubles, so one
  // multiplication or division rounds correctly; longer forms go to from_chars.
  std::uint64_t mantissa = 0;
  // digits counts from the first non-zero digit, so "0.00012" has 2 digits and scale -5. Leading
  // zeros thus do not push a short number onto the slow path.
  int digits = 0, scale = 0, fraction = 0;
  bool any = false;
  while (p < end && IsDigit(*p)) {
    if (mantissa != 0 || *p != '0') ++digits;
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    ++p, any = true;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) {
      if (mantissa != 0 || *p != '0') ++digits;
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      --scale, ++fraction;
      ++p, any = true;
    }
  }
  // A sign or a point without a digit is no number.
  if (!any) return false;
  // An exponent only with its sign: in compressed JCAMP-DX a bare E or e after a number is the
  // next value (SQZ +5 or -5), and every writer prints the exponent's sign.
  if (p + 2 < end && (*p == 'e' || *p == 'E') && (p[1] == '+' || p[1] == '-') && IsDigit(p[2])) {
    const bool expNegative = p[1] == '-';
    p += 2;
    int exponent = 0;
    while (p < end && IsDigit(*p)) {
      // Stops the exponent from growing past six digits, so a long run of digits cannot overflow
      // the int; the remaining digits are still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    scale += expNegative ? -exponent : exponent;
  }
  double v;
  // The digits test has to stand beside the mantissa test: beyond 19 digits the 64-bit mantissa
  // may have wrapped round to a small value that looks exact.
  if (digits <= 19 && scale >= -22 && scale <= 22 && mantissa <= (std::uint64_t{1} << 53)) {
    v = static_cast<double>(mantissa);
    v = scale < 0 ? v / kPow10[-scale] : v * kPow10[scale];
  } else {
    // Starts after the sign because from_chars accepts no leading plus; the sign is applied below.
    // It must end exactly at p, or the two scans disagree about where the number stops.
    const auto r = std::from_chars(digitsStart, p, v);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars leaves v alone on overflow or underflow.
      v = scale > 0 ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc() || r.ptr != p) {
      return false;
    }
  }
  out = negative ? -v : v;
  if (fractionDigits) *fractionDigits = fraction;
  p0 = p;
  return true;
}

bool WholeDecimal(std::string_view text, double& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  while (end > p && (end[-1] == ' ' || end[-1] == '\t')) --end;
  // Empty or blank text is not a number, in particular not 0.
  if (p == end) return false;
  // A plain "1e5" is a number here (outside compressed data).
  const char* e = p;
  while (e < end && *e != 'e' && *e != 'E') ++e;
  if (e < end && e + 1 < end && IsDigit(e[1])) {
    // ScanDecimal needs a signed exponent, so "1e5" is rewritten as "1e+5" and scanned from the
    // copy. "1e+5" has no digit right after the e and takes the direct path below. In both cases
    // the scan must reach the end, so "12 nm" is refused.
    std::string fixed(p, e + 1);
    fixed += '+';
    fixed.append(e + 1, end);
    const char* q = fixed.data();
    return ScanDecimal(q, fixed.data() + fixed.size(), out) && q == fixed.data() + fixed.size();
  }
  return ScanDecimal(p, end, out) && p == end;
}

// Without a precision, to_chars gives the shortest text that reads back as the same double, with a
// point whatever the locale. The longest such text has 24 characters, so the buffer cannot be too
// small.
std::string FormatValue(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace foreign

namespace {

using foreign::RawResult;
using foreign::RawSpectrum;
using foreign::XAxis;

// Folder parts are cut off first, so a point in a folder name is not taken for an extension. The
// last point counts and stays in the result: "a.b.CSV" gives ".csv", a name without a point gives
// an empty text.
std::string LowerExtension(std::string_view name) {
  const auto slash = name.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(base.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string Stem(std::string_view name) {
  const auto slash = name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  // A name that begins with its one point, such as ".csv", is kept whole; cutting there would
  // leave an empty title.
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  return std::string(base);
}

// Expects the lower-cased form with its point, as LowerExtension returns it.
bool IsJcampExtension(const std::string& ext) {
  return ext == ".jdx" || ext == ".dx" || ext == ".jcm";
}

// Text that starts (after a byte-order mark and blanks) with "##".
bool LooksLikeJcamp(std::string_view text) {
  std::size_t i = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
    ++i;
  return text.substr(i, 2) == "##";
}

bool HasNul(std::string_view bytes) {
  // Looks at the first 4096 bytes at most, so the cost does not grow with the file; a zero byte
  // further on goes unnoticed.
  return std::memchr(bytes.data(), '\0', std::min<std::size_t>(bytes.size(), 4096)) != nullptr;
}

bool LooksLikeSpc(std::string_view bytes) {
  // The size test also makes reading bytes[1] valid.
  if (bytes.size() < 256) return false;
  const auto version = static_cast<unsigned char>(bytes[1]);
  // The version values are also the ASCII letters K, L and M, so a text with one of them as its
  // second character would pass. The zero byte, which ordinary text lacks, tells the two apart.
  return (version == 0x4B || version == 0x4C || version == 0x4D) && HasNul(bytes);
}

// The program's own text files as one spectrum in nanometres.
RawResult ParseProgramText(std::string_view text, SpectrumKind kind, std::string_view stem) {
  auto r = ParseSpectrumText(text, kind);
  if (!r.data) return {{}, r.error};
  const SpectrumData& d = *r.data;
  RawSpectrum s;
  s.title = d.fileLine.empty() ? std::string(stem) : d.fileLine;
  s.x.assign(d.x.begin(), d.x.end());
  s.y.assign(d.y.begin(), d.y.end());
  if (kind == SpectrumKind::TimeSeries) {
    // Marked as Other on purpose: ToNanometres then refuses the spectrum and quotes this text as
    // the X unit. The same goes for the pixel axis of dark and reference memories below.
    s.xAxis = XAxis::Other, s.xUnitText = "ms (a time series)";
  } else if (kind == SpectrumKind::DarkMemory || kind == SpectrumKind::ReferenceMemory) {
    s.xAxis = XAxis::Other, s.xUnitText = "pixel";
  } else {
    s.xAxis = XAxis::Nanometres, s.xUnitText = "nm";
  }
  s.yQuantity = ValueUnit(d.kind, d.unitCode);
  s.header.emplace_back("Kind", KindName(d.kind));
  if (!d.statusLine.empty()) s.header.emplace_back("Status", d.statusLine);
  if (d.unitCode) s.header.emplace_back("Unit code", std::to_string(d.unitCode));
  if (d.channel) s.header.emplace_back("Channel", std::to_string(d.channel));
  return {{std::move(s)}, {}};
}

// The points of `raw` in nanometres, rising; an error for an axis that is no wavelength.
std::string ToNanometres(RawSpectrum& raw, const ForeignReadOptions& options,
                         ForeignSpectrum& out) {
  const std::size_t n = raw.x.size();
  // Fewer than two points make no curve, and the checks below may take n as at least 2.
  if (n < 2)
    return "only " + std::to_string(n) + " point" + (n == 1 ? "" : "s") + " (at least 2 needed)";
  std::vector<double> nm(n);
  switch (raw.xAxis) {
    case XAxis::Nanometres:
      out.xUnit = ForeignXUnit::Nanometres;
      nm = raw.x;
      break;
    case XAxis::Micrometres:
      out.xUnit = ForeignXUnit::Micrometres;
      // 0.5 um becomes 500 nm.
      for (std::size_t i = 0; i < n; ++i) nm[i] = raw.x[i] * 1000.0;
      break;
    case XAxis::Wavenumber:
      out.xUnit = ForeignXUnit::Wavenumber;
      for (std::size_t i = 0; i < n; ++i) {
        // Written as !(x > 0) so that NaN is refused along with zero and negative values. A
        // wavenumber of 20000 cm-1 gives 1e7 / 20000 = 500 nm.
        if (!(raw.x[i] > 0))
          return "wavenumber " + foreign::FormatValue(raw.x[i]) +
                 " cm-1 has no wavelength (only positive wavenumbers do)";
        nm[i] = 1e7 / raw.x[i];
      }
      break;
    case XAxis::RamanShift: {
      out.xUnit = ForeignXUnit::RamanShift;
      if (!options.excitationNm)
        return "a Raman spectrum (X: Raman shift in cm-1) needs the excitation wavelength "
               "(--excitation NM)";
      const double laser = *options.excitationNm;
      // An infinite wavelength would pass the first test and give a laser wavenumber of 0, hence
      // the second.
      if (!(laser > 0) || !std::isfinite(laser))
        return "the excitation wavelength must be a positive number of nanometres";
      const double laserWavenumber = 1e7 / laser;
      for (std::size_t i = 0; i < n; ++i) {
        // With a 500 nm laser, at 20000 cm-1, a shift of 4000 leaves 16000 cm-1, which is 625 nm.
        // A negative shift is allowed and lands on the short side: -5000 gives 25000 cm-1, or 400
        // nm. A shift of 20000 or more leaves nothing and is refused.
        const double scattered = laserWavenumber - raw.x[i];
        if (!(scattered > 0))
          return "Raman shift " + foreign::FormatValue(raw.x[i]) +
                 " cm-1 is beyond the excitation's own wavenumber";
        nm[i] = 1e7 / scattered;
      }
      break;
    }
    case XAxis::Other:
      return "X unit \"" + raw.xUnitText +
             "\" is not a wavelength (nm, um), wavenumber (cm-1) or Raman shift";
  }
  // Both forms of X are tested: an infinite wavenumber converts to a finite 0 nm, and a tiny one
  // can overflow to infinity. NaN must be out before the sorting below, whose comparisons need a
  // proper order. raw.y is read with the count of raw.x, so the readers must supply both in equal
  // length.
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(nm[i]) || !std::isfinite(raw.x[i]))
      return "X value " + foreign::FormatValue(raw.x[i]) + " is not a finite number";
    if (!std::isfinite(raw.y[i]))
      return "value at X " + foreign::FormatValue(raw.x[i]) + " is not a finite number";
  }
  // Rising wavelengths: a falling axis (wavenumbers, or a file written backwards) is turned
  // round; any other order is sorted, keeping equal wavelengths in file order.
  std::vector<std::size_t> order(n);
  // Sorting the indices instead of the values lets one order be applied to the wavelengths, the
  // values and the source X alike, so the points stay together.
  std::iota(order.begin(), order.end(), 0);
  const bool rising = std::is_sorted(nm.begin(), nm.end());
  if (!rising) {
    if (std::is_sorted(nm.rbegin(), nm.rend()))
      std::reverse(order.begin(), order.end());
    else
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return nm[a] < nm[b]; });
  }
  out.xNm.resize(n), out.y.resize(n), out.xSource.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.xNm[i] = nm[order[i]];
    out.y[i] = raw.y[order[i]];
    out.xSource[i] = raw.x[order[i]];
  }
  // The moves come after the last check that can fail, so a refused spectrum is still intact for
  // the caller. An empty return text means success.
  out.title = std::move(raw.title);
  out.yQuantity = std::move(raw.yQuantity);
  out.header = std::move(raw.header);
  return {};
}

}  // namespace

const char* ForeignFormatName(ForeignFormat format) {
  switch (format) {
    case ForeignFormat::Jcamp:
      return "JCAMP-DX";
    case ForeignFormat::Spc:
      return "SPC";
    case ForeignFormat::TextTable:
      return "text table";
    case ForeignFormat::ProgramText:
      return "Veridan text";
  }
  return "unknown";
}

const char* ForeignXUnitName(ForeignXUnit unit) {
  switch (unit) {
    case ForeignXUnit::Nanometres:
      return "nm";
    case ForeignXUnit::Micrometres:
      return "um";
    case ForeignXUnit::Wavenumber:
      return "cm-1";
    case ForeignXUnit::RamanShift:
      return "Raman shift cm-1";
  }
  return "nm";
}

// Judges by the name alone and does not open the file; DetectSpectrumFormat looks at the content
// as well.
bool IsForeignSpectrumExtension(const std::filesystem::path& path) {
  const std::string ext = LowerExtension(path.filename().string());
  return IsJcampExtension(ext) || ext == ".spc" || ext == ".csv" || ext == ".txt" || ext == ".tsv";
}

// The order of the tests decides. Content comes before the name for JCAMP-DX, so a ".txt" that
// starts with "##" is read as such. The program's own kinds are accepted for files without zero
// bytes, and what matches nothing is tried as a text table.
ForeignFormat DetectSpectrumFormat(std::string_view bytes, std::string_view name) {
  const std::string ext = LowerExtension(name);
  if (ext == ".spc" || LooksLikeSpc(bytes)) return ForeignFormat::Spc;
  if (LooksLikeJcamp(bytes) || IsJcampExtension(ext)) return ForeignFormat::Jcamp;
  if (!HasNul(bytes) &&
      KindOfPath(std::filesystem::path(std::string(name))) != SpectrumKind::Unknown)
    return ForeignFormat::ProgramText;
  return ForeignFormat::TextTable;
}

// A text table is what remains when nothing else fits, so here it counts as foreign just with a
// matching extension. Otherwise any unknown file would be claimed.
bool IsForeignSpectrumFile(std::string_view bytes, std::string_view name) {
  switch (DetectSpectrumFormat(bytes, name)) {
    case ForeignFormat::Jcamp:
    case ForeignFormat::Spc:
      return true;
    case ForeignFormat::TextTable:
      return IsForeignSpectrumExtension(std::filesystem::path(std::string(name)));
    case ForeignFormat::ProgramText:
      break;
  }
  return false;
}

// Picks a reader by format, then converts every spectrum through ToNanometres. The result is all
// or nothing: one spectrum that cannot be converted empties the list and leaves an error.
ForeignFile ParseForeignSpectra(std::string_view bytes, std::string_view name,
                                const ForeignReadOptions& options) {
  ForeignFile file;
  file.format = DetectSpectrumFormat(bytes, name);
  RawResult raw;
  switch (file.format) {
    case ForeignFormat::Spc:
      raw = foreign::ParseSpc(bytes);
      break;
    case ForeignFormat::Jcamp:
      // The format may rest on the extension alone, so the start of the text is tested again
      // before it is parsed.
      raw = LooksLikeJcamp(bytes)
                ? foreign::ParseJcamp(bytes)
                : RawResult{{}, "not a JCAMP-DX file: it does not start with a ##TITLE= line"};
      break;
    case ForeignFormat::ProgramText:
      raw =
          ParseProgramText(bytes, KindOfPath(std::filesystem::path(std::string(name))), Stem(name));
      break;
    case ForeignFormat::TextTable:
      raw = HasNul(bytes) ? RawResult{{}, "binary data, not a spectrum file"}
                          : foreign::ParseTextTable(bytes, Stem(name));
      break;
  }
  if (!raw.error.empty()) {
    file.error = std::move(raw.error);
    return file;
  }
  // Spectra without a title in a file of several are numbered from 1, as "scan 1" and "scan 2" for
  // "scan.spc"; a single one gets the bare stem. Errors carry the same number.
  const bool several = raw.spectra.size() > 1;
  for (std::size_t i = 0; i < raw.spectra.size(); ++i) {
    ForeignSpectrum s;
    if (raw.spectra[i].title.empty())
      raw.spectra[i].title = several ? Stem(name) + " " + std::to_string(i + 1) : Stem(name);
    if (std::string e = ToNanometres(raw.spectra[i], options, s); !e.empty()) {
      // True when a Raman axis was refused and no excitation wavelength was given; an unusable
      // wavelength leaves it false.
      file.needsExcitation = raw.spectra[i].xAxis == XAxis::RamanShift && !options.excitationNm;
      file.error = several ? "spectrum " + std::to_string(i + 1) + ": " + e : e;
      file.spectra.clear();
      return file;
    }
    file.spectra.push_back(std::move(s));
  }
  return file;
}

ForeignFile ReadForeignSpectra(const std::filesystem::path& path,
                               const ForeignReadOptions& options) {
  const WholeFile whole = ReadWholeFile(path);
  if (!whole.error.empty()) {
    ForeignFile f;
    f.error = path.string() + ": " + whole.error;
    return f;
  }
  // The whole-file buffer is reused by the next read on this thread: parse before anything
  // else reads a file.
  ForeignFile f = ParseForeignSpectra(whole.text, path.filename().string(), options);
  // Parse errors carry no file name, so the path is put in front here, as it is for read errors
  // above.
  if (!f.ok()) f.error = path.string() + ": " + f.error;
  return f;
}

}  // namespace veridan::files
