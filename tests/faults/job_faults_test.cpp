// The line of programs as one shell job: KUBAHOME running INSTALL is ended,
// stopped and continued from outside, started in the background and then
// brought to the foreground, and started with standard error closed. The
// child goes with its parent, the terminal is in its normal modes whenever
// the shell has it and in the programs' raw modes whenever they run.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "tests/faults/fault_machine.h"

namespace kx::e2e::faults {
namespace {

const std::string kMenuTitle = " START-Menü des KUBARIX - Programm-Paketes ";
const std::string kPrompt = "Press Return to start .....";
// The child gives back the colours and the cursor (shape and visibility),
// then the menu leaves the alternate screen (xterm-256color's rmcup).
constexpr char kReset[] = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l\x1b[23;0;0t";

pid_t ChildOf(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// The state letter of /proc/PID/stat: R, S, T (stopped), Z ...; '?' gone.
char State(pid_t pid) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

bool Raw(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }
bool Normal(const termios& modes) {
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

// From the menu to INSTALL's title screen; INSTALL's pid.
pid_t StartInstall(PtySession& s, pid_t kubahome) {
  EXPECT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.TypeKey(VTERM_KEY_DOWN);
  s.TypeKey(VTERM_KEY_ENTER);
  EXPECT_TRUE(s.WaitForText(27, 16, kPrompt)) << AllRows(s);
  s.WaitQuiet();
  return ChildOf(kubahome);
}

// A signal that ends KUBAHOME while INSTALL runs ends INSTALL first; the
// terminal is given back once, and nothing is drawn after.
class EndingSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignalTest, EndsTheChildFirstAndDrawsNothingAfter) {
  Machine m;
  PtySession s(m.Options("KUBAHOME.EXE"));
  const pid_t install = StartInstall(s, s.Pid());
  ASSERT_GT(install, 0);
  const Screen before = Snapshot(s);
  const std::size_t shown = s.Output().size();

  s.Signal(GetParam());
  EXPECT_EQ(s.WaitForExit(), 128 + GetParam());
  EXPECT_TRUE(s.WaitUntil([&] { return Gone(install); }, 2s)) << "INSTALL outlived KUBAHOME";
  s.WaitQuiet();
  EXPECT_TRUE(Normal(s.Modes()));
  const std::string after = s.Output().substr(shown);
  EXPECT_TRUE(after.empty() || after == kReset) << "drawn after the end: " << after;
  const auto difference = FirstDifference(before, Snapshot(s));
  EXPECT_FALSE(difference) << *difference;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& p) { return p.param == SIGTERM ? "Term" : "Hup"; });

// The same for a DOS program in the emulator: a stand-in emulator that
// waits is ended with KUBAHOME, and the emulator's configuration folder is
// gone with it. The stand-in ignores SIGHUP, as a program in a window of its
// own may, so that the terminal's hang-up at KUBAHOME's end does not end it
// by chance: SIGTERM must be passed on, and a SIGHUP that is ignored is
// followed by a kill once the grace time (3 s) is over.
class EmulatorEndingSignalTest : public ::testing::TestWithParam<int> {
 protected:
  ~EmulatorEndingSignalTest() override {
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  Machine m_;
  fs::path tmp_ = MakeTempDir("fault-tmp");
};

TEST_P(EmulatorEndingSignalTest, EndsTheEmulatorAndRemovesItsFolder) {
  WriteFile(m_.A() / "KUBARIX.EXE", "MZ a DOS program");
  const fs::path pidFile = m_.C() / "emulator.pid";
  const fs::path emulator = m_.C() / "emulator";
  WriteFile(emulator,
            "#!/bin/sh\ntrap '' HUP\necho $$ > \"" + pidFile.string() + "\"\nexec sleep 30\n");
  fs::permissions(emulator, fs::perms::owner_all);
  PtySession s(m_.Options("KUBAHOME.EXE", {{"KUBARIX_DOS_EMULATOR", emulator.string()},
                                           {"SDL_VIDEODRIVER", "dummy"},
                                           {"TMPDIR", tmp_.string()}}));
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.WaitQuiet();
  s.TypeKey(VTERM_KEY_ENTER);  // item 1: the game, a DOS program
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(pidFile).find('\n') != std::string::npos; }, 5s));
  const pid_t running = std::stoi(ReadFile(pidFile));
  ASSERT_FALSE(Names(tmp_).empty());  // the emulator's configuration

  s.Signal(GetParam());
  EXPECT_EQ(s.WaitForExit(), 128 + GetParam());
  EXPECT_TRUE(s.WaitUntil([&] { return Gone(running); }, 5s)) << "the emulator outlived KUBAHOME";
  EXPECT_TRUE(Names(tmp_).empty());
  s.WaitQuiet();
  EXPECT_TRUE(Normal(s.Modes()));
}

INSTANTIATE_TEST_SUITE_P(Signals, EmulatorEndingSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& p) { return p.param == SIGTERM ? "Term" : "Hup"; });

// SIGINT from outside is Ctrl-Break for the program that has the terminal:
// INSTALL ends with 255 and the menu comes back.
TEST(InterruptFromOutsideTest, GoesToTheChild) {
  Machine m;
  PtySession s(m.Options("KUBAHOME.EXE"));
  const pid_t install = StartInstall(s, s.Pid());
  ASSERT_GT(install, 0);
  s.Signal(SIGINT);
  EXPECT_TRUE(s.WaitUntil([&] { return Gone(install); }, 2s));
  EXPECT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  EXPECT_TRUE(s.Running());
  EXPECT_TRUE(Raw(s.Modes()));
}

