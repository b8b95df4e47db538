/*
 * Adds --sim-model to a command, taking both its help text and its validation from the simulator's
 * own model list, so the two cannot disagree.
 */
#include "cli/sim_options.h"

#include <kvsim.h>

#include <sstream>

namespace veridan::cli {

void AddSimModelOption(CLI::App& command, std::string& models) {
  std::string names;
  for (int i = 0; const char* name = kvsim_model_name(i); ++i) {
    names += (names.empty() ? "" : ", ") + std::string(name);
  }
  command
      .add_option("--sim-model", models,
                  "Models of the simulated spectrometers, unit 1 first, comma separated: " + names +
                      " (default vis; sim/README.md)")
      ->check([](const std::string& list) {
        std::stringstream in(list);
        std::string name;
        while (std::getline(in, name, ',')) {
          bool known = false;
          for (int i = 0; const char* m = kvsim_model_name(i); ++i) known = known || name == m;
          if (!known) return "unknown simulator model " + name;
        }
        // An empty string tells CLI11 the value is valid; any other text becomes the parse error.
        // The first unknown name ends the check.
        return std::string();
      });
}

}  // namespace veridan::cli
