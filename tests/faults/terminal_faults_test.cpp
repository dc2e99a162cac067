// The programs on a terminal that misbehaves: one that shrinks below 80 × 25
// and grows back, stops reading for a while, is missing, does not say what
// it is (TERM), or runs in a locale that is not UTF-8.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "tests/faults/fault_machine.h"

namespace kx::e2e::faults {
namespace {

const std::string kMenuTitle = " START-Menü des KUBARIX - Programm-Paketes ";
const std::string kPrompt = "Press Return to start .....";
const std::string kTooSmall = "The screen needs at least 80 x 25 characters;";
// Short pauses, so that the title screen still animates for about 0.6 s.
constexpr const char* kQuickPauses = "0.1";

bool ShowsTooSmall(PtySession& s) { return s.RowText(1).find(kTooSmall) == 0; }

// Processor time the program used so far.
std::chrono::milliseconds CpuTime(pid_t pid) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");

  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

class TerminalFaultTest : public ::testing::Test {
 protected:
  // INSTALL's title screen at its prompt, on a terminal that did nothing
  // odd: the screen every run below must end with.
  static const Screen& TitleReference() {
    static const Screen reference = [] {
      Machine m;
      // The pauses do not change the picture, only its pace.
      PtySession s(m.Options("INSTALL.EXE"));
      EXPECT_TRUE(s.WaitForText(27, 16, kPrompt));
      s.WaitQuiet();
      return Snapshot(s);
    }();
    return reference;
  }

  static const Screen& MenuReference() {
    static const Screen reference = [] {
      Machine m;
      PtySession s(m.Options("KUBAHOME.EXE"));
      EXPECT_TRUE(s.WaitForText(18, 2, kMenuTitle));
      s.WaitQuiet();
      return Snapshot(s);
    }();
    return reference;
  }

  void ExpectScreen(PtySession& s, const Screen& want) {
    const auto difference = FirstDifference(want, Snapshot(s));
    EXPECT_FALSE(difference) << *difference << "\n" << AllRows(s);
  }

  Machine m_;
};

TEST_F(TerminalFaultTest, ShrinkingDuringTheTitleScreenAsksForRoomThenRestoresIt) {
  const Screen& reference = TitleReference();
  PtySession s(m_.Options("INSTALL.EXE", {{"KUBARIX_PAUSE_SCALE", kQuickPauses}}));
  ASSERT_TRUE(s.WaitUntil([&] { return s.Output().size() > 4000; }));
  s.Resize(20, 60);
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsTooSmall(s); }, 2s)) << AllRows(s);
  EXPECT_EQ(s.RowText(2, 1, 26), "this terminal has 60 x 20.");
  EXPECT_EQ(s.RowText(3, 1, 43), "Make the window larger or its font smaller.");
  EXPECT_EQ(s.RowText(4, 1, 31), "Ctrl-C or Esc ends the program.");
  // It waits for room: nothing else is drawn meanwhile.
  s.WaitQuiet(300ms);
  EXPECT_TRUE(ShowsTooSmall(s));
  EXPECT_EQ(s.RowText(5, 1, 60), std::string(60, ' '));
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(27, 16, kPrompt)) << AllRows(s);
  s.WaitQuiet();
  ExpectScreen(s, reference);
  // The title screen has no cursor, after the wait as before it.
  EXPECT_FALSE(s.CursorVisible());
}

TEST_F(TerminalFaultTest, ShrinkingDuringTheMenuAsksForRoomThenRestoresIt) {
  // The reference moves the bar one down on a terminal that stays as it is.
  Machine other;
  PtySession reference(other.Options("KUBAHOME.EXE"));
  ASSERT_TRUE(reference.WaitForText(18, 2, kMenuTitle));
  reference.TypeKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(reference.WaitForText(12, 7, "►"));
  reference.WaitQuiet();

  PtySession s(m_.Options("KUBAHOME.EXE"));
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle));
  s.WaitQuiet();
  // One row short is already too small.
  s.Resize(24, 80);
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsTooSmall(s); }, 2s)) << AllRows(s);
  EXPECT_EQ(s.RowText(2, 1, 26), "this terminal has 80 x 24.");
  EXPECT_EQ(s.RowText(3, 1, 21), "1 more row is needed:");
  // A key typed while it waits is kept for the menu.
  s.TypeKey(VTERM_KEY_DOWN);
  s.WaitQuiet(200ms);
  EXPECT_TRUE(ShowsTooSmall(s));
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  ASSERT_TRUE(s.WaitForText(12, 7, "►")) << AllRows(s);
  s.WaitQuiet();
  ExpectScreen(s, Snapshot(reference));
  EXPECT_EQ(s.Cursor(), reference.Cursor());
}

