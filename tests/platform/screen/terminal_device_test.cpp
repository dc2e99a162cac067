// The terminal device through a real pseudo-terminal: keys in raw mode,
// Ctrl-C as Ctrl-Break or as a key, the screen drawn without clearing, the
// terminal's modes given back at the end; and the pause timeline.
#include "platform/screen/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/program.h"
#include "platform/screen/console.h"
#include "platform/screen/terminal_guard.h"
#include "platform/sound/speaker.h"
#include "tests/e2e/program_environment.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using TimePoint = PauseTimeline::Clock::time_point;

// While a handler of the terminal guard gives the terminal back (or takes
// it), a second signal that ends the program, or a stop or continue, waits
// until it is done: every handler holds all of them back, also after a
// stop.
TEST(TerminalGuardSignalsTest, HandlersHoldBackEverySignalThatEndsOrStopsTheProgram) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr int kHeld[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS,
                             SIGFPE,  SIGILL, SIGABRT, SIGTSTP, SIGCONT};
    int missing = 0;
    try {
      TerminalGuard guard;
      for (const int handled : kHeld) {
        struct sigaction action {};
        sigaction(handled, nullptr, &action);
        for (const int held : kHeld) {
          if (sigismember(&action.sa_mask, held) != 1) ++missing;
        }
      }
    } catch (const std::exception&) {
      _exit(101);
    }
    _exit(missing > 100 ? 100 : missing);
  }
  // The guard's output is read off, so that it never waits on a full pty.
  char buffer[4096];
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0) {
    pollfd in{terminal, POLLIN, 0};
    if (poll(&in, 1, 10) > 0 && read(terminal, buffer, sizeof buffer) <= 0) break;
  }
  if (ended == 0) ended = waitpid(child, &status, 0);
  close(terminal);
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "signals not held back (101: no guard)";
}

TEST(PauseTimelineTest, ClosePausesAddUpAndGapsStartAfresh) {
  PauseTimeline timeline;
  const TimePoint t0{};
  EXPECT_EQ(timeline.Next(t0, 10ms), t0 + 10ms);
  // Woken 3 ms late: the next pause still ends 10 ms after the first one.
  EXPECT_EQ(timeline.Next(t0 + 13ms, 10ms), t0 + 20ms);
  EXPECT_EQ(timeline.Next(t0 + 20ms + PauseTimeline::kCarry, 5ms),
            t0 + 25ms);  // exactly at the limit still carries
  // A longer gap (the program worked or waited for a key): from now.
  EXPECT_EQ(timeline.Next(t0 + 500ms, 10ms), t0 + 510ms);
  timeline.Reset();
  EXPECT_EQ(timeline.Next(t0 + 511ms, 10ms), t0 + 521ms);
}

// A program on the slave side of a pseudo-terminal of 80 × 25, its screen
// read back through libvterm on the master side.
class PtyProgram {
 public:
  explicit PtyProgram(const ProgramBody& body, const char* pauseScale = "0")
      : PtyProgram([&body] { return RunOnTerminal(body); }, pauseScale) {}

