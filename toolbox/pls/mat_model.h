// PLS models in MAT-file version 5 files: one struct variable "model" whose fields other
// tools can write and read (documented in toolbox/README.md).
#pragma once

#include <filesystem>

#include "toolbox/pls/pls.h"

namespace veridan::pls {

// Reads and checks the model; throws PlsError with a clear reason for a missing, unreadable
// or malformed file. Files above 64 MiB are refused.
Model ReadModelFile(const std::filesystem::path& path);

// Writes the model to a temporary file beside `path` and renames it over `path`, so an old
// model is never left half overwritten. Throws PlsError on failure.
void WriteModelFile(const std::filesystem::path& path, const Model& model);

}  // namespace veridan::pls
