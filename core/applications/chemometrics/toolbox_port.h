// The chemometrics toolbox as the analyzer reaches it: a loaded library with its two entry
// points, and the loader that finds them (dlopen in the program, fakes in tests).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace veridan::applications::chemometrics {

class ToolboxLibrary {
 public:
  virtual ~ToolboxLibrary() = default;
  virtual int Start(const std::string& command) = 0;          // evristart
  virtual std::string Issue(const std::string& command) = 0;  // issuecommand, copied at once
};

enum class ToolboxLoadError { None, LoadLibrary, NoStart, NoIssue };

class ToolboxLoader {
 public:
  virtual ~ToolboxLoader() = default;
  virtual std::unique_ptr<ToolboxLibrary> Load(const std::filesystem::path& file,
                                               ToolboxLoadError& error) = 0;
};

// dlopen/dlsym of evristart and issuecommand; the library stays loaded until the object goes.
class DlopenToolboxLoader : public ToolboxLoader {
 public:
  std::unique_ptr<ToolboxLibrary> Load(const std::filesystem::path& file,
                                       ToolboxLoadError& error) override;
};

}  // namespace veridan::applications::chemometrics
