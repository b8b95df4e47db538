// A concentration method: wavelength, calibration points, the fitted straight line and the
// instrument settings it was made under, kept in INI-style .MTD files.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/applications/common/log_writer.h"

namespace veridan::applications::chem {

inline constexpr int kMaxPoints = 50;

struct Method {
  std::string MethNAME;
  float MethWAVE = 0;
  float MethA = 0, MethB = 0, MethR = 0;
  int MethCNT = 1;
  std::array<float, kMaxPoints + 1> MethC{};  // 1..50
  std::array<float, kMaxPoints + 1> MethV{};
};

// The instrument settings stored with a method.
struct MethodSetup {
  int XTrate = 0;
  int DataSampleFreq = 100;
  int ScansToAvg = 5;
  int PixSmoothing = 4;
  int TempComp = 1;
  int DiffMode = 0;
  int SpectroMode = 1;
  bool umoles = false;
  bool lux = false;
  int Persist = 0;
  int SavGol = 0;
};

// The method name of a file: its name without folder cut to 18 characters, then cut before
// the first "." (no "." within them leaves no name).
std::string MethodNameFromFile(const std::filesystem::path& file);

// Number of leading points that count: a concentration above 0, or 0 with a reading.
int CountPoints(const Method& m);

struct LineFit {
  float A = 0, B = 0, R = 0;
};
// The straight line V = A + B·C through the first n points.
LineFit FitLine(const Method& m, int n);

// The concentration smoothing: d = 2/(p+2); a jump of more than 6 % restarts it.
float SmoothConcentration(float previous, float conc, int persist);
// " " + the first 5 characters of the value written fixed 5.3 + " " is drawn; this is the 5.
std::string ConcentrationText(float value);

// The fields of a concentration log line: the concentration in percent, the method's name and
// its analysis wavelength.
LogRecord ConcentrationLogRecord(float concentration, const Method& method);

// Reading: everything but the setup. Unconvertible numbers read as 0; MethCNT is held to
// 1..50. `problems` receives the unconvertible entries. Throws std::runtime_error when the
// file cannot be read.
Method ReadMethodFile(const std::filesystem::path& file, std::vector<std::string>* problems);
MethodSetup ReadMethodSetup(const std::filesystem::path& file);
// The whole file text: Run, Cal, then Setup; numbers fixed 5.4.
std::string MethodFileText(const Method& m, int n, const MethodSetup& setup);
// Writes atomically.
void WriteMethodFile(const std::filesystem::path& file, const Method& m, int n,
                     const MethodSetup& setup);

// "fixed 5.4".
std::string Fixed54(double v);
// Reads a field's text; unconvertible text counts as 0.
float FieldValue(const std::string& text);
// The shortest text that reads back as the same single-precision value.
std::string ShortestFloat(float v);

}  // namespace veridan::applications::chem
