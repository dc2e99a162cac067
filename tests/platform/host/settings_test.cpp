// The platform's settings: bad values stop a program before it touches the
// terminal, with a message naming the setting; COMSPEC's default.
#include "platform/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/program.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TEST(PauseScaleTest, AcceptsFactorsOfZeroOrMore) {
  EXPECT_EQ(ParsePauseScale(nullptr), 1.0);
  EXPECT_EQ(ParsePauseScale("0"), 0.0);
  EXPECT_EQ(ParsePauseScale("0.25"), 0.25);
  EXPECT_EQ(ParsePauseScale("3"), 3.0);
}

TEST(PauseScaleTest, RejectsOtherValuesNamingTheSetting) {
  for (const char* value : {"abc", "-1", "", "1x", " 1", "nan", "inf", "-0.5"}) {
    SCOPED_TRACE(value);
    try {
      ParsePauseScale(value);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("KUBARIX_PAUSE_SCALE"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("\"") + value + "\""), std::string::npos) << message;
    }
  }
}

class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() {
    root = fs::temp_directory_path() /
           ("kx_settings_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "pkg" / "Sub");
    drives.roots['A' - 'A'] = root / "pkg";
    drives.roots['C' - 'A'] = root;
    unsetenv("COMSPEC");
  }
  ~DosPathTest() override {
    fs::remove_all(root);
    unsetenv("COMSPEC");
  }

  fs::path root;
  DriveTable drives;
};

TEST_F(DosPathTest, TheDriveHoldingTheFileMostDeeplyNamesIt) {
  EXPECT_EQ(DosPathOf(drives, root / "pkg" / "command.com"), "A:\\COMMAND.COM");
  EXPECT_EQ(DosPathOf(drives, root / "pkg" / "Sub" / "x.exe"), "A:\\SUB\\X.EXE");
  EXPECT_EQ(DosPathOf(drives, root / "other.com"), "C:\\OTHER.COM");
  EXPECT_EQ(DosPathOf(drives, root / "pkg" / ".." / "y.com"), "C:\\Y.COM");
  EXPECT_EQ(DosPathOf(drives, root.parent_path() / "outside.com"), std::nullopt);
  EXPECT_EQ(DosPathOf(drives, root / std::string(90, 'd') / "x.com"), std::nullopt)
      << "too long for DOS";
}

TEST_F(DosPathTest, ComspecDefaultsToTheCommandComBesideTheProgram) {
  SetDefaultComspec(drives, root / "pkg");
  EXPECT_EQ(std::getenv("COMSPEC"), nullptr) << "no such file, no setting";

  std::ofstream(root / "pkg" / "command.com") << "x";
  SetDefaultComspec(drives, root / "pkg");
  ASSERT_NE(std::getenv("COMSPEC"), nullptr);
  EXPECT_STREQ(std::getenv("COMSPEC"), "A:\\COMMAND.COM");

  setenv("COMSPEC", "C:\\MY.COM", 1);
  SetDefaultComspec(drives, root / "pkg");
  EXPECT_STREQ(std::getenv("COMSPEC"), "C:\\MY.COM") << "a set value is kept";

  unsetenv("COMSPEC");
  DriveTable elsewhere;
  elsewhere.roots['D' - 'A'] = root / "pkg" / "Sub";
  SetDefaultComspec(elsewhere, root / "pkg");
  EXPECT_EQ(std::getenv("COMSPEC"), nullptr) << "not on a drive";
}

// RunOnTerminal in a child process with the given setting and standard input
// from /dev/null (no terminal). Gives the exit code and standard error, and
// whether anything was written on standard output.
struct Outcome {
  int code;
  std::string stderrText;
  std::string stdoutText;
};

Outcome RunProgramWith(const char* name, const char* value) {
  int err[2];
  int out[2];
  if (pipe(err) != 0 || pipe(out) != 0) return {-1, "pipe", ""};
  const pid_t pid = fork();
  if (pid == 0) {
    if (value != nullptr) setenv(name, value, 1);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(err[1], 2);
    dup2(out[1], 1);
    const int code = RunOnTerminal([](Console&, Dos&) { std::_Exit(99); });
    std::fflush(nullptr);
    std::_Exit(code);
  }
  close(err[1]);
  close(out[1]);
  auto drain = [](int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  Outcome outcome{-1, drain(err[0]), drain(out[0])};
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(RunOnTerminalTest, BadSettingOrNoTerminalStopsBeforeTheProgramRuns) {
  const struct {
    const char* name;
    const char* value;
    const char* wanted;
  } cases[] = {
      {"KUBARIX_PAUSE_SCALE", "abc", "KUBARIX_PAUSE_SCALE"},
      {"KUBARIX_PAUSE_SCALE", "-1", "KUBARIX_PAUSE_SCALE"},
      {"KUBARIX_SOUND", "loud", "KUBARIX_SOUND"},
      {"KUBARIX_DOS_EMULATOR", "/nonexistent/dosbox", "KUBARIX_DOS_EMULATOR"},
      {"KUBARIX_PAUSE_SCALE", "1", "needs a terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const Outcome outcome = RunProgramWith(c.name, c.value);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_NE(outcome.stderrText.find(c.wanted), std::string::npos) << outcome.stderrText;
    EXPECT_EQ(outcome.stderrText.rfind("platform_settings_test: ", 0), 0u)
        << "starts with the program's name: " << outcome.stderrText;
    EXPECT_EQ(outcome.stdoutText, "") << "the terminal is not touched";
  }
}

}  // namespace
}  // namespace kx
