// SPC files, little-endian new format (version 0x4B) and the old format (0x4D): even X from
// the first and last X, one X array for all subfiles (TXVALS), or an X array per subfile
// (TXYXYS); Y as IEEE floats or as 16- or 32-bit integers scaled by a power of two.
#include <bit>
#include <cmath>
#include <cstring>

#include "core/files/foreign_readers.h"

namespace veridan::files::foreign {

namespace {

// Bits of the file's first byte, which combine: 132 is several subfiles (4) with a shared X array
// (128).
constexpr std::uint8_t kFlag16Bit = 1;
constexpr std::uint8_t kFlagMulti = 4;
constexpr std::uint8_t kFlagAxisLabels = 32;
constexpr std::uint8_t kFlagXyxys = 64;
constexpr std::uint8_t kFlagXValues = 128;
constexpr std::size_t kNewHeader = 512;
constexpr std::size_t kOldHeader = 224;  // the first subfile header follows at 224
constexpr std::size_t kSubheader = 32;
// The exponent byte 0x80 read as signed; it marks Y values as floats rather than scaled integers.
constexpr int kFloatExponent = -128;

// None of these readers checks bounds: the caller must have made sure that the 2, 4 or 8 bytes at
// p exist.
std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
float F32(const unsigned char* p) {
  return std::bit_cast<float>(U32(p));
}
double F64(const unsigned char* p) {
  // Both halves are widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // The low half comes first in the file.
  return std::bit_cast<double>(static_cast<std::uint64_t>(U32(p)) |
                               static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

// A fixed text field up to its first NUL, blanks trimmed.
std::string Text(const unsigned char* p, std::size_t n) {
  std::size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  std::string s(reinterpret_cast<const char*>(p), len);
  // Trailing control characters go as well as blanks. The cast keeps bytes from 0x80 up out of
  // this test where char is signed and they would be negative.
  while (!s.empty() && (s.back() == ' ' || static_cast<unsigned char>(s.back()) < 0x20))
    s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  // A field of blanks only has become empty by now, and substr at position 0 of an empty string is
  // valid.
  return s.substr(b);
}

// The format's X, Z and W axis unit codes.
const char* XUnitName(int code) {
  // The position in the table is the code, 0 to 30, so an entry can't be removed or moved without
  // renaming the codes after it.
  static const char* const kNames[] = {"arbitrary",
                                       "wavenumber (cm-1)",
                                       "micrometers (um)",
                                       "nanometers (nm)",
                                       "seconds",
                                       "minutes",
                                       "hertz (Hz)",
                                       "kilohertz (kHz)",
                                       "megahertz (MHz)",
                                       "mass (m/z)",
                                       "parts per million (ppm)",
                                       "days",
                                       "years",
                                       "Raman shift (cm-1)",
                                       "electron volts (eV)",
                                       "text labels",
                                       "diode number",
                                       "channel",
                                       "degrees",
                                       "temperature (F)",
                                       "temperature (C)",
                                       "temperature (K)",
                                       "data points",
                                       "milliseconds (ms)",
                                       "microseconds (us)",
                                       "nanoseconds (ns)",
                                       "gigahertz (GHz)",
                                       "centimeters (cm)",
                                       "meters (m)",
                                       "millimeters (mm)",
                                       "hours"};
  if (code >= 0 && code < static_cast<int>(std::size(kNames))) return kNames[code];
  if (code == 255) return "double interferogram";
  return "unknown X unit code";
}

const char* YUnitName(int code) {
  static const char* const kNames[] = {"arbitrary intensity",
                                       "interferogram",
                                       "absorbance",
                                       "Kubelka-Munk",
                                       "counts",
                                       "volts",
                                       "degrees",
                                       "milliamps",
                                       "millimeters",
                                       "millivolts",
                                       "log(1/R)",
                                       "percent",
                                       "intensity",
                                       "relative intensity",
                                       "energy",
                                       "",
                                       "decibel",
                                       "",
                                       "",
                                       "temperature (F)",
                                       "temperature (C)",
                                       "temperature (K)",
                                       "index of refraction [N]",
                                       "extinction coefficient [K]",
                                       "real",
                                       "imaginary",
                                       "complex"};
  // An entry without text counts as having no name and goes on to the switch, as does a code past
  // the table's end.
  if (code >= 0 && code < static_cast<int>(std::size(kNames)) && kNames[code][0])
    return kNames[code];
  switch (code) {
    case 128:
      return "transmission";
    case 129:
      return "reflectance";
    case 130:
      return "arbitrary or single beam with valley peaks";
    case 131:
      return "emission";
    default:
      return "unknown Y unit code";
  }
}

// Only the codes for wavenumber, micrometres, nanometres and Raman shift get an axis of their own.
// ParseSpc may still replace Other when the code is 0 and the file brings its own labels.
XAxis AxisOfCode(int code) {
  switch (code) {
    case 1:
      return XAxis::Wavenumber;
    case 2:
      return XAxis::Micrometres;
    case 3:
      return XAxis::Nanometres;
    case 13:
      return XAxis::RamanShift;
    default:
      return XAxis::Other;
  }
}

// Returns a fresh result holding just the message, so subfiles that ParseSpc had already read are
// dropped when a later one fails.
RawResult Failed(std::string message) {
  RawResult r;
  r.error = std::move(message);
  return r;
}

// Y values of one subfile. `old` integers hold their two 16-bit words high word first.
bool ReadY(const unsigned char* p, std::size_t n, int exponent, bool precision16, bool old,
           std::vector<double>& y) {
  // There is no bounds check here: ParseSpc must have verified that n values of 2 or 4 bytes
  // follow p.
  y.resize(n);
  if (precision16) {
    // The integer is a signed fraction of 2^16 times 2^exponent: 8192 with exponent 4 gives 8192 *
    // 2^-12 = 2.
    const double scale = std::ldexp(1.0, exponent - 16);
    for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<std::int16_t>(U16(p + 2 * i)) * scale;
  } else if (exponent == kFloatExponent && !old) {
    for (std::size_t i = 0; i < n; ++i) y[i] = F32(p + 4 * i);
  } else {
    // Same rule over 2^32: 0x20000000 with exponent 3 gives 2^29 * 2^-29 = 1. Old files come here
    // even with exponent -128, as that value marks floats only in the new format.
    const double scale = std::ldexp(1.0, exponent - 32);
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char* q = p + 4 * i;
      // Within each word the low byte still comes first, so an old file stores 0x12345678 as 34 12
      // 78 56.
      const std::uint32_t bits = old ? static_cast<std::uint32_t>(q[1]) << 24 |
                                           static_cast<std::uint32_t>(q[0]) << 16 |
                                           static_cast<std::uint32_t>(q[3]) << 8 | q[2]
                                     : U32(q);
      // The bits are assembled unsigned and made signed only here, so that negative values come
      // out right.
      y[i] = static_cast<std::int32_t>(bits) * scale;
    }
  }
  return true;
}

void EvenX(double first, double last, std::size_t n, std::vector<double>& x) {
  x.resize(n);
  // n points span n - 1 steps: 200 to 800 in 4 points steps by 200. A single point takes step 0,
  // which avoids dividing by zero, and a last X below the first gives a falling axis.
  const double step = n > 1 ? (last - first) / static_cast<double>(n - 1) : 0.0;
  // Each X is computed from `first` rather than from its neighbour, so rounding errors don't add
  // up along the axis.
  for (std::size_t i = 0; i < n; ++i) x[i] = first + static_cast<double>(i) * step;
}

}  // namespace

// Reads the header into common variables for both formats, settles where X comes from, then walks
// the subfiles with `at` as the read position. Each block's size is checked before it is read, and
// the first failed check ends the parse with an error and no spectra.
RawResult ParseSpc(std::string_view bytes) {
  RawResult r;
  // Unsigned bytes, so that values from 0x80 up don't turn negative when widened or shifted.
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // The flags and version bytes are read before the header size is known, so these two must exist
  // first.
  if (size < 2) return Failed("not an SPC file: too short");
  const std::uint8_t flags = data[0];
  const std::uint8_t version = data[1];
  const bool old = version == 0x4D;
  if (version == 0x4C) return Failed("big-endian SPC files (version 0x4C) are not read");
  if (version != 0x4B && !old) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", version);
    return Failed(std::string("not an SPC file: version byte ") + hex + " (0x4B or 0x4D expected)");
  }
  const std::size_t headerSize = old ? kOldHeader : kNewHeader;
  if (size < headerSize)
    return Failed("truncated SPC file: " + std::to_string(size) + " bytes, the header takes " +
                  std::to_string(headerSize));
  const bool multi = flags & kFlagMulti;
  const bool precision16 = flags & kFlag16Bit;
  const std::size_t ySize = precision16 ? 2 : 4;