// KUBAHOME under a job-control shell of the test's own (fault_child
// --job-shell), which notes each stop of the job.
class JobShellTest : public ::testing::Test {
 protected:
  ~JobShellTest() override {
    if (job_ > 0) kill(-job_, SIGKILL);
  }

  PtySession& Start(bool background) {
    SessionOptions o = m_.Options("KUBAHOME.EXE", {{"KX_FAULT_PIDFILE", pidFile_.string()},
                                                   {"KX_FAULT_OUT", events_.string()}});
    o.args = {"--job-shell"};
    if (background) o.args.push_back("--background");
    o.args.push_back(o.program.string());
    o.program = KX_FAULT_CHILD_PATH;
    session_ = std::make_unique<PtySession>(o);
    EXPECT_TRUE(session_->WaitUntil([&] { return !ReadFile(pidFile_).empty(); }));
    job_ = std::stoi("0" + ReadFile(pidFile_));
    return *session_;
  }

  bool Noted(const std::string& event) {
    return ReadFile(events_).find(event + "\n") != std::string::npos;
  }
  // What the shell's `fg` does.
  void Foreground() { kill(session_->Pid(), SIGUSR1); }

  Machine m_;
  fs::path pidFile_ = m_.C() / "job.pid";
  fs::path events_ = m_.C() / "job.events";
  std::unique_ptr<PtySession> session_;
  pid_t job_ = -1;
};

// A stop sent to the child alone stops the whole job, with the terminal in
// its normal modes for the shell; `fg` continues both, in raw modes again.
class ChildStopTest : public JobShellTest, public ::testing::WithParamInterface<int> {};

TEST_P(ChildStopTest, StopsAndContinuesTheWholeJob) {
  const int stop = GetParam();
  PtySession& s = Start(false);
  const pid_t install = StartInstall(s, job_);
  ASSERT_GT(install, 0);
  ASSERT_TRUE(Raw(s.Modes()));

  kill(install, stop);
  ASSERT_TRUE(s.WaitUntil([&] { return Noted("stopped " + std::to_string(stop)); }, 3s))
      << ReadFile(events_);
  EXPECT_EQ(State(job_), 'T');
  EXPECT_EQ(State(install), 'T');
  EXPECT_TRUE(Normal(s.Modes()));

  Foreground();
  EXPECT_TRUE(s.WaitUntil([&] { return State(install) != 'T' && State(job_) != 'T'; }, 3s));
  EXPECT_TRUE(s.WaitUntil([&] { return Raw(s.Modes()); }, 3s));
  // INSTALL takes its keys again, without a line's Return.
  s.WaitQuiet();
  s.TypeKey(VTERM_KEY_ENTER);
  EXPECT_TRUE(s.WaitUntil([&] { return s.RowText(16).find(kPrompt) == std::string::npos; }))
      << AllRows(s);
  EXPECT_EQ(ChildOf(job_), install);
}

INSTANTIATE_TEST_SUITE_P(Stops, ChildStopTest, ::testing::Values(SIGTSTP, SIGSTOP),
                         [](const auto& p) { return p.param == SIGTSTP ? "Tstp" : "Stop"; });

// `KUBAHOME.EXE &` and then `fg`: it waits, stopped, without drawing, and
// after `fg` the menu takes keys as they are typed.
TEST_F(JobShellTest, BackgroundStartThenForegroundTakesKeysAtOnce) {
  PtySession& s = Start(true);
  ASSERT_TRUE(s.WaitUntil([&] { return Noted("stopped " + std::to_string(SIGTTOU)); }, 3s))
      << ReadFile(events_);
  EXPECT_EQ(s.Output().find("START"), std::string::npos) << "drawn from the background";
  EXPECT_TRUE(Normal(s.Modes()));

  Foreground();
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.WaitQuiet();
  EXPECT_TRUE(Raw(s.Modes()));
  s.TypeKey(VTERM_KEY_DOWN);
  EXPECT_TRUE(s.WaitForText(12, 7, "►")) << AllRows(s);
}

// Started with standard error closed, the program has /dev/null there, and
// a child that writes to its standard error (as a library would) leaves
// the shared screen whole: the next child takes it over again.
TEST(ClosedStderrTest, SharedScreenSurvivesAChildThatWritesToStandardError) {
  Machine m;
  fs::copy_file(KXECHO_PATH, m.A() / "KUBARIX.EXE", fs::copy_options::overwrite_existing);
  SessionOptions o = m.Options("KUBAHOME.EXE", {{"KXECHO_MODE", "noisy"}});
  o.args = {"-c", "exec \"$0\" 2>&-", o.program.string()};
  o.program = "/bin/sh";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(s.Pid()) + "/fd/2"), "/dev/null");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    s.TypeKey(VTERM_KEY_ENTER);  // item 1: the game, here kxecho
    ASSERT_TRUE(s.WaitForText(1, 13, "TYPED:")) << AllRows(s);
    s.WaitQuiet();
    const std::size_t shown = s.Output().size();
    s.Type("q");
    ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
    s.WaitQuiet();
    // The menu knew the child took over its screen: no repair for a
    // stranger's leftovers.
    EXPECT_EQ(s.Output().find("\x1b[?1049l", shown), std::string::npos);
  }
}

}  // namespace
}  // namespace kx::e2e::faults
