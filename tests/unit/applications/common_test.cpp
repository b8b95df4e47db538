// What every application shares: the sample-ID prompt, the log writer and the log viewer.
#include <filesystem>
#include <fstream>

#include "colour_fixture.h"
#include "core/applications/common/log_viewer.h"
#include "core/applications/common/log_writer.h"
#include "core/applications/common/sample_id.h"

namespace veridan::testing {
namespace {

using namespace applications;
using platform::DialogResult;
using platform::MessageKind;

// Checks the services the applications share, from the sample-ID prompt through the log writer to
// the log viewer. The prompt test runs one counter through a series of answers, so each proposal
// depends on the steps before it. The log tests work on real files in the fixture's data folder
// and read back through the viewer what the writer appended.
TEST(AskSampleId, ScriptedSequence) {
  struct Step {
    std::optional<std::string> answer;
    const char* proposal;
    std::optional<std::string> id;
  };
  const Step steps[] = {
      {std::string("sample1"), "sample1", "sample1"},
      {std::string("abc7"), "sample2", "abc7"},  // new base, digit becomes the number
      {std::string("abc8"), "abc8", "abc8"},     // contains the base: used as it is
      {std::nullopt, "abc9", std::nullopt},      // cancel: nothing written
      {std::string("xyz."), "abc10", "xyz1"},    // final point: plain base, number 1
      {std::string("a.b"), "xyz2", "a.b"},       // inner point: used unchanged
      {std::string("q"), "a.b2", "q1"},
  };
  ScriptedDialogs dialogs;
  SampleIdCounter ids;
  for (const auto& s : steps) {
    dialogs.ExpectInput("Save sample data (aaa/aaa.)", "Enter sample ID", s.answer, s.proposal);
    EXPECT_EQ(AskSampleId(dialogs, ids), s.id) << s.proposal;
  }
  EXPECT_EQ(PadSampleId("abc7"), "abc7      ");
  EXPECT_EQ(PadSampleId("a-very-long-id"), "a-very-long-id");
}

// Adds nothing to the base; it gives the log tests their own suite name.
class LogFixture : public ColourFixture {};

TEST_F(LogFixture, WriterAppendsAndViewerReadsEveryLineEnd) {
  const auto file = host.dataDir / "ColorData.log";
  AppendLogLine(file, LogLine("d t", "one", " text"));
  AppendLogLine(file, "second");
  EXPECT_EQ(ReadFile(file), "d t [one       ] text\r\nsecond\r\n");
  // Adds the endings the writer does not produce: a lone LF, a lone CR and a last line with none.
  // The temporary stream closes at the end of the statement, so the viewer sees the text.
  std::ofstream(file, std::ios::app | std::ios::binary) << "lf\nmac\rlast";
  LogViewerState viewer;
  const auto view = LoadLogView(dialogs, host.dataDir, viewer);
  EXPECT_EQ(view.caption, "ColorData.log file");
  EXPECT_EQ(view.lines,
            (std::vector<std::string>{"d t [one       ] text", "second", "lf", "mac", "last"}));
  // The writer does not create folders; a missing one ends in an exception.
  EXPECT_THROW(AppendLogLine(host.dataDir / "missing-folder" / "x.log", "x"), std::runtime_error);
}

TEST_F(LogFixture, EmptyLogUnknownKindAndUnreadableFile) {
  LogViewerState viewer;
  // No file of this kind has been written, and the viewer shows that as an empty log, without an
  // error message.
  viewer.LogKind = 5;
  auto view = LoadLogView(dialogs, host.dataDir, viewer);
  EXPECT_EQ(view.caption, "SpecIData.log file");
  EXPECT_EQ(view.lines, std::vector<std::string>{"*** SpecIData.log file is empty ***"});
  viewer.LogKind = 6;  // keeps the last file
  EXPECT_EQ(LoadLogView(dialogs, host.dataDir, viewer).caption, "SpecIData.log file");

  // A folder with the log's name cannot be read as a file, whatever rights the user running the
  // test has.
  std::filesystem::create_directory(host.dataDir / "LightData.log");
  viewer.LogKind = 2;
  dialogs.ExpectMessage(
      MessageKind::Error,
      "Cannot read the log file:\r" + (host.dataDir / "LightData.log").string() + " is not a file",
      platform::kOk, DialogResult::Ok);
  view = LoadLogView(dialogs, host.dataDir, viewer);
  // A failed read gives no lines at all, unlike the empty log, which gets one line of notice.
  EXPECT_TRUE(view.lines.empty());
}

TEST_F(LogFixture, ClearAsksAndDeletesOnlyOnYes) {
  const auto file = host.dataDir / "ColorData.log";
  AppendLogLine(file, "keep me");
  LogViewerState viewer;
  dialogs.ExpectMessage(MessageKind::Confirmation, "Delete the ColorData.log file ? ",
                        platform::kYes | platform::kNo, DialogResult::No);
  // The file must survive a No, so the same log is there for the Yes below.
  ClearLogClick(dialogs, host.dataDir, viewer);
  EXPECT_TRUE(std::filesystem::exists(file));
  dialogs.ExpectMessage(MessageKind::Confirmation, "Delete the ColorData.log file ? ",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  ClearLogClick(dialogs, host.dataDir, viewer);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Deleting a log that is not there does nothing.
  dialogs.ExpectMessage(MessageKind::Confirmation, "Delete the ColorData.log file ? ",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  // The question comes up even without a file, so its answer has to be scripted here too.
  ClearLogClick(dialogs, host.dataDir, viewer);
}

}  // namespace
}  // namespace veridan::testing
