// A walk over the data elements of a version 5 MAT file, before the MAT library reads it: the
// library allocates whatever a header claims, so a forged model file of a few kilobytes could
// make it zero gigabytes. Every count a header claims must be backed by bytes in the file.
#pragma once

#include <string>
#include <string_view>

namespace veridan::pls {

// Empty when the file's elements are well formed and their claims fit the file; else why not.
// Compressed elements are inflated (at most 64 MiB each) and checked the same way.
std::string CheckMat5Layout(std::string_view file);

}  // namespace veridan::pls