  // Runs `main` in the child; its result is the exit code.
  PtyProgram(const std::function<int()>& main, const char* pauseScale) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      e2e::UseProgramEnvironment({{"KUBARIX_SOUND", "off"}, {"KUBARIX_PAUSE_SCALE", pauseScale}});
      std::_Exit(main());
    }
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~PtyProgram() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (vt_ != nullptr) vterm_free(vt_);
    close(master_);
    close(slave_);
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  std::string Row(int row) {
    std::string text;
    for (int column = 0; column < 80; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
      const char32_t ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      text += ch < 128 ? static_cast<char>(ch) : '?';
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // Reads the program's output until `row` reads `text` (or begins with it,
  // when `prefix`) or 5 s passed.
  bool WaitForRow(int row, const std::string& text, bool prefix = false) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (prefix ? Row(row).rfind(text, 0) != 0 : Row(row) != text) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump(20);
    }
    return true;
  }

  int WaitForExit() {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      Pump(20);
    }
    exited_ = true;
    Pump(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Resizes the terminal (the program gets SIGWINCH) and the emulator.
  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
    vterm_set_size(vt_, rows, columns);
  }

  // The background palette index the emulator shows at a cell, -1 for the
  // default colour.
  int Background(int column, int row) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
    return VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : -2;
  }

  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }

 private:
  void Pump(int waitMs) {
    pollfd input{master_, POLLIN, 0};
    while (poll(&input, 1, waitMs) > 0) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      vterm_input_write(vt_, buffer, static_cast<size_t>(n));
      waitMs = 0;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// Shows each key as "character scan" on its own line until 'q'; 'b' turns
// the break check off.
void EchoKeys(Console& con, Dos&) {
  con.PutText("ready");
  con.PutLineBreak();
  for (;;) {
    const KeyStroke key = con.ReadKeyStroke();
    con.PutNumber(key.ch);
    con.PutChar(' ');
    con.PutNumber(key.scan);
    con.PutLineBreak();
    if (key.ch == 'q') return;
    if (key.ch == 'b') con.SetBreakCheck(false);
  }
}

TEST(TerminalDeviceTest, KeysArriveRawAndCtrlCBreaks) {
  PtyProgram program(EchoKeys);
  ASSERT_TRUE(program.WaitForRow(1, "ready"));
  program.Type("a");
  ASSERT_TRUE(program.WaitForRow(2, "97 30"));
  program.Type("\x1b[A");
  ASSERT_TRUE(program.WaitForRow(3, "0 72"));
  program.Type("\x1b");  // a lone Esc: no sequence follows
  ASSERT_TRUE(program.WaitForRow(4, "27 1"));
  program.Type("\xc3");  // "ä" split across two reads
  usleep(5000);
  program.Type("\xa4");
  ASSERT_TRUE(program.WaitForRow(5, "132 ", true)) << program.Row(5);
  program.Type("\x13\x11\r");  // Ctrl-S, Ctrl-Q and Return are keys too
  ASSERT_TRUE(program.WaitForRow(8, "13 28")) << program.Row(6) << "|" << program.Row(7);
  EXPECT_EQ(program.Row(6), "19 31");
  EXPECT_EQ(program.Row(7), "17 16");
  program.Type("\x03");
  ASSERT_TRUE(program.WaitForRow(9, "^C"));
  EXPECT_EQ(program.WaitForExit(), 255);
  const termios modes = program.Modes();
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_lflag & ISIG);
}

TEST(TerminalDeviceTest, CtrlCIsAKeyWithTheBreakCheckOffAndTheScreenIsNotCleared) {
  PtyProgram program(EchoKeys);
  ASSERT_TRUE(program.WaitForRow(1, "ready"));
  program.Type("b");
  ASSERT_TRUE(program.WaitForRow(2, "98 48"));
  program.Type("\x03q");
  EXPECT_EQ(program.WaitForExit(), 0);
  EXPECT_EQ(program.Row(3), "3 46");
  EXPECT_EQ(program.Row(4), "113 16");
  EXPECT_TRUE(program.Modes().c_lflag & ECHO);
}

TEST(TerminalDeviceTest, ProgramLeavesItsScreenWithoutClearingTheRest) {
  PtyProgram program([](Console& con, Dos&) {
    con.MoveCursor(5, 3);
    con.PutText("drawn");
  });
  EXPECT_EQ(program.WaitForExit(), 0);
  EXPECT_EQ(program.Row(3), "    drawn");
  EXPECT_EQ(program.Row(1), "");
}