// Ctrl-C still ends a program that waits for a larger terminal, and the
// terminal gets its modes back.
TEST_F(TerminalFaultTest, CtrlCWhileWaitingForRoomEndsTheProgram) {
  PtySession s(m_.Options("INSTALL.EXE", {{"KUBARIX_PAUSE_SCALE", kQuickPauses}}));
  ASSERT_TRUE(s.WaitUntil([&] { return s.Output().size() > 2000; }));
  s.Resize(20, 60);
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsTooSmall(s); }, 2s)) << AllRows(s);
  s.Type("\x03");
  EXPECT_EQ(s.WaitForExit(2s), 255);
  EXPECT_NE(s.Modes().c_lflag & ECHO, 0u);
  EXPECT_TRUE(s.CursorVisible());
}

// The terminal stops taking output for over a second while the title screen
// animates (the screen is some 50 KB, a pseudo-terminal holds some 20 KB):
// the program waits without burning the processor, and the screen ends
// exactly right. Also with the terminal made non-blocking by whoever
// started the program, where writes fail with EAGAIN.
class StalledTerminalTest : public TerminalFaultTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StalledTerminalTest, LosesNothing) {
  const Screen& reference = TitleReference();
  SessionOptions o = m_.Options("INSTALL.EXE", {{"KUBARIX_PAUSE_SCALE", kQuickPauses}});
  if (GetParam()) {
    o.args = {"--nonblocking", o.program.string()};
    o.program = KX_FAULT_CHILD_PATH;
  }
  PtySession s(o);
  ASSERT_TRUE(s.WaitUntil([&] { return s.Output().size() > 2000; }));
  const auto cpuBefore = CpuTime(s.Pid());
  std::this_thread::sleep_for(1000ms);
  const auto cpuDuring = CpuTime(s.Pid()) - cpuBefore;
  EXPECT_LT(cpuDuring, 300ms);
  ASSERT_TRUE(s.Running());
  ASSERT_TRUE(s.WaitForText(27, 16, kPrompt)) << AllRows(s);
  s.WaitQuiet();
  ExpectScreen(s, reference);
  s.Type("\x03");
  EXPECT_EQ(s.WaitForExit(2s), 255);
}

INSTANTIATE_TEST_SUITE_P(Terminals, StalledTerminalTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "NonBlocking" : "Blocking"; });

