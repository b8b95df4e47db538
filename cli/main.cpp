// veridan-cli: headless use of the program's core.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/acquire.h"

int main(int argc, char** argv) {
  CLI::App app{"Veridan command-line tools: the spectrometer program's core without a window."};
  app.require_subcommand(1);
  veridan::cli::AcquireOptions acquire;
  auto* acquireCommand = veridan::cli::AddAcquireCommand(app, acquire);
  CLI11_PARSE(app, argc, argv);
  if (acquireCommand->parsed()) return veridan::cli::RunAcquire(acquire, std::cout, std::cerr);
  return 0;
}