  int exponent, xCode, yCode;
  double first, last;
  // 64 bits wide so that the size products below can't overflow: a 32-bit point count times 4
  // already needs 34 bits.
  std::uint64_t points, subfiles;
  std::vector<std::pair<std::string, std::string>> header;
  std::string comment, labels;
  if (old) {
    // The old header has a 16-bit exponent at offset 2, the new one a single byte at offset 3.
    exponent = static_cast<std::int16_t>(U16(data + 2));
    const float n = F32(data + 4);
    // The old format keeps its count as a float. The negated test also rejects NaN, the floor test
    // rejects 10.5, and the upper limit rejects infinity and keeps the conversion to an integer
    // defined.
    if (!(n >= 1) || n != std::floor(n) || n > 1e12)
      return Failed("the SPC header's point count " + FormatValue(n) + " is not usable");
    points = static_cast<std::uint64_t>(n);
    first = F32(data + 8);
    last = F32(data + 12);
    xCode = data[16];
    yCode = data[17];
    subfiles = 0;  // counted from the data
    comment = Text(data + 64, 130);
    labels = Text(data + 194, 30);
    char date[32];
    // The year is the low 12 bits of its word; month, day, hour and minute take a byte each.
    std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u", U16(data + 18) % 4096u, data[20],
                  data[21], data[22], data[23]);
    header.emplace_back("Date", date);
    header.emplace_back("Resolution", Text(data + 24, 8));
  } else {
    exponent = static_cast<std::int8_t>(data[3]);
    points = U32(data + 4);
    first = F64(data + 8);
    last = F64(data + 16);
    subfiles = U32(data + 24);
    xCode = data[28];
    yCode = data[29];
    comment = Text(data + 88, 130);
    labels = Text(data + 218, 30);
    // One word packs the date from the top down: 12 bits of year, 4 of month, 5 of day, 5 of hour,
    // 6 of minute. Low bits 0x29E, for instance, are 10:30. Zero adds no date entry.
    const std::uint32_t d = U32(data + 32);
    if (d != 0) {
      char date[32];
      std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u", d >> 20, (d >> 16) & 15u,
                    (d >> 11) & 31u, (d >> 6) & 31u, d & 63u);
      header.emplace_back("Date", date);
    }
    header.emplace_back("Resolution", Text(data + 36, 9));
    header.emplace_back("Source instrument", Text(data + 45, 9));
    header.emplace_back("Method", Text(data + 264, 48));
  }
  header.emplace_back("SPC version", old ? "old (0x4D)" : "new (0x4B)");
  header.emplace_back("X units", XUnitName(xCode));
  header.emplace_back("Y units", YUnitName(yCode));
  if (!comment.empty()) header.emplace_back("Comment", comment);
  // Blank text fields were added above without a test; this removes them in one place.
  std::erase_if(header, [](const auto& f) { return f.second.empty(); });

  XAxis axis = AxisOfCode(xCode);
  std::string xText = XUnitName(xCode);
  if ((flags & kFlagAxisLabels) && !labels.empty()) {
    // The writer's own axis labels, when it set them, say more than a code of 0.
    bool named = false;
    const XAxis labelled = ClassifyAxisText(labels, named);
    // Labels count only when the X code is 0. The axis then changes only if `named` was set, while
    // the unit text takes the label either way.
    if (xCode == 0 && named) axis = labelled;
    if (xCode == 0) xText = labels;
  }
  const std::string yQuantity = YUnitName(yCode);

  std::size_t at = headerSize;
  // Can't wrap, because the file was found to be at least as long as its header.
  const std::size_t remaining = size - at;
  // Both X array flags are ignored in old files, which therefore get evenly spaced X. If a new
  // file sets both, the arrays per subfile win.
  const bool xyxys = (flags & kFlagXyxys) != 0 && !old;
  const bool xValues = (flags & kFlagXValues) != 0 && !old;
  std::vector<double> sharedX;
  if (!xyxys) {
    // Every subfile holds `points` values: the file must hold them all before any is read.
    const std::uint64_t perSub = kSubheader + points * ySize;
    // The shared array is stored once, ahead of the first subheader, and so is not part of
    // `perSub`.
    const std::uint64_t xBytes = xValues ? points * 4 : 0;
    if (points == 0) return Failed("the SPC header declares no points");
    if (old) {
      if (remaining < perSub)
        return Failed("truncated SPC file: " + std::to_string(points) +
                      " points declared, the data end early");
      // The old format's count comes from the data: 100 points of 4 bytes make 432 bytes per
      // subfile, so 1296 bytes are 3 subfiles, while 1300 leave a remainder and are refused.
      subfiles = multi ? remaining / perSub : 1;
      if (multi && remaining % perSub != 0)
        return Failed("truncated SPC file: the last subfile ends early");
    } else {
      // Without the multi flag the header's count is not used, whatever it says.
      if (!multi) subfiles = 1;
      if (subfiles == 0) return Failed("the SPC header declares no subfiles");
      // The first test must come first, or the subtraction could wrap. Dividing avoids a product
      // of count and size that could exceed 64 bits. For a three-point file from BuildSpcFile, 56
      // bytes remain, X takes 12, and 44 / 44 allows exactly one subfile.
      if (xBytes > remaining || subfiles > (remaining - xBytes) / perSub)
        return Failed("truncated SPC file: " + std::to_string(subfiles) + " subfile" +
                      (subfiles == 1 ? "" : "s") + " of " + std::to_string(points) +
                      " points declared, the file holds " + std::to_string(size) + " bytes");
    }
    if (xValues) {
      sharedX.resize(points);
      for (std::size_t i = 0; i < points; ++i) sharedX[i] = F32(data + at + 4 * i);
      // Leaves `at` on the first subheader, where the loop below expects it.
      at += xBytes;
    } else {
      EvenX(first, last, points, sharedX);
    }
  } else {
    if (!multi) subfiles = 1;
    if (subfiles == 0) return Failed("the SPC header declares no subfiles");
    // Point counts are not known yet, so only the subheaders can be checked. This also limits the
    // reserve below to a count that the file's size could allow; the loop checks the points of
    // each subfile.
    if (subfiles > remaining / kSubheader)
      return Failed("truncated SPC file: " + std::to_string(subfiles) +
                    " subfiles declared, the file holds " + std::to_string(size) + " bytes");
  }

  r.spectra.reserve(static_cast<std::size_t>(subfiles));
  for (std::uint64_t s = 0; s < subfiles; ++s) {
    // `at` never passes `size`, so the subtraction is sound. The test matters for subfiles with
    // their own X, whose lengths emerge one by one.
    if (size - at < kSubheader)
      return Failed("truncated SPC file: subfile " + std::to_string(s + 1) + " is missing");
    const unsigned char* sub = data + at;
    at += kSubheader;
    // Signed like the file's exponent, so 0x80 marks this subfile's values as floats even when the
    // header has another exponent.
    const int subExponent = static_cast<std::int8_t>(sub[1]);
    // A subfile exponent of 0 defers to the file's.
    const int useExponent = subExponent != 0 ? subExponent : exponent;
    RawSpectrum spectrum;
    std::uint64_t n = points;
    if (xyxys) {
      // With an X array per subfile, the count comes from the subheader and the header's point
      // count is not used.
      n = U32(sub + 16);
      if (n == 0) return Failed("SPC subfile " + std::to_string(s + 1) + " has no points");
      // X always takes 4 bytes a point and Y 2 or 4, so with 16-bit Y each point needs 6 bytes.
      // Dividing the bytes left keeps this check free of overflow, and it must precede the resize.
      if (n > (size - at) / (4 + ySize))
        return Failed("truncated SPC file: subfile " + std::to_string(s + 1) + " declares " +
                      std::to_string(n) + " points, the data end early");
      spectrum.x.resize(n);
      for (std::size_t i = 0; i < n; ++i) spectrum.x[i] = F32(data + at + 4 * i);
      at += 4 * n;
    } else {
      // Copied, not moved, because the next subfile needs the same axis.
      spectrum.x = sharedX;
    }
    ReadY(data + at, static_cast<std::size_t>(n), useExponent, precision16, old, spectrum.y);
    // Skips the Y values just read, so that `at` is on the next subheader.
    at += n * ySize;
    spectrum.xAxis = axis;
    spectrum.xUnitText = xText;
    spectrum.yQuantity = yQuantity;
    spectrum.title = comment;
    // Each spectrum has its own copy, so the subfile number and Z added below don't leak into the
    // others.
    spectrum.header = header;
    if (multi) {
      spectrum.header.emplace_back("Subfile",
                                   std::to_string(s + 1) + " of " + std::to_string(subfiles));
      spectrum.header.emplace_back("Z", FormatValue(F32(sub + 4)));
    }
    r.spectra.push_back(std::move(spectrum));
  }
  return r;
}

}  // namespace veridan::files::foreign