// A terminal that takes no more output at all (a frozen window, Scroll Lock
// on the Linux console; here a pseudo-terminal whose other side is never
// read, filled to the brim): a signal that ends the program still ends it,
// by that signal and soon, though the terminal's reset sequence cannot be
// written; the modes are given back all the same.
class DeadTerminalTest : public TerminalFaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(DeadTerminalTest, EndingSignalStillEndsTheProgram) {
  const int signal = GetParam();
  PtySession s(m_.Options("KUBAHOME.EXE"));
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.WaitQuiet();
  // Filled through the program's own terminal, from here on never read.
  const std::string terminal = "/proc/" + std::to_string(s.Pid()) + "/fd/1";
  const int fill = ::open(terminal.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fill, 0) << terminal;
  // The kernel moves what waits in the terminal's buffers on to the other
  // side's input a little later, which makes room again: filled until a
  // pause makes no more.
  const std::string block(4096, 'x');
  std::size_t filled = 0;
  for (bool tookMore = true; tookMore;) {
    tookMore = false;
    for (;;) {
      const ssize_t n = ::write(fill, block.data(), block.size());
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
      tookMore = true;
    }
    ASSERT_EQ(errno, EAGAIN);
    std::this_thread::sleep_for(100ms);
  }
  ::close(fill);
  ASSERT_GT(filled, 0u);
  s.Signal(signal);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (s.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(s.Running()) << "still running " << 5 << " s after signal " << signal;
  EXPECT_EQ(s.WaitForExit(2s), 128 + signal);
  EXPECT_NE(s.Modes().c_lflag & ECHO, 0u);
  EXPECT_NE(s.Modes().c_lflag & ICANON, 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, DeadTerminalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& p) { return p.param == SIGTERM ? "Term" : "Hangup"; });

// With TERM unset (a bare container) the program draws as usual: every
// terminal it can meet understands the few sequences it sends.
TEST_F(TerminalFaultTest, UnsetTermStillDrawsTheMenu) {
  const Screen& reference = MenuReference();
  PtySession s(m_.Options("KUBAHOME.EXE", {{"TERM", std::nullopt}}));
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.WaitQuiet();
  ExpectScreen(s, reference);
}

// TERM=dumb says the terminal takes no control sequences at all (an
// editor's shell buffer): a clear message instead of a screen of escapes.
TEST_F(TerminalFaultTest, DumbTerminalIsRefusedWithAMessage) {
  PtySession s(m_.Options("KUBAHOME.EXE", {{"TERM", "dumb"}}));
  EXPECT_EQ(s.WaitForExit(2s), 1);
  EXPECT_NE(s.Output().find("KUBAHOME: this program needs a terminal that understands ANSI "
                            "control sequences; TERM is \"dumb\""),
            std::string::npos)
      << s.Output();
  EXPECT_EQ(s.Output().find("\x1b["), std::string::npos) << s.Output();
}

// The screen is always sent as UTF-8, whatever the locale says.
struct LocaleCase {
  const char* name;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

class LocaleTest : public TerminalFaultTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleTest, GlyphsStayRight) {
  const Screen& reference = MenuReference();
  PtySession s(m_.Options("KUBAHOME.EXE", GetParam().env));
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.WaitQuiet();
  ExpectScreen(s, reference);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleTest,
    ::testing::Values(LocaleCase{"C", {{"LC_ALL", "C"}, {"LANG", "C"}}},
                      LocaleCase{"Posix", {{"LC_ALL", std::nullopt}, {"LANG", "POSIX"}}},
                      LocaleCase{"Latin1",
                                 {{"LC_ALL", std::nullopt}, {"LANG", "de_DE.ISO-8859-1"}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Standard input or output redirected: a message on standard error, exit 1,
// nothing drawn and the terminal's modes untouched.
struct RedirectCase {
  const char* name;
  const char* command;  // run by sh with the program as $0
};

class NoTerminalTest : public TerminalFaultTest,
                       public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(NoTerminalTest, RefusesWithAMessage) {
  SessionOptions o = m_.Options("KUBAHOME.EXE");
  o.args = {"-c", GetParam().command, o.program.string()};
  o.program = "/bin/sh";
  PtySession s(o);
  const termios before = s.Modes();
  EXPECT_EQ(s.WaitForExit(2s), 1);
  EXPECT_NE(s.Output().find("KUBAHOME: this program needs a terminal: standard input and "
                            "output must both be a terminal"),
            std::string::npos)
      << s.Output();
  EXPECT_EQ(s.Output().find("\x1b["), std::string::npos);
  EXPECT_EQ(s.Modes().c_lflag, before.c_lflag);
}

INSTANTIATE_TEST_SUITE_P(Redirections, NoTerminalTest,
                         ::testing::Values(RedirectCase{"InputFromNull", "exec \"$0\" </dev/null"},
                                           RedirectCase{"InputFromPipe", "true | exec \"$0\""},
                                           RedirectCase{"InputClosed", "exec \"$0\" <&-"},
                                           RedirectCase{"OutputToNull", "exec \"$0\" >/dev/null"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kx::e2e::faults
