// The toolbox's command language: the script lines the analyzer sends, a session workspace
// that keeps variables between lines, the dso XML data, and the answers in the shapes the
// analyzer reads. Models come from MAT files through a small cache.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolbox/pls/pls.h"

namespace veridan::toolbox {

// The toolbox folder: $VERIDAN_ROOT/EVRI ($HOME/EVRI when unset).
std::filesystem::path ToolboxFolder();
// A model path as the commands name it: "X:\dir\file" (a Windows-style drive root) is taken
// as $VERIDAN_ROOT/dir/file ($HOME when unset), a relative path within the toolbox folder.
// The resolved path (links and ".." followed) must lie inside the toolbox folder; any other
// path throws pls::PlsError with the same text whether or not the file exists.
std::filesystem::path ResolveScriptPath(std::string_view text);

// The <data> values and the wavelength axis of a dso XML object; axis empty when absent.
struct DsoData {
  std::vector<double> values;
  std::vector<double> axis;
};
// Throws pls::PlsError for text that is not such an object.
DsoData ParseDso(std::string_view xml);

// Start command: "solo_predictor [-loadsettings \"FILE\"]". 0 when accepted, 1 for an unknown
// command or option, 2 when a named settings file cannot be read.
int StartCommand(std::string_view command);

class Session {
 public:
  using ModelLoader =
      std::function<std::shared_ptr<const pls::Model>(const std::filesystem::path&)>;
  // Without a loader, models are read from their MAT files and kept while the file's size and
  // modification time stay the same.
  explicit Session(ModelLoader loader = {});

  // Runs one command line and returns the answer. Never throws: a refusal is an answer
  // starting with "error: " (":plain;" lines) or an <error> element (other lines).
  std::string Issue(std::string_view command);

 private:
  struct Value;
  struct Output;
  void Statement(std::string_view text, std::vector<Output>& outputs);
  std::shared_ptr<const pls::Model> Load(const std::filesystem::path& path);

  ModelLoader loader_;
  std::map<std::string, std::shared_ptr<Value>> vars_;
  struct CacheEntry {
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
    std::shared_ptr<const pls::Model> model;
  };
  std::map<std::string, CacheEntry> cache_;
};

}  // namespace veridan::toolbox
