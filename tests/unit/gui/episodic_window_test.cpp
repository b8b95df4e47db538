// Episodic capture from the Setup menu on the offscreen platform, then the capture opened
// with File > Open as the 3-D episode display.
#include <gtest/gtest.h>

#include "core/episodic/episode_file.h"
#include "gui/episodic/operator_window.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

// Runs a 12-episode capture from the menu, reads the resulting file directly, then opens it again
// through the program. File prompts are answered from two path fields that the test sets before
// each action, while other boxes use the scripted answers of the base class. The main window is
// built by hand because the fixture's Open would connect its own dialogs.
class FileAnsweringDialogs : public AutoDialogs {
 public:
  std::filesystem::path saveAs, openThis;
  std::optional<std::filesystem::path> SaveFile(const std::string&, const std::filesystem::path&,
                                                const std::string&) override {
    return saveAs;
  }
  std::vector<std::filesystem::path> OpenFiles(const std::string&, const std::filesystem::path&,
                                               const std::string&) override {
    return {openThis};
  }
};

class EpisodicWindow : public GuiFixture {};

TEST_F(EpisodicWindow, CaptureFromTheMenuThenOpenTheFile) {
  // The dialogs and the device are locals that die when the test body ends, before TearDown would
  // reset the window. That is why the window is reset explicitly on the last line.
  FileAnsweringDialogs files;
  FakeDevice device(1500.0f);
  // The fixture's dialogs are replaced by ones that also answer the file prompts.
  gui::MainWindowOptions o;
  o.installDir = install_;
  o.dialogs = &files;
  o.device = &device;
  o.startOnActivation = false;
  window = std::make_unique<gui::MainWindow>(o);
  window->resize(1000, 700);
  window->show();
  QApplication::processEvents();
  window->DoFormCreate();

  files.saveAs = root_ / "run.EP";
  files.answers["# of Episodes (1=loop)"] = {"12"};
  // Message answers are keyed by the exact text. Without these entries a box with a Yes button
  // would be answered Yes.
  files.messageAnswers["Enable operator prompt before each capture ?"] = platform::DialogResult::No;
  files.messageAnswers["Suppress graph display ?"] = platform::DialogResult::No;
  QAction* capture = window->Action("Episodicdatacapture1");
  ASSERT_TRUE(capture->isEnabled());
  capture->trigger();
  ASSERT_TRUE(window->Acq().cycle.EpisodicActive);
  ASSERT_TRUE(RunUntil([&] { return !window->Acq().cycle.EpisodicActive; }, 15000));
  EXPECT_EQ(files.messages.back(), "Episode completed.");
  // The prompt was given run.EP, but the captured series is read from run.EP1.
  const auto series = episodic::ReadEpisodeFile(root_ / "run.EP1");
  ASSERT_EQ(series.records.size(), 12u);
  EXPECT_LT(series.elapsedMs[1], series.elapsedMs[2]);
  // Every pixel of the fake device holds 1500 counts, so pixel 700 shows that the scan was stored
  // unscaled.
  EXPECT_EQ(series.records[1][700], 1500.0f);

  files.openThis = root_ / "run.EP1";
  window->Action("Open1")->trigger();
  auto& st = window->State();
  EXPECT_TRUE(st.EpisodeDisplay);
  EXPECT_TRUE(st.DisplayFrozen);
  EXPECT_EQ((*st.ChannelSpectra[1])[700], 1500.0f);
  // This prompt has no scripted answer, so it gets the default positive one.
  EXPECT_NE(
      std::find(files.messages.begin(), files.messages.end(),
                "Display full spectrum Episodic 3D graph ?\r(else select wavelength vs. time)"),
      files.messages.end());
  // The picture is saved only when the environment variable names a file.
  if (const char* shot = std::getenv("VERIDAN_EPISODIC_SHOT")) window->Canvas().Image().save(shot);
  window.reset();  // before the dialogs and the device it uses
}

}  // namespace
}  // namespace veridan::testing