TEST(TerminalDeviceTest, KeysTypedDuringAPauseNeitherShortenItNorGetLost) {
  PtyProgram program(
      [](Console& con, Dos&) {
        con.PutText("pausing");
        con.PutLineBreak();
        const auto start = std::chrono::steady_clock::now();
        con.Pause(300);
        const auto took = std::chrono::steady_clock::now() - start;
        con.PutText(took >= std::chrono::milliseconds(300) ? "full" : "short");
        con.PutLineBreak();
        for (int i = 0; i < 3; ++i) con.PutChar(con.ReadKeyStroke().ch);
      },
      "1");
  ASSERT_TRUE(program.WaitForRow(1, "pausing"));
  program.Type("a");
  usleep(50'000);
  program.Type("bc");
  ASSERT_TRUE(program.WaitForRow(2, "full")) << program.Row(2);
  ASSERT_TRUE(program.WaitForRow(3, "abc"));
  EXPECT_EQ(program.WaitForExit(), 0);
}

// The wait for a key until a deadline on the program's clock: it ends at
// the deadline with no key, at once with a key, and the pause scale
// stretches the clock (2: twice as long) or stops it (0: only a key ends
// the wait).
TEST(TerminalDeviceTest, AWaitForAKeyEndsAtItsDeadlineOrAtTheKey) {
  for (const char* scale : {"1", "2"}) {
    PtyProgram program(
        [](Console& con, Dos&) {
          const auto start = std::chrono::steady_clock::now();
          const long from = con.ClockMs();
          const std::optional<KeyStroke> none = con.ReadKeyStrokeUntil(from + 200);
          const auto took = std::chrono::steady_clock::now() - start;
          con.PutText(none ? "key" : "none");
          con.PutChar(' ');
          // The real time the wait took: 200 ms of the clock times the
          // scale. The clock counts whole milliseconds, and `from` may have
          // been read late in its millisecond: one of them may be short.
          const double factor = std::atof(std::getenv("KUBARIX_PAUSE_SCALE"));
          con.PutText(took >= std::chrono::milliseconds(static_cast<long>(199 * factor)) ? "full"
                                                                                         : "short");
          con.PutChar(' ');
          con.PutText(con.ClockMs() >= from + 200 ? "reached" : "early");
          con.PutLineBreak();
          const std::optional<KeyStroke> key = con.ReadKeyStrokeUntil(con.ClockMs() + 60'000);
          con.PutChar(key ? key->ch : '-');
        },
        scale);
    ASSERT_TRUE(program.WaitForRow(1, "none full reached")) << scale << ": " << program.Row(1);
    program.Type("k");
    ASSERT_TRUE(program.WaitForRow(2, "k")) << program.Row(2);
    EXPECT_EQ(program.WaitForExit(), 0);
  }
}

TEST(TerminalDeviceTest, WithThePauseScaleAtZeroTheClockStandsAndOnlyAKeyEndsAWait) {
  PtyProgram program(
      [](Console& con, Dos&) {
        con.PutText("waiting");
        con.PutLineBreak();
        const std::optional<KeyStroke> key = con.ReadKeyStrokeUntil(1);
        con.PutChar(key ? key->ch : '-');
        con.PutNumber(con.ClockMs());
        con.PutText(con.ClockRuns() ? " runs" : " stands");
      },
      "0");
  ASSERT_TRUE(program.WaitForRow(1, "waiting"));
  usleep(100'000);
  EXPECT_EQ(program.Row(2), "");
  program.Type("q");
  ASSERT_TRUE(program.WaitForRow(2, "q0 stands")) << program.Row(2);
  EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(TerminalDeviceTest, ALoneEscDuringAPauseIsAKeyOfItsOwn) {
  // Esc, then the rest of what would be a cursor key long after: the Esc
  // timed out during the pause, so three keys arrive.
  PtyProgram program(
      [](Console& con, Dos&) {
        con.PutText("pausing");
        con.PutLineBreak();
        con.Pause(400);
        for (int i = 0; i < 3; ++i) {
          con.PutNumber(con.ReadKeyStroke().ch);
          con.PutChar(' ');
        }
      },
      "1");
  ASSERT_TRUE(program.WaitForRow(1, "pausing"));
  program.Type("\x1b");
  usleep(150'000);
  program.Type("[A");
  ASSERT_TRUE(program.WaitForRow(2, "27 91 65")) << program.Row(2);
  EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(TerminalDeviceTest, ErasingOnABceTerminalStaysOnTheScreenAfterAResize) {
  // A terminal that fills erased cells with the background: clearing the
  // screen may be sent as erases, but once the terminal has grown, none may
  // reach beyond the 80 x 25 cells.
  // The program is started with TERM set; the test reads back with its own.
  const auto program = [] {
    const testing::ScopedEnv term("TERM", "xterm");
    return std::make_unique<PtyProgram>([](Console& con, Dos&) {
      for (const int color : {1, 2}) {
        con.SetBackground(color);
        con.ClearScreen();
        con.PutText(color == 1 ? "one" : "two");
        con.ReadKeyStroke();
      }
    });
  }();
  ASSERT_TRUE(program->WaitForRow(1, "one"));
  program->Resize(30, 100);
  program->Type("x");
  // The screen now stands centred in the larger window, at (11,3): the
  // green screen that follows must not reach the cells around it, which
  // the terminal shows in its own colours.
  ASSERT_TRUE(program->WaitForRow(3, std::string(10, ' ') + "two"));
  program->Type("x");
  EXPECT_EQ(program->WaitForExit(), 0);
  EXPECT_EQ(program->Background(11, 3), 2);   // green, red and blue swapped
  EXPECT_EQ(program->Background(90, 27), 2);  // the screen's cell (80,25)
  const std::pair<int, int> beyond[] = {{10, 3},  {91, 3}, {100, 30}, {1, 1},
                                        {90, 28}, {11, 2}, {91, 13},  {1, 26}};
  for (const auto& [column, row] : beyond) {
    EXPECT_EQ(program->Background(column, row), -1) << column << "," << row;
  }
}

// Keys typed ahead in one burst are read without a draw between them,
// whether the program waits for a key or for a key until a deadline (the
// game): the screen is drawn once, when they are handled.
TEST(TerminalDeviceTest, ABurstOfKeysIsReadWithoutADrawBetweenThem) {
  for (const bool untilADeadline : {false, true}) {
    SCOPED_TRACE(untilADeadline ? "until a deadline" : "a key");
    PtyProgram program(
        [untilADeadline] {
          TerminalDevice device(SpeakerFromEnvironment(), 1);
          Console con(device);
          const auto next = [&] {
            return untilADeadline ? con.ReadKeyStrokeUntil(con.ClockMs() + 60'000)->ch
                                  : con.ReadKeyStroke().ch;
          };
          con.PutText("ready");
          next();  // the burst begins
          const auto before = device.Draws();
          con.MoveCursor(1, 2);
          for (int i = 0; i < 20; ++i) con.PutChar(next());
          con.Pause(0);  // shown
          const auto draws = device.Draws() - before;
          device.Close();
          return static_cast<int>(draws);
        },
        "1");
    ASSERT_TRUE(program.WaitForRow(1, "ready"));
    program.Type("gabcdefghijklmnopqrst");
    EXPECT_EQ(program.WaitForExit(), 1);
    EXPECT_EQ(program.Row(2), "abcdefghijklmnopqrst");
  }
}

TEST(TerminalDeviceTest, EachPauseDrawsOnce) {
  // The console draws before it pauses; the device must not draw again.
  PtyProgram program(
      [] {
        TerminalDevice device(SpeakerFromEnvironment(), 0);
        Console con(device);
        for (int i = 0; i < 5; ++i) {
          con.PutChar('x');
          con.Pause(2);
        }
        con.Pause(0);  // no wait, still shown
        const auto draws = device.Draws();
        device.Close();
        return static_cast<int>(draws);
      },
      "1");
  EXPECT_EQ(program.WaitForExit(), 6);
  EXPECT_EQ(program.Row(1), "xxxxx");
}

}  // namespace
}  // namespace kx
