// Command-line options every simulator-driving command shares.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace veridan::cli {

// --sim-model MODEL[,MODEL...]: the simulated units' models, unit 1 first, checked against the
// models the simulator knows.
void AddSimModelOption(CLI::App& command, std::string& models);

}  // namespace veridan::cli
