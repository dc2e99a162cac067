// Owning the terminal: its raw modes while a program runs, its normal modes,
// cursor and screen (the normal one, where the program took the alternate
// screen) back at every end (normal exit, signals, crashes, a terminal
// that takes no more output), standard error kept off
// the screen (what libraries write there goes to the library-message log),
// and the signals that concern the screen.
// There is one terminal per process, so this is process-wide state.
#pragma once

#include <string_view>

namespace kx {

// Whether a terminal of kind `term` (TERM, may be null) takes DECSCUSR, the
// cursor's shape.
bool SetsCursorShape(const char* term);

class TerminalGuard {
 public:
  // Throws std::runtime_error when standard input or output is not a
  // terminal. Takes the terminal: raw modes, cursor shown, signal handlers,
  // standard error captured.
  TerminalGuard();
  // Gives the terminal back for good (see Finish).
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  int InputFd() const { return 0; }
  int OutputFd() const { return 1; }

  // Normal modes, attributes reset, the terminal's own cursor shape, cursor
  // shown; the screen stays (also the alternate one). Used while a child
  // runs.
  void Release();
  // Raw modes again after Release (whatever a child left).
  void Retake();
  // The normal modes on the terminal without taking anything back: for a
  // child that was stopped or killed before it could give them back.
  void PutNormalModes();
  // Normal modes, the normal screen and the handlers back; what came on
  // standard error meanwhile goes to the library-message log. Idempotent.
  // True if there was something.
  bool Finish();

  // Report modes, each on only for a while (the game's play): kitty's
  // progressive keyboard protocol with key events (its flags pushed) and
  // the focus events. Written at once; taken off at every way out (exit,
  // signals, crashes) and while a child runs or the program is stopped,
  // and put on again when the terminal is taken back.
  void SetReportModes(bool keyEvents, bool focusEvents);
  // Whether the keyboard protocol's flags are on the terminal now (they
  // are pushed again after a stop or a child).
  static bool KeyEventsShown();
  // Switches to the terminal's alternate screen with `enter` (terminfo's
  // smcup); every way out (Finish, a signal that ends the program, exit())
  // then leaves it with `leave` (rmcup), and a stop (Ctrl-Z) leaves it
  // until the program continues. Children of the line never call this: the
  // first program owns the switch. False (nothing sent) where a string is
  // empty or longer than kept.
  bool EnterAlternateScreen(std::string_view enter, std::string_view leave);
  // The alternate screen entered again, where this program owns it (after
  // a foreign child that may have left it).
  void ReenterAlternateScreen();
  // The shell's screen shown while this program owns the alternate one (a
  // child of it was stopped); ReenterAlternateScreen comes back.
  void ShowTheShellsScreen();
  // Whether this program switched to the alternate screen and has not left
  // it for good.
  static bool OnAlternateScreen();

  // Whether this program put library messages into the log.
  static bool LibrariesLogged();

  // The standard error of the program as it was before the capture, for a
  // child to write to; -1 when not captured.
  int OriginalStderr() const;
  // Whether the normal modes turn a typed Return into a line feed: keys
  // typed while they were in force arrive so.
  bool NormalModesMapReturn() const;

  // Flags raised by signals, each cleared when taken.
  static bool TakeResized();
  static bool TakeInterrupt();
  static bool TakeContinued();

  // Writes all of `data` to `fd`, through interruptions and short writes.
  static void WriteAll(int fd, const char* data, unsigned long size);
};

}  // namespace kx
