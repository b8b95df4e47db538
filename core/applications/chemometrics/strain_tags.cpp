// The OEM edition's strain tags: the list in the strain box, its file, and the tag's picture.
#include <algorithm>

#include "common/atomic_file.h"
#include "core/applications/chemometrics/analyzer.h"
#include "core/platform/paths.h"

namespace veridan::applications::chemometrics {

namespace fs = std::filesystem;

namespace {

// Keeps the list behind the strain box and finds the picture for the current tag. ComboBox1Change
// takes the selected tag or the typed text: a leading '-' removes a tag, a '+' adds one, and other
// text just becomes the current tag. After an edit SaveStrains rewrites the whole file. Pictures
// come from the strain folder at the drive root if it exists, otherwise from the one under
// EvriFolder; SeedStrainPictures fills the first from the install folder when both are absent.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A tag names a picture file in a fixed folder; a tag that would reach elsewhere gets none.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Writes one tag per line with CR LF, in list order. A failure to create the folder is not
// reported here, so it first shows in the write that follows.
void SaveStrains(const AnalyzerApplication& app) {
  std::error_code ec;
  fs::create_directories(StrainListFile().parent_path(), ec);
  std::string text;
  for (const auto& s : app.window.strains) text += s + "\r\n";
  common::WriteFileAtomic(StrainListFile(), text);
}

}  // namespace

fs::path StrainListFile() {
  return platform::DriveRootFolder("Verdalyte") / "KVstrain.txt";
}

const std::vector<std::string>& BuiltInStrains() {
  static const std::vector<std::string> kBuiltInStrains = {"Alpine", "Birch",   "Cedar",   "Dune",
                                                           "Ember",  "Fern",    "Granite", "Harbor",
                                                           "Indigo", "Juniper", "Kestrel", "Lumen"};
  return kBuiltInStrains;
}

void ComboBox1Change(AnalyzerApplication& app, const std::string& typed, int windowWidth) {
  auto& w = app.window;
  // An index of -1, or one left over from a longer list, falls back to the typed text.
  const bool selected = w.strainIndex >= 0 && w.strainIndex < static_cast<int>(w.strains.size());
  std::string text = selected ? w.strains[static_cast<std::size_t>(w.strainIndex)] : typed;
  if (!text.empty() && text.front() == '-') {
    // Strips the whole run of dashes: "--Fern" gives "Fern", and "---" gives an empty text.
    text.erase(0, text.find_first_not_of('-') == std::string::npos ? text.size()
                                                                   : text.find_first_not_of('-'));
    w.strains.erase(std::remove(w.strains.begin(), w.strains.end(), text), w.strains.end());
    text = "xxx ";
    w.strainText = text;
    w.strainIndex = w.strains.empty() ? -1 : 0;
    SaveStrains(app);
  } else if (text.find('+') != std::string::npos) {
    text.pop_back();
    if (!text.empty()) {
      // The list is kept sorted; a tag already there is selected, not added twice.
      auto at = std::lower_bound(w.strains.begin(), w.strains.end(), text);
      if (at == w.strains.end() || *at != text) at = w.strains.insert(at, text);
      w.strainIndex = static_cast<int>(at - w.strains.begin());
      SaveStrains(app);
    }
    w.strainText = text;
  } else {
    w.strainText = text;
  }
  const fs::path own = platform::DriveRootFolder("Verdalyte") / "strain";
  const fs::path folder = Exists(own) ? own : EvriFolder() / "strain";
  const fs::path picture = folder / (text + ".jpg");
  w.strainPicture = PlainFileName(text) && Exists(picture) ? picture : fs::path();
  w.strainPictureWide = windowWidth >= 1201;
}

void SeedStrainPictures(const AnalyzerApplication& app) {
  const fs::path own = platform::DriveRootFolder("Verdalyte") / "strain";
  const fs::path shipped = app.ctx.installDir / "strain";
  // An existing folder, even an empty one, ends the seeding, so pictures a user has removed do not
  // come back.
  if (Exists(own) || Exists(EvriFolder() / "strain") || !Exists(shipped)) return;
  std::error_code ec;
  fs::create_directories(own, ec);
  for (const auto& e : fs::directory_iterator(shipped, ec)) {
    fs::copy_file(e.path(), own / e.path().filename(), fs::copy_options::skip_existing, ec);
  }
}

}  // namespace veridan::applications::chemometrics
