// The toolbox's answers to the analyzer's commands, its refusals, its MAT files and the
// shared library's entry points.
#include "toolbox/script.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "toolbox/pls/mat_model.h"

namespace veridan::toolbox {
namespace {

namespace fs = std::filesystem;

// A one-component, two-output model small enough to predict by hand: axis 1100.4 .. 1110.4
// step 2, variables 2..5 included (1102.4 .. 1108.4), w = p = (0.6, 0.8, 0, 0).
pls::Model HandModel() {
  pls::Model m;
  m.labels = {"THC", "CBD"};
  m.axisscale = {1100.4, 1102.4, 1104.4, 1106.4, 1108.4, 1110.4};
  // Zero-based here, whereas script indices start at one: entry 1 is the script's variable 2.
  m.include = {1, 2, 3, 4};
  m.xmean = Eigen::Vector4d(1, 2, 3, 4);
  m.xscale = Eigen::Vector4d(1, 1, 1, 2);
  m.ymean = Eigen::Vector2d(10, 20);
  m.W = Eigen::Vector4d(0.6, 0.8, 0, 0);
  // w has unit length (0.36 + 0.64 = 1), so with p = w the score is a plain dot product and B
  // needs no further correction.
  m.P = m.W;
  m.C = Eigen::Vector2d(2, -1);
  m.B = m.W * m.C.transpose();
  m.scoreVar = Eigen::VectorXd::Constant(1, 4.0);
  pls::Finish(m);
  return m;
}

class ToolboxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("veridan-toolbox-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "EVRI");
    // Commands reach model files in the toolbox folder only.
    ::setenv("VERIDAN_ROOT", dir.c_str(), 1);
    model = dir / "EVRI" / "KVModel.mat";
    pls::WriteModelFile(model, HandModel());
  }
  void TearDown() override {
    ::unsetenv("VERIDAN_ROOT");
    fs::remove_all(dir);
  }
  std::string M() const { return "model='" + model.string() + "';"; }
  fs::path dir, model;
};

TEST_F(ToolboxFiles, AnswersEveryModelQueryAsTheAnalyzerReadsIt) {
  Session s;
  EXPECT_EQ(s.Issue(":plain;" + M() + "model.modeltype;"), "PLS");
  // Data source 2 is the output block, hence 2 for THC and CBD; data source 1 in the range query
  // below counts the included variables.
  EXPECT_EQ(s.Issue(":plain;" + M() + "model.datasource{2}.include_size(2);"), "2");
  EXPECT_EQ(s.Issue(":plain;" + M() + "model.detail.label{2,2};"), "THC\nCBD\n");
  // The range line relies on the model named by an earlier line.
  EXPECT_EQ(s.Issue(":plain;j=model.datasource{1}.include_size(2);first=model.detail.includ{2}(1);"
                    "last=model.detail.includ{2}(j);model.detail.axisscale{2}(first);"
                    "model.detail.axisscale{2}(last)"),
            "1102.4 1108.4");
  // Indexing the axis directly also reaches points the model leaves out, such as the first.
  EXPECT_EQ(s.Issue(":plain;model.detail.axisscale{2}(1)"), "1100.4");
  EXPECT_EQ(s.Issue(":plain;model.detail.axisscale{2}(2)"), "1102.4");
}

TEST_F(ToolboxFiles, PredictsWithT2AndQInTheMarkerFormat) {
  Session s;
  // Data on a 1 nm axis 1100..1111 with values 0.1 * wavelength offsets, so the model points
  // 1102.4, 1104.4, 1106.4, 1108.4 interpolate to x = 0.24, 0.44, 0.64, 0.84 (+ 1100 * 0).
  std::string values, axis;
  for (int wl = 1100; wl <= 1111; ++wl) {
    values += std::to_string(0.1 * (wl - 1100)) + ",";
    axis += std::to_string(wl) + ".0,";
  }
  const std::string cmd =
      "data='<obj class=\"dso\"><data class=\"numeric\">" + values +
      "</data><axisscale><set><mode>2</mode><name>Wavelength (nm)</name><content "
      "class=\"numeric\">" +
      axis + "</content></set></axisscale></obj>';" + M() +
      "pred=data|model;pred.prediction;pred.T2;pred.Q;";
  const std::string answer = s.Issue(cmd);
  const auto at = answer.find(")\">");
  ASSERT_NE(at, std::string::npos) << answer;
  std::string rest = answer.substr(at + 3);
  std::vector<double> got;
  for (int i = 0; i < 3; ++i) {
    got.push_back(std::stod(rest.substr(0, rest.find(','))));
    rest = rest.substr(rest.find(',') + 1);
  }
  got.push_back(std::stod(rest.substr(0, rest.find('<'))));
  // By hand: xs = (0.24-1, 0.44-2, 0.64-3, (0.84-4)/2) = (-0.76, -1.56, -2.36, -1.58);
  // t = 0.6*-0.76 + 0.8*-1.56 = -1.704; y = (10 + 2t, 20 - t); T2 = t^2/4;
  // Q = |xs - t w|^2 = (-0.76+1.0224)^2 + (-1.56+1.3632)^2 + 2.36^2 + 1.58^2.
  const double t = -1.704;
  const double q =
      std::pow(-0.76 + 1.0224, 2) + std::pow(-1.56 + 1.3632, 2) + 2.36 * 2.36 + 1.58 * 1.58;
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NEAR(got[0], 10 + 2 * t, 1e-12);
  EXPECT_NEAR(got[1], 20 - t, 1e-12);
  EXPECT_NEAR(got[2], t * t / 4, 1e-12);
  EXPECT_NEAR(got[3], q, 1e-12);
}

TEST_F(ToolboxFiles, ForgedHeadersAreRefusedBeforeTheMatLibraryAllocates) {
  // A written model, then one claim at a time forged: the element length of the "model"
  // array, its dimensions (too many elements; more struct fields than the file holds).
  std::ifstream in(model, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 168u);
  ASSERT_EQ(good.substr(126, 2), "IM");
  const auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    std::memcpy(s.data() + at, &v, 4);
  };
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    const char* why;
  } cases[] = {
      {"length", 132, 0x7FFFFFF0u, "runs past the end"},
      {"elements", 160, 100000u, "too many elements"},
      {"fields", 160, 5000u, "more fields than the file holds"},
  };
  for (const auto& c : cases) {
    std::string forged = good;
    put32(forged, c.at, c.value);
    if (std::string(c.name) == "elements") put32(forged, 164, 100000u);
    const auto file = dir / (std::string(c.name) + ".mat");
    std::ofstream(file, std::ios::binary) << forged;
    try {
      pls::ReadModelFile(file);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const pls::PlsError& e) {
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
  // An empty text field whose data tag claims 2 GB: the MAT library sizes that buffer from the
  // tag, not from the dimensions, so the tag is checked even when there are no elements.
  {
    const std::string charFlags("\x06\0\0\0\x08\0\0\0\x04", 9);
    const std::size_t f = good.find(charFlags);
    ASSERT_NE(f, std::string::npos);
    std::string forged = good;
    put32(forged, f + 28, 0);            // dimensions 1 x 0
    put32(forged, f + 44, 0x7E000002u);  // data length, the name being empty
    const auto file = dir / "EVRI" / "emptytext.mat";
    std::ofstream(file, std::ios::binary) << forged;
    try {
      pls::ReadModelFile(file);
      ADD_FAILURE() << "empty text with a forged data length: accepted";
    } catch (const pls::PlsError& e) {
      EXPECT_NE(std::string(e.what()).find("run past the end"), std::string::npos) << e.what();
    }
  }
  // The written model itself passes the check.
  EXPECT_NO_THROW(pls::ReadModelFile(model));
}

TEST_F(ToolboxFiles, RefusesBadCommandsDataAndModelsWithATextAnswer) {
  std::ofstream(dir / "EVRI" / "text.mat") << "not a MAT file";
  pls::Model bad = HandModel();
  bad.include = {1, 2, 3, 9};
  pls::WriteModelFile(dir / "EVRI" / "badinclude.mat", bad);
  bad = HandModel();
  bad.scoreVar(0) = 0;
  pls::WriteModelFile(dir / "EVRI" / "badvar.mat", bad);
  const std::string dso = "data='<obj class=\"dso\"><data class=\"numeric\">";
  const std::string axis =
      "</data><axisscale><set><content class=\"numeric\">1100,1105,1110,</content></set>"
      "</axisscale></obj>';";
  struct Case {
    std::string command, text;
  } cases[] = {
      {":plain;" + M() + "model.colour;", "unknown command"},
      {":plain;frobnicate;", "not defined"},
      {":plain;model='" + (dir / "EVRI" / "none.mat").string() + "';model.modeltype;", "not found"},
      {":plain;model='" + (dir / "EVRI" / "text.mat").string() + "';model.modeltype;",
       "not a MAT file"},
      {":plain;model='" + (dir / "EVRI" / "badinclude.mat").string() + "';model.modeltype;",
       "include"},
      {":plain;model='" + (dir / "EVRI" / "badvar.mat").string() + "';model.modeltype;",
       "scorevar"},
      {":plain;" + M() + "model.detail.axisscale{2}(7)", "out of range"},
      {":plain;model='unclosed;model.modeltype;", "not closed"},
      {dso + "1,2," + axis + M() + "pred=data|model;pred.Q;", "values but"},
      {dso + "1,nan,3," + axis + M() + "pred=data|model;pred.Q;", "finite"},
      {dso + "1,x,3," + axis + M() + "pred=data|model;pred.Q;", "not a number"},
      {"data='<obj>1,2</obj>';" + M() + "pred=data|model;pred.Q;", "not a dso"},
  };
  for (const auto& c : cases) {
    Session s;
    const std::string answer = s.Issue(c.command);
    EXPECT_NE(answer.find(c.text), std::string::npos) << c.command << "\n-> " << answer;
    EXPECT_EQ(answer.find(")\">"), std::string::npos) << answer;
    const bool plain = c.command.rfind(":plain;", 0) == 0;
    EXPECT_TRUE(plain ? answer.rfind("error: ", 0) == 0
                      : answer.find("<error>") != std::string::npos)
        << answer;
  }
}

TEST_F(ToolboxFiles, ModelFilesKeepEveryFieldAndDriveRootPathsMapToVeridanRoot) {
  const pls::Model a = HandModel();
  const pls::Model b = pls::ReadModelFile(model);
  EXPECT_EQ(b.labels, a.labels);
  EXPECT_EQ(b.axisscale, a.axisscale);
  EXPECT_EQ(b.include, a.include);
  EXPECT_EQ(b.B, a.B);
  EXPECT_EQ(b.W, a.W);
  EXPECT_EQ(b.scoreVar, a.scoreVar);
  EXPECT_EQ(ResolveScriptPath("C:\\EVRI\\KVModel.mat"), dir / "EVRI" / "KVModel.mat");
  Session s;
  EXPECT_EQ(s.Issue(":plain;model='C:\\EVRI\\KVModel.mat';model.modeltype;"), "PLS");
}

// Model paths stay in the toolbox folder: ".." out of it, absolute paths elsewhere and links
// leading out are refused with one text, whether the file exists (a model copied next to the
// folder) or not. Paths inside, in every spelling, are taken.
TEST_F(ToolboxFiles, ModelPathsStayInTheToolboxFolder) {
  fs::copy_file(model, dir / "outside.mat");
  fs::create_directories(dir / "EVRI" / "sub");
  fs::create_symlink(dir / "outside.mat", dir / "EVRI" / "link.mat");
  const std::string refused = "is outside the toolbox folder";
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {"C:\\EVRI\\KVModel.mat", true},
      {"C:\\EVRI\\sub\\..\\KVModel.mat", true},
      {"KVModel.mat", true},  // relative: within the folder
      {model.string(), true},
      {"C:\\EVRI\\..\\outside.mat", false},  // exists
      {"C:\\EVRI\\..\\missing.mat", false},  // does not
      {"X:\\..\\..\\etc\\passwd", false},
      {(dir / "outside.mat").string(), false},
      {"/etc/passwd", false},
      {"../outside.mat", false},
      {"link.mat", false},                // a link inside leading out
      {"C:\\EVRIX\\KVModel.mat", false},  // a folder that only starts like it
  };
  for (const auto& c : cases) {
    Session s;
    const std::string answer = s.Issue(":plain;model='" + c.path + "';model.modeltype;");
    if (c.inside) {
      EXPECT_EQ(answer, "PLS") << c.path;
    } else {
      EXPECT_EQ(answer, "error: model path '" + c.path + "' " + refused) << c.path;
    }
  }
}

