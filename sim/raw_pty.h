// A pseudo-terminal in raw mode for the simulated serial instruments: the instrument speaks on
// the master side, the program opens the slave path as it would a real serial port.
#pragma once

#include <string>

namespace veridan::sim {

struct RawPty {
  int master = -1;
  int slave = -1;  // held open so the terminal does not hang up between clients
  std::string path;
};

// master is -1 (and a line on stderr names `instrument`) when no pseudo-terminal is available.
RawPty OpenRawPty(const char* instrument);

}  // namespace veridan::sim
