// Concentration methods: files, point counting and the line fit.
#include "core/applications/chem/method.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/ini_file.h"
#include "common/number_format.h"

namespace veridan::applications::chem {

// Turns calibration points into a straight line and carries them, with the instrument settings, to
// and from INI-style method files. A method is read in two separate passes over the same file, one
// for the values and one for the setup, and both go through OpenMethod, so an unreadable file
// throws before any value is taken. For writing, the whole text is built first and then handed
// over in one atomic write. Point arrays are used from index 1, and the functions keep no state
// between calls.
std::string MethodNameFromFile(const std::filesystem::path& file) {
  // The cut comes before the search, so "Nitrate.low.MTD" gives "Nitrate", while a name whose
  // first dot lies beyond 18 characters gives an empty name.
  std::string name = file.filename().string().substr(0, 18);
  const auto dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

int CountPoints(const Method& m) {
  int n = 0;
  for (int i = 1; i <= kMaxPoints; ++i) {
    const float c = m.MethC[i], v = m.MethV[i];
    // A zero concentration with a reading is a valid blank. The first pair that fails ends the
    // count, so points after a gap are ignored: (0, 0.1), (5, 0.6), (0, 0), (8, 0.9) counts 2.
    if (c > 0 || (c == 0 && v != 0)) {
      ++n;
    } else {
      break;
    }
  }
  return n;
}

LineFit FitLine(const Method& m, int n) {
  LineFit f;
  if (n < 1) return f;
  if (n == 1) {
    f.R = 1;
    f.A = 0;
    // One point only gives a line through the origin; a concentration of 0.01 or less leaves B at
    // 0 instead of dividing by almost nothing.
    f.B = m.MethC[1] > 0.01f ? m.MethV[1] / m.MethC[1] : 0;
    return f;
  }
  float sx = 0, sy = 0, sxy = 0, sxx = 0, vmax = 0;
  for (int i = 1; i <= n; ++i) {
    const float c = m.MethC[i], v = m.MethV[i];
    sx += c;
    sy += v;
    sxy += c * v;
    sxx += c * c;
    vmax = std::max(vmax, v);
  }
  const float nf = static_cast<float>(n);
  // This divisor of the slope is zero for equal concentrations, but rounding can leave a
  // remainder, so it is judged relative to nf * sxx. The points (1, 2), (2, 4), (3, 6) give sx 6,
  // sy 12, sxy 28 and sxx 14, so u = 42 - 36 = 6, A = 0 and B = 12 / 6 = 2.
  const float u = nf * sxx - sx * sx;
  // Concentrations that are all alike leave no slope to fit: the line goes through the origin.
  // That holds whether or not the readings differ; with no concentration at all there is no
  // usable line and the method never predicts.
  const bool alike = !(sxx > 0) || u / (nf * sxx) <= 1e-6f;
  auto originFit = [&] {
    if (sx > 0) {
      f.A = 0;
      f.B = sy / sx;
      f.R = 1;
    } else {
      f = LineFit{};
    }
    return f;
  };
  for (int i = 1; i <= n; ++i) {
    if (vmax != 0 && (vmax - m.MethV[i]) / vmax > 0.001f) {
      if (alike) return originFit();
      break;
    }
  }
  if (alike || u == 0) return originFit();
  f.A = (sxx * sy - sx * sxy) / u;
  f.B = (nf * sxy - sx * sy) / u;
  const float xm = sx / nf, ym = sy / nf;
  float sxyd = 0, sxxd = 0, syyd = 0;
  for (int i = 1; i <= n; ++i) {
    const float dx = xm - m.MethC[i], dy = ym - m.MethV[i];
    sxyd += dx * dy;
    sxxd += dx * dx;
    syyd += dy * dy;
  }
  const float den = std::sqrt(sxxd * syyd);
  // Readings that do not change with concentration correlate with nothing.
  f.R = den > 0 ? sxyd / den : 0;
  return f;
}

float SmoothConcentration(float previous, float conc, int persist) {
  // Persist 0 gives d = 1, which passes the new value through. Persist 2 gives 0.5, so 10.0
  // followed by 10.4 returns 10.2, while a step from 10.0 to 11.0 exceeds 6 % and is taken as it
  // is.
  const float d = 2.0f / static_cast<float>(persist + 2);
  if (0.06f * previous >= std::fabs(conc - previous)) return d * conc + (1 - d) * previous;
  return conc;
}

std::string ConcentrationText(float value) {
  // The text is cut, not rounded, to five characters: 123.456 becomes "123.4".
  return common::FormatFixed(value, 5, 3).substr(0, 5);
}

std::string Fixed54(double v) {
  return common::FormatFixed(v, 5, 4);
}

float FieldValue(const std::string& text) {
  const auto v = common::ParseFloat(text);
  return v ? static_cast<float>(*v) : 0.0f;
}

std::string ShortestFloat(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {
common::IniFile OpenMethod(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw std::runtime_error("Cannot read the method file " + file.string());
  }
  common::IniFile ini(file);
  if (!ini.LoadError().empty()) throw std::runtime_error(ini.LoadError());
  return ini;
}
}  // namespace

Method ReadMethodFile(const std::filesystem::path& file, std::vector<std::string>* problems) {
  auto ini = OpenMethod(file);
  std::vector<std::string> local;
  // The list is registered before the first read, and a caller that passes null merely loses the
  // reports.
  ini.CollectConversionErrors(problems ? problems : &local);
  Method m;
  // The name comes from the file name, not from the MethNAME entry that MethodFileText writes, so
  // renaming the file renames the method.
  m.MethNAME = MethodNameFromFile(file);
  auto f = [&](const char* section, const std::string& key) {
    // A number beyond single precision counts as unconvertible.
    const float v = static_cast<float>(ini.ReadFloat(section, key, "0.0"));
    return std::isfinite(v) ? v : 0.0f;
  };
  m.MethWAVE = f("Run", "MethWAVE");
  m.MethA = f("Run", "MethA");
  m.MethB = f("Run", "MethB");
  m.MethR = f("Run", "MethR");
  // The point table holds 50; a larger count keeps the first 50 points.
  m.MethCNT = std::clamp(ini.ReadInteger("Cal", "MethCNT", 1), 1, kMaxPoints);
  // Points beyond MethCNT stay 0, which is where CountPoints stops.
  for (int i = 1; i <= m.MethCNT; ++i) {
    m.MethC[i] = f("Cal", "MethC" + std::to_string(i));
    m.MethV[i] = f("Cal", "MethV" + std::to_string(i));
  }
  return m;
}

MethodSetup ReadMethodSetup(const std::filesystem::path& file) {
  auto ini = OpenMethod(file);
  MethodSetup s;
  // The fallbacks equal the member defaults of MethodSetup, so the two must change together.
  s.XTrate = ini.ReadInteger("Setup", "XTrate", 0);
  s.DataSampleFreq = ini.ReadInteger("Setup", "DataSampleFreq", 100);
  s.ScansToAvg = ini.ReadInteger("Setup", "ScansToAvg", 5);
  s.PixSmoothing = ini.ReadInteger("Setup", "PixSmoothing", 4);
  s.TempComp = ini.ReadInteger("Setup", "TempComp", 1);
  s.DiffMode = ini.ReadInteger("Setup", "DiffMode", 0);
  s.SpectroMode = ini.ReadInteger("Setup", "SpectroMode", 1);
  s.umoles = ini.ReadBool("Setup", "umoles", false);
  s.lux = ini.ReadBool("Setup", "lux", false);
  s.Persist = ini.ReadInteger("Setup", "Persist", 0);
  s.SavGol = ini.ReadInteger("Setup", "SavGol", 0);
  return s;
}

std::string MethodFileText(const Method& m, int n, const MethodSetup& s) {
  std::string t = "[Run]\r\n";
  t += "MethNAME=" + m.MethNAME + "\r\n";
  // Four decimals survive the round trip: 0.00004 is stored as 0.0000 and reads back as 0.
  t += "MethWAVE=" + Fixed54(m.MethWAVE) + "\r\n";
  t += "MethA=" + Fixed54(m.MethA) + "\r\n";
  t += "MethB=" + Fixed54(m.MethB) + "\r\n";
  t += "MethR=" + Fixed54(m.MethR) + "\r\n";
  t += "\r\n[Cal]\r\n";
  t += "MethCNT=" + std::to_string(n) + "\r\n";
  for (int i = 1; i <= n && i <= kMaxPoints; ++i) {
    t += "MethC" + std::to_string(i) + "=" + Fixed54(m.MethC[i]) + "\r\n";
    t += "MethV" + std::to_string(i) + "=" + Fixed54(m.MethV[i]) + "\r\n";
  }
  t += "\r\n[Setup]\r\n";
  auto i = [&t](const char* key, long long v) {
    t += std::string(key) + "=" + std::to_string(v) + "\r\n";
  };
  i("XTrate", s.XTrate);
  i("DataSampleFreq", s.DataSampleFreq);
  i("ScansToAvg", s.ScansToAvg);
  i("PixSmoothing", s.PixSmoothing);
  i("TempComp", s.TempComp);
  i("DiffMode", s.DiffMode);
  i("SpectroMode", s.SpectroMode);
  i("umoles", s.umoles ? 1 : 0);
  i("lux", s.lux ? 1 : 0);
  i("Persist", s.Persist);
  i("SavGol", s.SavGol);
  return t;
}

void WriteMethodFile(const std::filesystem::path& file, const Method& m, int n,
                     const MethodSetup& setup) {
  common::WriteFileAtomic(file, MethodFileText(m, n, setup));
}

}  // namespace veridan::applications::chem

namespace veridan::applications::chem {

LogRecord ConcentrationLogRecord(float concentration, const Method& method) {
  LogRecord rec;
  rec.application = "concentration";
  rec.values = {{"concentration", concentration, "%"}, {"wavelength", method.MethWAVE, "nm"}};
  rec.texts.emplace_back("method", method.MethNAME);
  return rec;
}

}  // namespace veridan::applications::chem