TEST(ToolboxLibrary, EntryPointsStartAndRefuseBeforeStart) {
  void* lib = ::dlopen(VERIDAN_PLSTOOLBOX_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  using Start = int (*)(const char*);
  using Issue = const char* (*)(const char*);
  auto start = reinterpret_cast<Start>(::dlsym(lib, "evristart"));
  auto issue = reinterpret_cast<Issue>(::dlsym(lib, "issuecommand"));
  ASSERT_TRUE(start && issue);
  // Nothing but the two entry points is exported.
  EXPECT_EQ(
      ::dlsym(lib,
              "_ZN7veridan7toolbox17ResolveScriptPathESt17basic_string_viewIcSt11char_traitsIcEE"),
      nullptr);
  EXPECT_EQ(std::string(issue(":plain;model.modeltype;")).rfind("error: ", 0), 0u);
  EXPECT_EQ(start("something else"), 1);
  EXPECT_EQ(start("solo_predictor -loadsettings \"C:\\EVRI\\nonexistent\\default.xml\""), 0);
  EXPECT_EQ(start("solo_predictor -loadsettings \"/proc/self\""), 2);  // outside the folder
  EXPECT_EQ(std::string(issue(":plain;x=3;x")), "3");
  EXPECT_EQ(std::string(issue(":plain;model.modeltype;")).rfind("error: ", 0), 0u);
  ::dlclose(lib);
}

}  // namespace
}  // namespace veridan::toolbox
