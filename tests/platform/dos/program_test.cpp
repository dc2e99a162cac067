// The entry of every program: bad settings or no terminal stop a program
// before it touches the terminal, with a message naming the setting.
#include "platform/dos/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/e2e/program_environment.h"

namespace kx {
namespace {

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
    // A home of the test's own: the program makes its drive C: there.
    e2e::UseProgramEnvironment(
        {{name, value != nullptr ? std::optional<std::string>(value) : std::nullopt}});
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
    EXPECT_EQ(outcome.stderrText.rfind("platform_program_test: ", 0), 0u)
        << "starts with the program's name: " << outcome.stderrText;
    EXPECT_EQ(outcome.stdoutText, "") << "the terminal is not touched";
  }
}

}  // namespace
}  // namespace kx
