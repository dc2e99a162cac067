// The terminal harness itself, checked against plain host tools, so that a
// failing program test points at the program and not at the harness.
#include "tests/e2e/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace kx::e2e {
namespace {

SessionOptions Shell(const std::string& script) {
  SessionOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

TEST(PtySessionTest, ShowsOutputAndGivesTheExitCode) {
  PtySession s(Shell("printf 'hello\\r\\nworld'; exit 3"));
  EXPECT_EQ(s.WaitForExit(), 3);
  EXPECT_EQ(s.RowText(1, 1, 5), "hello");
  EXPECT_EQ(s.RowText(2), "world" + std::string(75, ' '));
  EXPECT_EQ(s.Cursor(), std::make_pair(6, 2));
}

TEST(PtySessionTest, MapsSgrColoursBackToBiosColours) {
  // SGR red (31) is BIOS 4, SGR bright blue (94) is BIOS 9, background SGR
  // blue (44) is BIOS 1.
  PtySession s(Shell(
      "printf '\\033[31mR\\033[94;44mB\\033[0;5mX\\033[0;7mI\\033[0m\\033[2;3H\\342\\226\\221'"));
  ASSERT_TRUE(s.WaitForText(3, 2, "░"));
  const ScreenCell r = s.Cell(1, 1);
  EXPECT_EQ(r.ch, U'R');
  EXPECT_EQ(r.fg, 4);
  EXPECT_EQ(r.bg, 0);
  EXPECT_FALSE(r.blink);
  const ScreenCell b = s.Cell(2, 1);
  EXPECT_EQ(b.fg, 9);
  EXPECT_EQ(b.bg, 1);
  const ScreenCell x = s.Cell(3, 1);
  EXPECT_EQ(x.fg, 7);
  EXPECT_TRUE(x.blink);
  const ScreenCell i = s.Cell(4, 1);  // reverse video
  EXPECT_EQ(i.fg, 0);
  EXPECT_EQ(i.bg, 7);
  EXPECT_EQ(s.Cell(3, 2).ch, U'░');
}

TEST(PtySessionTest, ACharacterSplitBetweenTwoReadsStandsWhole) {
  // The pause makes the terminal hand over the first bytes of ◄ alone.
  PtySession s(Shell("printf 'A\\342\\227'; sleep 0.3; printf '\\204B'"));
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.RowText(1, 1, 4), "A◄B ");
}

TEST(PtySessionTest, TracksCursorVisibility) {
  PtySession s(Shell("printf '\\033[?25l'; sleep 5"));
  EXPECT_TRUE(s.WaitUntil([&] { return !s.CursorVisible(); }));
}

TEST(PtySessionTest, AnswersTheCursorPositionQuery) {
  PtySession s(Shell(
      "stty raw -echo; printf '\\033[4;7H\\033[6n'; "
      "ans=$(dd bs=1 count=6 2>/dev/null | tr -d '\\033'); printf '\\033[1;1H<%s>' \"$ans\""));
  EXPECT_TRUE(s.WaitForText(1, 1, "<[4;7R>"));
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST(PtySessionTest, TypesKeysAsXtermSendsThem) {
  PtySession s(Shell("stty raw -echo; printf 'ready'; dd bs=1 count=7 2>/dev/null | od -An -tx1"));
  ASSERT_TRUE(s.WaitForText(1, 1, "ready"));
  s.TypeKey(VTERM_KEY_UP);
  s.TypeChar(U'ä');
  s.Type("\x1bOP");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_NE(s.Output().find("1b 5b 41 c3 a4 1b 4f"), std::string::npos) << s.Output();
}

TEST(PtySessionTest, ReportsTheModesTheProgramLeft) {
  PtySession s(Shell("stty -echo -icanon; printf 'set'; sleep 5"));
  ASSERT_TRUE(s.WaitForText(1, 1, "set"));
  const termios t = s.Modes();
  EXPECT_EQ(t.c_lflag & ECHO, 0u);
  EXPECT_EQ(t.c_lflag & ICANON, 0u);

  PtySession plain(Shell("sleep 5"));
  const termios p = plain.Modes();
  EXPECT_NE(p.c_lflag & ECHO, 0u);
  EXPECT_NE(p.c_lflag & ICANON, 0u);
}

TEST(PtySessionTest, PassesFolderEnvironmentAndSize) {
  const auto dir = MakeTempDir("harness");
  SessionOptions o = Shell("printf '%s|%s|%s|%s|' \"$(pwd)\" \"$TERM\" \"$KX_X\" \"$(stty size)\"");
  o.cwd = dir;
  o.env = {{"KX_X", "y"}, {"HOME", std::nullopt}};
  o.rows = 30;
  o.columns = 100;
  PtySession s(o);
  EXPECT_EQ(s.WaitForExit(), 0);
  const std::string expected = dir.string() + "|xterm-256color|y|30 100|";
  EXPECT_EQ(s.RowText(1, 1, static_cast<int>(expected.size())), expected);
  std::filesystem::remove(dir);
}

TEST(PtySessionTest, ResizeReachesTheProgram) {
  PtySession s(
      Shell("trap 'printf \"\\033[2;1H%s\" \"$(stty size)\"' WINCH; printf 'go'; "
            "while :; do sleep 0.02; done"));
  ASSERT_TRUE(s.WaitForText(1, 1, "go"));
  s.Resize(30, 90);
  EXPECT_TRUE(s.WaitForText(1, 2, "30 90"));
}

TEST(PtySessionTest, SignalsEndTheProgram) {
  PtySession s(Shell("printf 'up'; exec sleep 10"));
  ASSERT_TRUE(s.WaitForText(1, 1, "up"));
  EXPECT_TRUE(s.Running());
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 128 + SIGTERM);
  EXPECT_FALSE(s.Running());
}

}  // namespace
}  // namespace kx::e2e
