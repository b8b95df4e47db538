// The toolbox library loaded with dlopen.
#include <dlfcn.h>

#include "core/applications/chemometrics/toolbox_port.h"

namespace veridan::applications::chemometrics {

namespace {

// Wraps a library loaded with dlopen as a ToolboxLibrary, forwarding commands to its two entry
// points. Load opens the file, looks up both symbols and builds the object only when both are
// found; the object then owns the handle and closes it on destruction, after which the function
// pointers must not be called.
class DlopenLibrary : public ToolboxLibrary {
 public:
  using StartFn = int (*)(const char*);
  using IssueFn = const char* (*)(const char*);
  DlopenLibrary(void* handle, StartFn start, IssueFn issue)
      : handle_(handle), start_(start), issue_(issue) {}
  ~DlopenLibrary() override { ::dlclose(handle_); }
  int Start(const std::string& command) override { return start_(command.c_str()); }
  std::string Issue(const std::string& command) override {
    const char* answer = issue_(command.c_str());
    // A null answer becomes an empty string.
    return answer ? std::string(answer) : std::string();
  }

 private:
  void* handle_;
  StartFn start_;
  IssueFn issue_;
};

}  // namespace

std::unique_ptr<ToolboxLibrary> DlopenToolboxLoader::Load(const std::filesystem::path& file,
                                                          ToolboxLoadError& error) {
  error = ToolboxLoadError::None;
  // RTLD_NOW makes unresolved functions fail here and not at a later call.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = ToolboxLoadError::LoadLibrary;
    return nullptr;
  }
  auto start = reinterpret_cast<DlopenLibrary::StartFn>(::dlsym(handle, "evristart"));
  if (!start) {
    error = ToolboxLoadError::NoStart;
    ::dlclose(handle);
    return nullptr;
  }
  auto issue = reinterpret_cast<DlopenLibrary::IssueFn>(::dlsym(handle, "issuecommand"));
  if (!issue) {
    error = ToolboxLoadError::NoIssue;
    ::dlclose(handle);
    return nullptr;
  }
  // From here the object closes the handle; the failing paths above close it themselves.
  return std::make_unique<DlopenLibrary>(handle, start, issue);
}

}  // namespace veridan::applications::chemometrics
