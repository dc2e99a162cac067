// The kubarix command's arguments: programs, settings as options, and the
// command lines it refuses.
#include "kubarix/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kx::launcher {
namespace {
using ::testing::HasSubstr;

CommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

TEST(CommandLineTest, ProgramsAndTheirTails) {
  const struct {
    std::vector<std::string> args;
    std::string program, tail;
  } cases[] = {
      {{}, "KUBAHOME.EXE", ""},
      {{"install"}, "INSTALL.EXE", ""},
      {{"heroshow"}, "HEROSHOW.EXE", ""},
      {{"kubadisk"}, "KUBADISK.EXE", ""},
      {{"lesen", "KUBARIX.DOK"}, "LESEN.COM", "KUBARIX.DOK"},
      // A tail that looks like an option is still the file.
      {{"lesen", "--sound"}, "LESEN.COM", "--sound"},
  };
  for (const auto& c : cases) {
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, CommandLine::Action::kRun);
    EXPECT_EQ(line.program, c.program);
    EXPECT_EQ(line.tail, c.tail);
  }
}

TEST(CommandLineTest, OptionsBecomeSettingsInOrder) {
  const CommandLine line =
      Parse({"--drive", "d=/media/usb", "--printer=|lp -d office", "heroshow", "--sound", "off",
             "--pause-scale", "0", "--drive=E=rel", "--drive", "D=/other"});
  EXPECT_EQ(line.program, "HEROSHOW.EXE");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"KUBARIX_DRIVE_D", "/media/usb"}, {"KUBARIX_PRINTER", "|lp -d office"},
      {"KUBARIX_SOUND", "off"},          {"KUBARIX_PAUSE_SCALE", "0"},
      {"KUBARIX_DRIVE_E", "rel"},        {"KUBARIX_DRIVE_D", "/other"},
  };
  ASSERT_EQ(line.settings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(line.settings[i].name, expected[i].first) << i;
    EXPECT_EQ(line.settings[i].value, expected[i].second) << i;
  }
  EXPECT_EQ(line.settings[0].origin, "--drive");
  EXPECT_EQ(line.settings[2].origin, "--sound");
}

TEST(CommandLineTest, HelpAndVersionWinOverTheRest) {
  EXPECT_EQ(Parse({"heroshow", "--help"}).action, CommandLine::Action::kHelp);
  EXPECT_EQ(Parse({"-h"}).action, CommandLine::Action::kHelp);
  EXPECT_EQ(Parse({"--version", "nonsense"}).action, CommandLine::Action::kVersion);
  EXPECT_EQ(Parse({"--sound-check", "heroshow"}).action, CommandLine::Action::kSoundCheck);
  EXPECT_THAT(UsageText(), HasSubstr("--printer cups"));
  // One screen of 80 x 25; the rest is in the manual page.
  EXPECT_THAT(UsageText(), HasSubstr("man 6 kubarix"));
  const std::string help = UsageText();
  EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 25) << help;
  std::size_t lineStart = 0;
  for (std::size_t end = help.find('\n'); end != std::string::npos;
       lineStart = end + 1, end = help.find('\n', lineStart)) {
    EXPECT_LT(end - lineStart, 80u) << help.substr(lineStart, end - lineStart);
  }
}

TEST(CommandLineTest, CommandLinesThatCannotBeUnderstood) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--colour"}, "unknown option --colour"}, {{"--sound"}, "--sound needs a value"},
      {{"game"}, "unknown program \"game\""},    {{"install", "heroshow"}, "one too many"},
      {{"lesen"}, "lesen needs the file"},       {{"--drive", "/media/usb"}, "drive letter"},
      {{"--drive", "1=/x"}, "drive letter"},     {{"--drive", "DE=/x"}, "drive letter"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.args);
      ADD_FAILURE() << c.said;
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.said));
    }
  }
}

}  // namespace
}  // namespace kx::launcher
