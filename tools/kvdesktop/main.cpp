// kvdesktop: sets Veridan up for the user who runs it (desktop launcher, menu entry of a
// relocated installation, install folder) and checks that spectrometers are reachable.
#include <CLI/CLI.hpp>
#include <iostream>

#include "desktop_setup.h"

#ifndef VERIDAN_VERSION
#define VERIDAN_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  CLI::App app{
      "Sets Veridan up for the user who runs it: puts a launcher on the desktop, a menu entry "
      "when the installation is outside the system's folders, and the shipped tables and help "
      "texts into the install folder (never replacing a file there). Reports what it did; "
      "warns when spectrometers would need root. Never run it as root."};
  app.set_version_flag("--version", std::string("kvdesktop ") + VERIDAN_VERSION);
  veridan::kvdesktop::Options options;
  app.add_flag("-v,--verbose", options.verbose, "Log every step, also the ones that failed");
  app.add_flag("--once", options.once,
               "Do nothing when the set-up already ran for this user (for automatic starts)");
  app.add_option("--install-dir", options.installDir,
                 "Install folder to seed (default: $VERIDAN_HOME, else "
                 "$XDG_DATA_HOME/veridan)");
  CLI11_PARSE(app, argc, argv);
  return veridan::kvdesktop::RunSetup(veridan::kvdesktop::Environment::FromProcess(), options,
                                      std::cout, std::cerr);
}
