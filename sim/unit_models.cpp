// The simulated models' table.
#include "unit_models.h"

namespace veridan::sim {
namespace {

// vis: the unit every run had before models existed (351..926 nm), unchanged. The others are
// shaped after real benches of their kind: a 190..850 nm UV-visible unit, a 900..1700 nm
// InGaAs unit of 512 pixels (hot pixels a neighbouring pair and a triple, as its map repairs
// them), and a 200..400 nm high-resolution unit at about 0.1 nm per pixel for plasma work.
constexpr SimModel kModels[] = {
    {"vis",
     0.301,
     -1.0e-5,
     351.0,
     0.0,
     0.001,
     1.0,
     2048,
     Response::Silicon,
     0.02,
     6.0,
     {517, 1203, 1650, -1, -1},
     "1=517  2=1203 3=1650 ",
     "SIM-2048 #S%04d f1 g2",
     '1'},
    {"uv",
     0.347,
     -1.45e-5,
     190.0,
     1.2e-9,
     0.0008,
     0.5,
     2048,
     Response::UvSilicon,
     0.015,
     5.0,
     {733, 1544, -1, -1, -1},
     "1=733  2=1544 ",
     "SIM-UV2048 #S%04d f1 g2",
     '1'},
    {"nir",
     1.6215,
     -1.42e-4,
     900.0,
     5.1e-8,
     0.002,
     0.8,
     512,
     Response::InGaAs,
     2.0,
     12.0,
     {120, 121, 300, 301, 302},
     "1=120  2=-300 ",
     "SIM-NIR512 #S%04d f1 g2",
     '5'},
    {"hires",
     0.0995,
     -1.05e-6,
     200.0,
     5.5e-11,
     0.00005,
     0.05,
     2048,
     Response::UvSilicon,
     0.01,
     4.0,
     {911, -1, -1, -1, -1},
     "1=911  ",
     "SIM-HR2048 #S%04d f1 g2",
     '1'},
};

}  // namespace

const SimModel& SimModelFor(std::string_view name) {
  for (const SimModel& m : kModels) {
    if (m.name == name) return m;
  }
  return kModels[0];
}

}  // namespace veridan::sim
