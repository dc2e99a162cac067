// The platform on a real terminal: kxecho (echo_program.cpp) runs in a
// pseudo-terminal; glyphs, colours, keys, the ends of a program and the
// terminal's modes are read back as a user's terminal would show them.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kKeyRow = 12;
constexpr int kTypedRow = 13;

std::string Counter(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%03d ", n);
  return buf;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using kx::testing::ReadFile;

termios CookedModes() {
  // A fresh pseudo-terminal's modes: what every terminal test starts with.
  SessionOptions o;
  o.program = "/bin/sleep";
  o.args = {"5"};
  PtySession s(o);
  return s.Modes();
}

class EchoTest : public ::testing::Test {
 protected:
  static SessionOptions Options(const std::string& mode) {
    SessionOptions o;
    o.program = KXECHO_PATH;
    if (!mode.empty()) o.args = {mode};
    o.cwd = "/tmp";
    o.env = {{"KUBARIX_PAUSE_SCALE", "0"}};
    return o;
  }

  // Starts kxecho and waits until it has drawn its screen.
  void Start(const std::string& mode = "") { StartWith(Options(mode)); }
  // kxecho in its key-event mode in a terminal that knows kitty's protocol,
  // with C:\CHILD.COM (in `drive`) as the child that x starts; waits until
  // the flags are pushed and confirmed.
  void StartWithKeyEventsAndChild(const std::filesystem::path& drive) {
    SessionOptions o = Options("events");
    o.kittyKeyboard = true;
    o.cwd = drive;
    o.env.push_back({"KUBARIX_DRIVE_C", drive.string()});
    o.env.push_back({"KXECHO_CHILD", "C:\\CHILD.COM"});
    ASSERT_NO_FATAL_FAILURE(StartWith(o));
    PtySession& s = *session_;
    ASSERT_TRUE(s.WaitUntil([&] { return s.KeyboardFlags() == 15 && s.KeyboardQueries() == 2; }));
  }
  void StartWith(const SessionOptions& options) {
    session_ = std::make_unique<PtySession>(options);
    ASSERT_TRUE(session_->WaitForText(1, kTypedRow, "TYPED:")) << Screen();
    keys_ = 0;
  }

  // The text of the key row once the program has shown the next key, without
  // its counter; "" if the key never showed.
  std::string NextKeyShown() {
    ++keys_;
    PtySession& s = *session_;
    if (!s.WaitUntil([&] { return s.RowText(kKeyRow, 1, 5) == Counter(keys_); }, 3s)) {
      // Stay in step with what the program counted for the next key.
      const std::string shown = s.RowText(kKeyRow, 2, 4);
      keys_ = std::atoi(shown.c_str());
      return "";
    }
    return Trimmed(s.RowText(kKeyRow, 6, 40));
  }

  std::string Screen() {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += Trimmed(session_->RowText(row)) + "\n";
    return all;
  }

  // The frame, glyphs and colours of the first screen are still shown.
  void ExpectDrawingShown() {
    PtySession& s = *session_;
    EXPECT_EQ(s.RowText(1, 1, 22), "╔════════════════════╗");
    EXPECT_EQ(s.RowText(2, 1, 11), "║ ►◄░╔█ÄÖÜß");
    EXPECT_EQ(s.RowText(5, 1, 22), "╚════════════════════╝");
  }

  std::unique_ptr<PtySession> session_;
  int keys_ = 0;
};

TEST_F(EchoTest, GlyphsArriveAsTheirUnicodeCharactersInTheirColours) {
  Start();
  ExpectDrawingShown();
  PtySession& s = *session_;
  EXPECT_EQ(s.RowText(3, 3, 7), "RGWYI");

  struct Expected {
    int column, row;
    char32_t ch;
    int fg, bg;
    bool blink;
  };
  const Expected cells[] = {
      {1, 1, U'╔', 15, 0, false}, {22, 5, U'╝', 15, 0, false}, {3, 2, U'►', 11, 1, false},
      {4, 2, U'◄', 11, 1, false}, {5, 2, U'░', 11, 1, false},  {7, 2, U'█', 11, 1, false},
      {8, 2, U'Ä', 11, 1, false}, {11, 2, U'ß', 11, 1, false}, {3, 3, U'R', 4, 0, false},
      {4, 3, U'G', 10, 1, false}, {5, 3, U'W', 15, 7, false},  {6, 3, U'Y', 14, 2, true},
      {7, 3, U'I', 0, 7, false},  {3, 4, U'k', 15, 0, false},
  };
  for (const Expected& e : cells) {
    SCOPED_TRACE(::testing::Message() << "cell " << e.column << "," << e.row);
    const ScreenCell c = s.Cell(e.column, e.row);
    EXPECT_EQ(static_cast<std::uint32_t>(c.ch), static_cast<std::uint32_t>(e.ch));
    EXPECT_EQ(c.fg, e.fg);
    EXPECT_EQ(c.bg, e.bg);
    EXPECT_EQ(c.blink, e.blink);
  }
}

struct RawKey {
  const char* name;
  const char* bytes;
  const char* shown;  // a prefix of the key row: the scan code of a plain character is not checked
};

// The forms of xterm, tmux, screen and the Linux console.
const RawKey kRawKeys[] = {
    {"a", "a", "KEY 61:"},
    {"a-umlaut in UTF-8", "\xc3\xa4", "KEY 84:"},
    {"Return", "\r", "KEY 0D:"},
    {"Backspace as DEL", "\x7f", "KEY 08:"},
    {"Backspace as ^H", "\x08", "KEY 08:"},
    {"Tab", "\t", "KEY 09:"},
    {"Ctrl+A", "\x01", "KEY 01:"},
    {"Ctrl+Z", "\x1a", "KEY 1A:"},
    {"Up CSI", "\x1b[A", "KEY 00:48"},
    {"Up SS3", "\x1bOA", "KEY 00:48"},
    {"Down", "\x1b[B", "KEY 00:50"},
    {"Right", "\x1b[C", "KEY 00:4D"},
    {"Left SS3", "\x1bOD", "KEY 00:4B"},
    {"Home xterm", "\x1b[H", "KEY 00:47"},
    {"End xterm", "\x1b[F", "KEY 00:4F"},
    {"Home SS3", "\x1bOH", "KEY 00:47"},
    {"Home tmux", "\x1b[1~", "KEY 00:47"},
    {"End tmux", "\x1b[4~", "KEY 00:4F"},
    {"Ins", "\x1b[2~", "KEY 00:52"},
    {"Del", "\x1b[3~", "KEY 00:53"},
    {"PgUp", "\x1b[5~", "KEY 00:49"},
    {"PgDn", "\x1b[6~", "KEY 00:51"},
    {"F1 SS3", "\x1bOP", "KEY 00:3B"},
    {"F2 SS3", "\x1bOQ", "KEY 00:3C"},
    {"F3 SS3", "\x1bOR", "KEY 00:3D"},
    {"F4 SS3", "\x1bOS", "KEY 00:3E"},
    {"F1 screen", "\x1b[11~", "KEY 00:3B"},
    {"F1 Linux console", "\x1b[[A", "KEY 00:3B"},
    {"F5 Linux console", "\x1b[[E", "KEY 00:3F"},
    {"F5", "\x1b[15~", "KEY 00:3F"},
    {"F10", "\x1b[21~", "KEY 00:44"},
    {"F11", "\x1b[23~", "KEY 00:85"},
    {"F12", "\x1b[24~", "KEY 00:86"},
    {"Shift+F1", "\x1b[1;2P", "KEY 00:54"},
    {"Shift+F5", "\x1b[15;2~", "KEY 00:58"},
    {"Ctrl+F5", "\x1b[15;5~", "KEY 00:62"},
    {"Ctrl+F10", "\x1b[21;5~", "KEY 00:67"},
    {"Alt+F1", "\x1b[1;3P", "KEY 00:68"},
    {"Alt+F10", "\x1b[21;3~", "KEY 00:71"},
    {"Alt+A",
     "\x1b"
     "a",
     "KEY 00:1E"},
    {"Alt+Q", "\x1bq", "KEY 00:10"},
    {"Alt+M", "\x1bm", "KEY 00:32"},
    {"Alt+1",
     "\x1b"
     "1",
     "KEY 00:78"},
    {"Alt+0",
     "\x1b"
     "0",
     "KEY 00:81"},
    {"Alt+A modifyOtherKeys", "\x1b[27;3;97~", "KEY 00:1E"},
    {"Delete st", "\x1b[P", "KEY 00:53"},
    {"Insert st", "\x1b[4h", "KEY 00:52"},
    {"Shift+Up rxvt", "\x1b[a", "KEY 00:48"},
};

TEST_F(EchoTest, TerminalKeyFormsBecomeBiosKeys) {
  Start();
  for (const RawKey& key : kRawKeys) {
    SCOPED_TRACE(key.name);
    session_->Type(key.bytes);
    EXPECT_EQ(NextKeyShown().rfind(key.shown, 0), 0u) << session_->RowText(kKeyRow);
  }
}

TEST_F(EchoTest, KeysTypedBeforeTheStartAreKeptAndReturnStaysReturn) {
  // Typed at once: the terminal still has its normal modes, which turn the
  // Return into a line feed.
  session_ = std::make_unique<PtySession>(Options(""));
  session_->Type("x\r");
  ASSERT_TRUE(session_->WaitForText(1, kTypedRow, "TYPED:")) << Screen();
  // Both keys are read at once: the second one shown is the Return.
  PtySession& s = *session_;
  EXPECT_TRUE(s.WaitUntil([&] { return s.RowText(kKeyRow, 1, 12) == "#002 KEY 0D:"; }, 3s))
      << s.RowText(kKeyRow);
}

TEST_F(EchoTest, KeysAsLibvtermTypesThem) {
  struct VtKey {
    int key;  // a VTermKey; function keys are computed
    VTermModifier mod;
    const char* shown;
  };
  const VtKey keys[] = {
      {VTERM_KEY_UP, VTERM_MOD_NONE, "KEY 00:48"},
      {VTERM_KEY_HOME, VTERM_MOD_NONE, "KEY 00:47"},
      {VTERM_KEY_END, VTERM_MOD_NONE, "KEY 00:4F"},
      {VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE, "KEY 00:51"},
      {VTERM_KEY_DEL, VTERM_MOD_NONE, "KEY 00:53"},
      {VTERM_KEY_FUNCTION(1), VTERM_MOD_NONE, "KEY 00:3B"},
      {VTERM_KEY_FUNCTION(1), VTERM_MOD_SHIFT, "KEY 00:54"},
      {VTERM_KEY_FUNCTION(5), VTERM_MOD_CTRL, "KEY 00:62"},
      {VTERM_KEY_FUNCTION(10), VTERM_MOD_ALT, "KEY 00:71"},
      {VTERM_KEY_FUNCTION(12), VTERM_MOD_NONE, "KEY 00:86"},
      {VTERM_KEY_ENTER, VTERM_MOD_NONE, "KEY 0D:"},
      {VTERM_KEY_BACKSPACE, VTERM_MOD_NONE, "KEY 08:"},
  };
  Start();
  for (const VtKey& k : keys) {
    SCOPED_TRACE(k.shown);
    session_->TypeKey(static_cast<VTermKey>(k.key), k.mod);
    EXPECT_EQ(NextKeyShown().rfind(k.shown, 0), 0u) << session_->RowText(kKeyRow);
  }
  session_->TypeChar(U'x', VTERM_MOD_ALT);
  EXPECT_EQ(NextKeyShown(), "KEY 00:2D");
}

// Key events where the terminal knows kitty's keyboard protocol (answered
// here as kitty answers): once the flags are pushed and the terminal has
// said so, presses, repeats and releases come as such, the focus too; the
// flags and the focus reports go for a child (and come back after it), at a
// crash and at the end.
TEST_F(EchoTest, KeyEventsWhileOnAndOffForAChildACrashAndTheEnd) {
  const auto drive = MakeTempDir("events");
  kx::testing::WriteFile(drive / "CHILD.COM", "#!/bin/sh\nsleep 1\n");
  std::filesystem::permissions(drive / "CHILD.COM", std::filesystem::perms::owner_all);
  const auto start = [&] {
    ASSERT_NO_FATAL_FAILURE(StartWithKeyEventsAndChild(drive));
    EXPECT_TRUE(session_->FocusReporting());
    session_->WaitQuiet();
  };
  ASSERT_NO_FATAL_FAILURE(start());
  PtySession& s = *session_;
  // One at a time: a burst is shown once it is all read.
  const auto shown = [&](std::string_view bytes) {
    s.Type(bytes);
    return NextKeyShown();
  };
  EXPECT_EQ(shown("\x1b[D"), "PRESS 00:4B");
  EXPECT_EQ(shown("\x1b[1;1:2D"), "REPEAT 00:4B");
  EXPECT_EQ(shown("\x1b[1;5:3D"), "RELEASE 00:4B");  // let go with Ctrl: the key alone
  EXPECT_EQ(shown("\x1b[O"), "FOCUS OUT");
  EXPECT_EQ(shown("\x1b[I"), "FOCUS IN");
  EXPECT_EQ(shown("\x1b[106:74;2u"), "PRESS 4A:24");

  // A child: the terminal as the shell had it meanwhile.
  EXPECT_EQ(shown("\x1b[120u"), "PRESS 78:2D");
  ASSERT_TRUE(s.WaitUntil([&] { return s.KeyboardStackDepth() == 0 && !s.FocusReporting(); }));
  ASSERT_TRUE(s.WaitUntil([&] { return s.KeyboardStackDepth() == 1 && s.FocusReporting(); }));
  EXPECT_EQ(s.KeyboardFlags(), 15);

  // A crash.
  s.Type("\x1b[99u");
  EXPECT_EQ(s.WaitForExit(), 128 + SIGSEGV);
  EXPECT_EQ(s.KeyboardStackDepth(), 0u);
  EXPECT_FALSE(s.FocusReporting());

  // The end, without taking them off itself.
  ASSERT_NO_FATAL_FAILURE(start());
  session_->Type("\x1b[113u");
  EXPECT_EQ(session_->WaitForExit(), 0);
  EXPECT_EQ(session_->KeyboardStackDepth(), 0u);
  EXPECT_FALSE(session_->FocusReporting());
  std::filesystem::remove_all(drive);
}

// A child killed while it had kitty's key flags pushed and focus reports on
// could not take them off: they are taken off for it, and the program's own
// are on again, pushed once.
TEST_F(EchoTest, KeyEventsLeftByAKilledChildAreTakenOff) {
  const auto drive = MakeTempDir("killed");
  kx::testing::WriteFile(drive / "CHILD.COM",
                         "#!/bin/sh\nprintf '\\033[>1u\\033[?1004h'\nkill -9 $$\n");
  std::filesystem::permissions(drive / "CHILD.COM", std::filesystem::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(StartWithKeyEventsAndChild(drive));
  PtySession& s = *session_;
  s.WaitQuiet();
  s.Type("\x1b[120u");  // x starts the child
  ASSERT_TRUE(s.WaitUntil([&] { return s.KeyboardStackDepth() != 1 || !s.FocusReporting(); }));
  ASSERT_TRUE(s.WaitUntil([&] { return s.KeyboardFlags() == 15 && s.FocusReporting(); }));
  s.WaitQuiet();
  EXPECT_EQ(s.KeyboardStackDepth(), 1u) << "the child's push was left on the stack";
  s.Type("\x1b[113u");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.KeyboardStackDepth(), 0u);
  EXPECT_FALSE(s.FocusReporting());
  std::filesystem::remove_all(drive);
}

TEST_F(EchoTest, LoneEscapeIsTheEscKey) {
  Start();
  // Nothing follows: after a short wait the Esc stands alone.
  session_->Type("\x1b");
  EXPECT_EQ(NextKeyShown().rfind("KEY 1B:", 0), 0u) << Screen();
  // A key typed after that is a key of its own, not Alt+key.
  session_->Type("a");
  EXPECT_EQ(NextKeyShown().rfind("KEY 61:", 0), 0u) << Screen();
  session_->Type("\x1b");
  EXPECT_EQ(NextKeyShown().rfind("KEY 1B:", 0), 0u) << Screen();
}

TEST_F(EchoTest, NextKeyGivesAnExtendedKeyAsAPair) {
  Start("nextkey");
  session_->Type("\x1b[A");
  EXPECT_EQ(NextKeyShown(), "NEXT 00 48");
  session_->Type("a");
  EXPECT_EQ(NextKeyShown(), "NEXT 61");
  session_->Type("\x1b[24~");
  EXPECT_EQ(NextKeyShown(), "NEXT 00 86");
}

TEST_F(EchoTest, NoKeyIsLostWhenTypedAhead) {
  SessionOptions o = Options("pause");
  o.env = {{"KUBARIX_PAUSE_SCALE", "1"}};
  session_ = std::make_unique<PtySession>(o);
  PtySession& s = *session_;
  ASSERT_TRUE(s.WaitForText(1, 1, "PAUSE"));
  s.Type("abc");
  s.TypeKey(VTERM_KEY_UP);
  s.Type("de");
  ASSERT_TRUE(s.WaitForText(1, kTypedRow, "TYPED:abcde", 5s)) << Screen();
  EXPECT_TRUE(s.WaitForText(1, kKeyRow, "#006 KEY 65:"));

  // A burst typed in one go arrives whole and in order.
  const std::string burst = "Zwei Boxkaempfer jagen Eva durch Sylt 0123456789";
  s.Type(burst);
  EXPECT_TRUE(s.WaitForText(1, kTypedRow, "TYPED:abcde" + burst)) << Screen();
}

TEST_F(EchoTest, APasteLargerThanEveryBufferArrivesWholeAndInOrder) {
  // 10,000 characters: far more than the key ring (128), a read (4 kB) or
  // the kernel's terminal buffer (4 kB) holds.
  Start("paste");
  std::string paste;
  for (int i = 0; i < 10'000; ++i) paste += static_cast<char>('a' + i % 26);
  session_->Type(paste + ".");
  EXPECT_TRUE(session_->WaitForText(1, 15, "PASTED 10000 IN ORDER", 20s)) << Screen();
}

TEST_F(EchoTest, CtrlCIsAKeyWithBreakCheckOff) {
  Start("nobreak");
  session_->Type("\x03");
  EXPECT_EQ(NextKeyShown().rfind("KEY 03:", 0), 0u);
  EXPECT_TRUE(session_->Running());
}

// How a run ends, and what every end must leave: the terminal's modes as they
// were, the cursor shown and, on a terminal without an alternate screen
// (the Linux console's terminfo entry has none), the last screen still
// there. (screen_e2e_test.cpp has the same ends on one with.)
struct Ending {
  const char* name;
  const char* mode;
  const char* keys;  // typed once the screen is drawn
  int signal;        // sent once the screen is drawn, 0: none
  std::optional<int> exitCode;
  const char* shown;  // regular expression for a row of the final screen, "" for none
};

const Ending kEndings[] = {
    {"normal end", "", "q", 0, 0, "^BYE$"},
    {"run-time error", "runtime-error", "", 0, 2,
     R"(^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.$)"},
    {"Ctrl-C with BreakCheck on", "", "\x03", 0, 255, R"(\^C$)"},
    {"SIGTERM", "", "", SIGTERM, std::nullopt, ""},
    {"SIGHUP", "", "", SIGHUP, std::nullopt, ""},
    {"SIGINT", "", "", SIGINT, std::nullopt, ""},
    {"crash", "crash", "", 0, 128 + SIGSEGV, ""},
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class EndingTest : public EchoTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, GivesTheTerminalBackAndLeavesTheScreen) {
  const Ending& e = GetParam();
  const termios before = CookedModes();
  SessionOptions o = Options(e.mode);
  o.env.push_back({"TERM", "linux"});
  session_ = std::make_unique<PtySession>(o);
  PtySession& s = *session_;
  if (std::string_view(e.mode) != "runtime-error" && std::string_view(e.mode) != "crash") {
    ASSERT_TRUE(s.WaitForText(1, kTypedRow, "TYPED:")) << Screen();
    // The program really has the terminal to itself now.
    EXPECT_EQ(s.Modes().c_lflag & (ICANON | ECHO), 0u);
  }
  if (*e.keys != '\0') s.Type(e.keys);
  if (e.signal != 0) s.Signal(e.signal);

  const std::optional<int> code = s.WaitForExit();
  ASSERT_TRUE(code.has_value()) << Screen();
  if (e.exitCode) {
    EXPECT_EQ(*code, *e.exitCode);
  }

  const termios after = s.Modes();
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_TRUE(s.CursorVisible());
  ExpectDrawingShown();

  if (*e.shown != '\0') {
    const std::regex shown(e.shown);
    bool found = false;
    for (int row = 1; row <= 25 && !found; ++row) {
      found = std::regex_search(Trimmed(s.RowText(row)), shown);
    }
    EXPECT_TRUE(found) << "no row matches " << e.shown << "\n" << Screen();
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// What a library underneath writes to standard error never reaches the
// terminal: it is in the log under $XDG_STATE_HOME/kubarix, and a program
// that ends in an error says where that log is.
TEST(LibraryMessagesTest, GoToTheLogNotToTheTerminal) {
  struct Case {
    const char* mode;
    const char* keys;
    int exitCode;
    bool namesTheLog;
  };
  const Case cases[] = {
      {"noisy", "q", 0, false},
      {"noisy-error", "", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto state = MakeTempDir("state");
    const auto log = state / "kubarix" / "kubarix-messages.log";
    SessionOptions o;
    o.program = KXECHO_PATH;
    o.args = {c.mode};
    o.cwd = "/tmp";
    o.env = {{"KUBARIX_PAUSE_SCALE", "0"}, {"XDG_STATE_HOME", state.string()}};
    PtySession s(o);
    // (A program that stops at once may have told its messages below the
    // screen already, which scrolls it up by a line.)
    ASSERT_TRUE(s.WaitUntil([&] { return s.Output().find("TYPED:") != std::string::npos; }));
    s.Type(c.keys);
    EXPECT_EQ(s.WaitForExit(), c.exitCode);
    EXPECT_EQ(s.Output().find("ALSA"), std::string::npos) << s.Output();
    const std::string logged = ReadFile(log);
    EXPECT_NE(logged.find("ALSA lib: cannot find card '0'\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("--- kxecho (process "), std::string::npos) << logged;
    const bool named = s.Output().find("messages of the libraries it uses are in " +
                                       log.string()) != std::string::npos;
    EXPECT_EQ(named, c.namesTheLog) << s.Output();
    std::filesystem::remove_all(state);
  }
}

// Without a terminal on standard input or output the program says so on
// standard error and does not start.
TEST(NoTerminalTest, RefusesToStartWithAClearMessage) {
  struct Case {
    const char* name;
    const char* redirect;
  };
  const Case cases[] = {
      {"input not a terminal", "</dev/null"},
      {"output not a terminal", ">\"$D/out\""},
      {"no terminal at all", "</dev/null >\"$D/out\""},
  };
  const auto dir = MakeTempDir("noterm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", std::string("\"$KX\" ") + c.redirect + " 2>\"$D/err\"; echo \"EXIT=$?\""};
    o.cwd = dir;
    o.env = {{"KX", KXECHO_PATH}, {"D", dir.string()}, {"KUBARIX_PAUSE_SCALE", "0"}};
    if (std::string_view(c.name) == "no terminal at all") {
      o.args[1] = "setsid " + o.args[1];
    }
    PtySession s(o);
    ASSERT_EQ(s.WaitForExit(), 0);
    // Nothing but the shell's line: the program drew nothing.
    const std::string exitLine = Trimmed(s.RowText(1));
    EXPECT_EQ(exitLine.rfind("EXIT=", 0), 0u) << exitLine;
    EXPECT_NE(exitLine, "EXIT=0");
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(Trimmed(s.RowText(row)), "") << row;
    std::string err = ReadFile(dir / "err");
    for (char& ch : err) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(err.find("termin"), std::string::npos) << err;
    std::filesystem::remove(dir / "out");
  }
  std::filesystem::remove_all(dir);
}

TEST_F(EchoTest, SmallTerminalWaitsForRoomThenShowsTheScreenExactly) {
  // The screen as a terminal of the right size shows it.
  Start();
  session_->WaitQuiet();
  std::vector<ScreenCell> reference;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) reference.push_back(session_->Cell(col, row));
  }

  SessionOptions o = Options("");
  o.rows = 20;
  o.columns = 70;
  session_ = std::make_unique<PtySession>(o);
  PtySession& s = *session_;
  ASSERT_TRUE(s.WaitUntil([&] {
    for (int row = 1; row <= 20; ++row) {
      if (!Trimmed(s.RowText(row)).empty()) return true;
    }
    return false;
  })) << "no message on a small terminal";
  s.WaitQuiet();
  EXPECT_TRUE(s.Running());
  // The message names the size needed.
  const std::string message = Screen();
  EXPECT_NE(message.find("80"), std::string::npos) << message;
  EXPECT_NE(message.find("25"), std::string::npos) << message;
  EXPECT_NE(s.RowText(kTypedRow, 1, 6), "TYPED:") << "drew on a terminal too small:\n" << Screen();

  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(1, kTypedRow, "TYPED:")) << Screen();
  s.WaitQuiet();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ScreenCell want = reference[static_cast<std::size_t>((row - 1) * 80 + col - 1)];
      const ScreenCell got = s.Cell(col, row);
      ASSERT_TRUE(got.ch == want.ch && got.fg == want.fg && got.bg == want.bg &&
                  got.blink == want.blink)
          << "cell " << col << "," << row << "\n"
          << Screen();
    }
  }
  s.Type("q");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// A terminal too small for the screen is asked to grow to 80 x 25 (never
// smaller in either direction than it is); one that does not follow waits
// with a message that says what is missing and how to leave, and Ctrl-C or
// Esc leaves with the break's exit code, whether or not the program checks
// for Ctrl-Break, and gives the terminal back as it was.
struct SmallTerminalCase {
  const char* name;
  int rows;
  int columns;
  const char* mode;  // kxecho's: "nobreak" takes Ctrl-C as a key
  const char* key;
  const char* request;
  const char* missing;   // in the message
  const char* language;  // LANGUAGE (the session's locale is C.UTF-8); "": unset
};

class SmallTerminalTest : public ::testing::TestWithParam<SmallTerminalCase> {};

TEST_P(SmallTerminalTest, AsksToGrowThenCtrlCOrEscLeavesWith255) {
  const SmallTerminalCase& c = GetParam();
  const termios before = CookedModes();
  SessionOptions o;
  o.program = KXECHO_PATH;
  o.args = {c.mode};
  o.cwd = "/tmp";
  o.env = {{"KUBARIX_PAUSE_SCALE", "0"}, {"KUBARIX_LOCALE_DIR", KX_LOCALE_DIR}};
  o.env.push_back(
      {"LANGUAGE", *c.language != '\0' ? std::optional<std::string>(c.language) : std::nullopt});
  o.rows = c.rows;
  o.columns = c.columns;
  PtySession s(o);
  const auto shown = [&] {
    std::string all;
    for (int row = 1; row <= c.rows; ++row) all += Trimmed(s.RowText(row, 1, c.columns)) + "\n";
    return all;
  };
  ASSERT_TRUE(s.WaitUntil([&] { return shown().find("Esc") != std::string::npos; })) << shown();
  EXPECT_NE(s.Output().find(c.request), std::string::npos) << s.Output();
  const std::string message = shown();
  EXPECT_NE(message.find("80 x 25"), std::string::npos) << message;
  EXPECT_NE(message.find(c.missing), std::string::npos) << message;
  EXPECT_EQ(message.find("TYPED:"), std::string::npos) << message;
  s.WaitQuiet();
  ASSERT_TRUE(s.Running());

  s.Type(c.key);
  ASSERT_EQ(s.WaitForExit(), 255) << shown();
  const termios after = s.Modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_TRUE(s.CursorVisible());
  // The message is gone and the cursor waits at the top for the prompt.
  EXPECT_EQ(shown(), std::string(static_cast<std::size_t>(c.rows), '\n'));
  EXPECT_EQ(s.Cursor(), std::make_pair(1, 1));
}

INSTANTIATE_TEST_SUITE_P(
    , SmallTerminalTest,
    ::testing::Values(SmallTerminalCase{"EscAt80x24", 24, 80, "keys", "\x1b", "\x1b[8;25;80t",
                                        "1 more row is needed", ""},
                      SmallTerminalCase{"CtrlCAt80x24WhereCtrlCIsAKey", 24, 80, "nobreak", "\x03",
                                        "\x1b[8;25;80t", "1 more row is needed", ""},
                      SmallTerminalCase{"CtrlCAt100x20KeepsTheWidth", 20, 100, "keys", "\x03",
                                        "\x1b[8;25;100t", "5 more rows are needed", ""},
                      SmallTerminalCase{"EscAt70x30KeepsTheHeight", 30, 70, "nobreak", "\x1b",
                                        "\x1b[8;30;80t", "10 more columns are needed", ""},
                      SmallTerminalCase{"EscAt60x10", 10, 60, "keys", "\x1b", "\x1b[8;25;80t",
                                        "Make the window larger", ""},
                      // The catalogue of the build tree, in German.
                      SmallTerminalCase{"EscAt80x24InGerman", 24, 80, "keys", "\x1b",
                                        "\x1b[8;25;80t", "1 Zeile fehlt", "de"}),
    [](const ::testing::TestParamInfo<SmallTerminalCase>& param) { return param.param.name; });

}  // namespace
}  // namespace kx::e2e
