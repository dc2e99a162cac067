// Runs a built program in a real pseudo-terminal of 80 × 25 and reads its
// screen back through a terminal emulator (libvterm), characters and colours.
// The program gets TERM=xterm-256color, LANG/LC_ALL=C.UTF-8 and
// KUBARIX_SOUND=off unless the options say otherwise.
#pragma once

#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/program_environment.h"

namespace kx::e2e {

struct SessionOptions {
  std::filesystem::path program;  // host path of the executable
  std::vector<std::string> args;
  std::filesystem::path cwd;  // working folder of the program
  // Added to (or replacing) the test's own environment; a value of
  // std::nullopt removes the variable.
  EnvironmentChanges env;
  int rows = 25;
  int columns = 80;
  // Answers the query of kitty's progressive keyboard protocol (CSI ? u)
  // as kitty does, with the flags the program's pushes and pops leave in
  // force, ahead of the device attributes that libvterm answers itself.
  bool kittyKeyboard = false;
  // The terminal keeps an alternate screen, as xterm does: a program that
  // switches to it draws there, and the normal screen (with `shellText`,
  // written before the program starts, as a shell's prompt and output)
  // comes back when it switches back. Off: the switch is ignored and
  // everything is drawn on the one screen.
  bool alternateScreen = false;
  std::string shellText;
};

// A cell's colours as 24-bit values, where the program sent them so.
struct CellRgb {
  bool fgIsRgb = false;
  bool bgIsRgb = false;
  int fg[3] = {0, 0, 0};
  int bg[3] = {0, 0, 0};
};

struct ScreenCell {
  char32_t ch = U' ';
  int fg = 7;  // BIOS colour 0..15 (SGR colours mapped back, red/blue swapped)
  int bg = 0;  // BIOS colour 0..7
  bool blink = false;
};

class PtySession {
 public:
  explicit PtySession(const SessionOptions& options);
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Bytes as a terminal sends them.
  void Type(std::string_view bytes);
  // A key as xterm sends it, through libvterm's keyboard.
  void TypeKey(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  void TypeChar(char32_t ch, VTermModifier mod = VTERM_MOD_NONE);

  // Reads what the program sent until `until` holds or the time is up.
  // Returns whether it held.
  template <typename Pred>
  bool WaitUntil(Pred until, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!until()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      Pump(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits until `utf8` stands on `row` from `column` (1-based).
  bool WaitForText(int column, int row, std::string_view utf8,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the screen has not changed for `quiet`.
  void WaitQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(150));

  // Waits for the program to end; its exit code, or 128 + signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Running();

  // Row as UTF-8 (columns `first`..`last`, 1-based).
  std::string RowText(int row, int first = 1, int last = 80);
  ScreenCell Cell(int column, int row);  // 1-based
  std::pair<int, int> Cursor();          // (column, row), 1-based
  bool CursorVisible() const { return cursorVisible_; }
  // The cursor's shape as DECSCUSR set it (VTERM_PROP_CURSORSHAPE_...: 1
  // block, 2 underline) and whether it blinks; a fresh terminal's is a
  // blinking block.
  int CursorShape() const { return cursorShape_; }
  bool CursorBlinks() const { return cursorBlink_; }
  // Whether the alternate screen is shown (SessionOptions::alternateScreen),
  // and how often the program switched to it.
  bool OnAlternateScreen() const { return onAlternate_; }
  int AlternateScreenEntries() const { return alternateEntries_; }
  CellRgb Rgb(int column, int row);  // 1-based

  // The terminal's current modes, as the program left them.
  termios Modes() const;
  // Everything the program sent so far, raw.
  const std::string& Output() const { return output_; }

  // What the program left switched on, from its output: the keyboard
  // protocol's stack of flags (CSI > flags u pushes, CSI < n u pops; libvterm
  // keeps none, so this is counted whether or not kittyKeyboard answers),
  // its queries, and focus reports (CSI ? 1004 h / l).
  int KeyboardFlags() const { return keyboardStack_.empty() ? 0 : keyboardStack_.back(); }
  std::size_t KeyboardStackDepth() const { return keyboardStack_.size(); }
  int KeyboardQueries() const { return keyboardQueries_; }
  bool FocusReporting() const { return focusReporting_; }

  void Resize(int rows, int columns);
  void Signal(int sig);
  pid_t Pid() const { return pid_; }

  // Reads once from the program, waiting at most `wait`.
  void Pump(std::chrono::milliseconds wait);

 private:
  struct Callbacks;
  void WriteAll(std::string_view bytes);
  // Sends what libvterm has to say to the program: typed keys and answers.
  void FlushTerminalOutput();
  // Follows the modes above through the output read since the last call,
  // answering the keyboard protocol's query where the options say so.
  void FollowModes(bool kittyKeyboard);
  bool Reap(int waitOptions);
  int BiosColor(VTermColor color, bool foreground) const;

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  std::string unfinishedUtf8_;  // read, not yet given to libvterm
  bool cursorVisible_ = true;
  bool kittyKeyboard_ = false;
  std::size_t followed_ = 0;  // bytes of output_ FollowModes has looked at
  std::vector<int> keyboardStack_;
  int keyboardQueries_ = 0;
  bool focusReporting_ = false;
  int cursorShape_ = 1;
  bool cursorBlink_ = true;
  bool onAlternate_ = false;
  int alternateEntries_ = 0;
  std::chrono::steady_clock::time_point lastChange_;
};

// Where the built package lies (the KUBARIX_PACKAGE_DIR of the test run).
std::filesystem::path PackageDir();
// A fresh empty folder for one test, removed by the caller or left in /tmp.
std::filesystem::path MakeTempDir(std::string_view tag);

}  // namespace kx::e2e
