// The simulated units' physics per model: the optical bench, detector response and noise that
// the library's model table (kvdll/src/models.h) does not describe. One entry per model name.
#pragma once

#include <array>
#include <string_view>

namespace veridan::sim {

// Spectral responsivity of the detector behind its grating.
enum class Response {
  Silicon,    // front-illuminated silicon: Gaussian around 600 nm, 250 nm scale
  UvSilicon,  // UV-enhanced silicon: Gaussian around 550 nm, 330 nm scale
  InGaAs,     // InGaAs: Gaussian around 1450 nm, 450 nm scale, cut off above 1690 nm
};

struct SimModel {
  std::string_view name;
  // Program-scale calibration of unit 1, nm = c3 + c1 p + c2 p^2 + c4 p^3 for physical pixel
  // p; unit u adds (u - 1) times the spreads, so a mix-up of channels shows.
  double c1, c2, c3, c4;
  double c1PerUnit, c3PerUnit;
  int pixels;  // physical pixels of the array
  Response response;
  double darkRatePerMs;  // at 25 degC, doubling every 6 degC
  double readNoiseCounts;
  // Hot pixels (physical), -1 unused; they gather kHotPixelRatePerMs on top of the dark.
  std::array<int, 5> hotPixels;
  // The EEPROM's hot-pixel record as the unit carries it, and the text of its identity record.
  const char* hotMapRecord;
  const char* identity;
  char detectorDigit;  // the detector type the C1 record's last character names
};

// The model named `name`; the default ("vis") for a name without physics of its own.
const SimModel& SimModelFor(std::string_view name);

}  // namespace veridan::sim
