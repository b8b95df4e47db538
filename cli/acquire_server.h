// The "acquire --server" form: spectra from a network spectrometer server.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "cli/acquire.h"

namespace veridan::cli {

// "HOST:PORT" with a port 1..65535; nullopt when malformed.
std::optional<std::pair<std::string, int>> ParseServer(const std::string& text);

// 0 saved, 1 refused (option or destination), 2 the server was not reached or identified,
// 3 too few spectra before --timeout.
int RunServerAcquire(const AcquireOptions& options, const std::filesystem::path& installDir,
                     std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
