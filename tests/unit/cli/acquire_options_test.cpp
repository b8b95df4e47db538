// Option handling of "veridan-cli acquire": mode names, wavelength grids, file names, help.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "cli/acquire.h"

namespace veridan::cli {
namespace {

// Names match whole and without regard to case, so "Absorbance" gives 2 while the short form "abs"
// gives nullopt. Digits are taken as mode numbers from 1 to 5; "0" and "6" sit just outside both
// ends.
TEST(AcquireOptionsTest, ModeNamesAndNumbers) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"scope", 1},          {"Absorbance", 2}, {"transmission", 3}, {"reference", 4},
      {"RADIOMETRIC", 5},    {"3", 3},          {"0", std::nullopt}, {"6", std::nullopt},
      {"abs", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseMode(text), expected) << text;
}

// The three fields are start, increment and end, in that order. A zero or negative step, an end
// below the start, a word, or a missing or extra field gives no grid at all instead of a partly
// filled one.
TEST(AcquireOptionsTest, GridNeedsThreeNumbersRisingWithPositiveStep) {
  const auto g = ParseGrid("400,0.25,700.5");
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->start, 400);
  EXPECT_FLOAT_EQ(g->increment, 0.25f);
  EXPECT_FLOAT_EQ(g->end, 700.5f);
  for (const char* bad :
       {"400,0.25", "400,0,700", "700,1,400", "400,-1,700", "a,1,2", "400,1,700,800", ""}) {
    EXPECT_FALSE(ParseGrid(bad)) << bad;
  }
}

TEST(AcquireOptionsTest, FileNames) {
  // The channel suffix goes in front of the extension, so run.SSM for channel 2 becomes
  // run-c2.SSM.
  EXPECT_EQ(ChannelFileName("/data.d/run.SSM", 2).string(), "/data.d/run-c2.SSM");
  EXPECT_EQ(ChannelFileName("run", 3).string(), "-c3run");  // as the program names it
  // The extension follows the mode number: 2 gives ABS, 4 gives SSM and 5 gives IRR.
  EXPECT_EQ(DefaultOutputName(2), "veridan.ABS");
  EXPECT_EQ(DefaultOutputName(4), "veridan.SSM");
  EXPECT_EQ(DefaultOutputName(5), "veridan.IRR");
}

TEST(AcquireOptionsTest, ParsesIntoOptionsAndRejectsBadValues) {
  CLI::App app;
  AcquireOptions o;
  // The command writes parsed values straight into o, so o has to stay alive until parse returns.
  AddAcquireCommand(app, o);
  // The false argument says that the string does not start with a program name; with true, CLI11
  // would take "acquire" for that name and drop it.
  app.parse(
      "acquire --sim halogen --dark --integration 25 --mode absorbance --light off "
      "--sample in -o out.ABS",
      false);
  EXPECT_EQ(o.simScene, "halogen");
  EXPECT_TRUE(o.captureDark);
  EXPECT_EQ(o.integrationMs, 25);
  EXPECT_FALSE(o.light);
  EXPECT_TRUE(o.sampleIn);
  EXPECT_EQ(o.output, "out.ABS");

  for (const char* bad : {"acquire --mode banana", "acquire --smoothing 9", "acquire --sim moon",
                          "acquire --grid 400,0,700", "acquire --light dim"}) {
    // App and options are new for each string, so a value stored by one parse cannot reach the
    // next.
    CLI::App a;
    AcquireOptions opts;
    AddAcquireCommand(a, opts);
    EXPECT_THROW(a.parse(bad, false), CLI::ParseError) << bad;
  }
}

TEST(AcquireOptionsTest, HelpExplainsEveryOption) {
  CLI::App app;
  AcquireOptions o;
  auto* cmd = AddAcquireCommand(app, o);
  const std::string help = cmd->help();
  for (const char* option :
       {"--install-dir", "--sim", "--sim-devices", "--sim-no-noise", "--light", "--sample",
        "--integration", "--average", "--smoothing", "--savgol", "--dark", "--reference", "--mode",
        "--scans", "--grid", "--output", "--timeout"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // This walks what is really registered, so an option added later without a description fails
  // here even if the list above was not extended.
  for (const auto* opt : cmd->get_options()) {
    EXPECT_FALSE(opt->get_description().empty()) << opt->get_name();
  }
}

}  // namespace
}  // namespace veridan::cli
