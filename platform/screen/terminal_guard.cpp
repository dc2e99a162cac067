// The terminal guard: raw and normal modes, the signal handlers and the
// async-signal-safe ways out that give the terminal back.
#include "platform/screen/terminal_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/host/child_groups.h"
#include "platform/host/child_messages.h"
#include "platform/host/host_text.h"
#include "platform/host/library_log.h"
#include "platform/host/settings.h"
#include "platform/host/signal_safe_write.h"
#include "platform/host/temporary_names.h"

namespace kx {
namespace {

// Plain attributes, the terminal's own cursor shape (DECSCUSR 0, where the
// terminal knows it) and the cursor shown.
constexpr char kResetSequence[] = "\x1b[0m\x1b[0 q\x1b[?25h";
constexpr char kResetWithoutShape[] = "\x1b[0m\x1b[?25h";
constexpr char kShowCursor[] = "\x1b[?25h";
// The longest terminfo string kept for the switch to the alternate screen
// and back (xterm's are 19 bytes).
constexpr std::size_t kMaxSwitch = 64;
// How long the way out waits for a terminal that takes no more output.
constexpr int kStalledTerminalWaitMs = 1000;

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL,  SIGABRT};
constexpr int kOtherSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT, SIGPIPE};
constexpr int kSignalCount =
    sizeof kFatalSignals / sizeof(int) + sizeof kOtherSignals / sizeof(int);

// Shared with the signal handlers, so plain data only.
struct GuardState {
  termios saved;
  termios raw;
  volatile sig_atomic_t active;  // a guard exists
  volatile sig_atomic_t owned;   // the terminal is in our raw modes
  int inputFlags = -1;           // file status flags of standard input and output
  int outputFlags = -1;          // as we found them
  int savedStderr = -1;
  int captureFd = -1;
  // The terminal opened once more, non-blocking, for the writes on the way
  // out (see OpenResetOutput); -1: standard output, written with care.
  int resetFd = -1;
  const char* reset = kResetSequence;  // what gives the cursor and colours back
  // The alternate screen: entered by this program (it owns the switch),
  // and how to enter it and leave it (terminfo's smcup and rmcup).
  volatile sig_atomic_t alternate;
  char enterAlternate[kMaxSwitch];
  char leaveAlternate[kMaxSwitch];
  char logPath[4096];   // where captured library messages go ("": nowhere)
  char logHeader[128];  // the line that opens this program's part of the log
  volatile sig_atomic_t logged;
  volatile sig_atomic_t resized;
  volatile sig_atomic_t interrupt;
  volatile sig_atomic_t continued;
  // The report modes (TerminalGuard::SetReportModes): wanted by the
  // program, and on the terminal now.
  volatile sig_atomic_t keyEventsWanted;
  volatile sig_atomic_t focusEventsWanted;
  volatile sig_atomic_t keyEventsShown;
  volatile sig_atomic_t focusEventsShown;
  int signals[kSignalCount];
  struct sigaction previous[kSignalCount];
};

GuardState g{};

// A child may have made the terminal non-blocking (the flag belongs to the
// terminal's open file, which the whole line of programs shares).
void RestoreFileFlags() {
  if (g.inputFlags >= 0 && fcntl(0, F_GETFL) != g.inputFlags) fcntl(0, F_SETFL, g.inputFlags);
  if (g.outputFlags >= 0 && fcntl(1, F_GETFL) != g.outputFlags) fcntl(1, F_SETFL, g.outputFlags);
}

// The terminal's report modes. kitty's progressive keyboard protocol keeps
// a stack of flags: ours are pushed on top of whatever the shell had and
// popped again, never set over it. The flags: 1 disambiguates Esc and the
// modified keys, 2 reports repeats and releases, 4 a key's shifted form, 8
// every key as an escape code (without it a key that types a character has
// no release).
constexpr char kKeyEventsOn[] = "\x1b[>15u";
constexpr char kKeyEventsOff[] = "\x1b[<u";
constexpr char kFocusEventsOn[] = "\x1b[?1004h";
constexpr char kFocusEventsOff[] = "\x1b[?1004l";

// Async-signal-safe: the report modes off on the terminal, where they are
// on (at every way out, for a child, at a stop).
void HideReportModes() {
  const int fd = g.resetFd >= 0 ? g.resetFd : 1;
  if (g.focusEventsShown) {
    g.focusEventsShown = 0;
    BoundedSignalSafeWrite(fd, kFocusEventsOff, sizeof kFocusEventsOff - 1, kStalledTerminalWaitMs);
  }
  if (g.keyEventsShown) {
    g.keyEventsShown = 0;
    BoundedSignalSafeWrite(fd, kKeyEventsOff, sizeof kKeyEventsOff - 1, kStalledTerminalWaitMs);
  }
}

// Async-signal-safe: the report modes the program wants on the terminal,
// where they are not yet.
void ShowReportModes() {
  if (g.keyEventsWanted && !g.keyEventsShown) {
    SignalSafeWrite(1, kKeyEventsOn, sizeof kKeyEventsOn - 1);
    g.keyEventsShown = 1;
  }
  if (g.focusEventsWanted && !g.focusEventsShown) {
    SignalSafeWrite(1, kFocusEventsOn, sizeof kFocusEventsOn - 1);
    g.focusEventsShown = 1;
  }
}

// Async-signal-safe: the terminal's normal modes put back. SIGTTOU is held
// meanwhile: a program that ends while its job is in the background still
// leaves the modes right instead of being stopped by the kernel for
// touching them.
void RestoreModes() {
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  RestoreFileFlags();
  while (tcsetattr(0, TCSANOW, &g.saved) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Async-signal-safe: `first` and then `second` written in one write that a
// stalled terminal holds up for a bounded time only.
void WriteOnTheWayOut(const char* first, const char* second) {
  char bytes[2 * kMaxSwitch];
  std::size_t size = 0;
  for (const char* part : {first, second}) {
    for (; part != nullptr && *part != '\0' && size < sizeof bytes; ++part) bytes[size++] = *part;
  }
  if (size == 0) return;
  BoundedSignalSafeWrite(g.resetFd >= 0 ? g.resetFd : 1, bytes, size, kStalledTerminalWaitMs);
}

// Async-signal-safe: the normal modes on the terminal.
void PutNormalModes() {
  RestoreModes();
  HideReportModes();
  WriteOnTheWayOut(g.reset, nullptr);
}

// Async-signal-safe: gives the terminal its normal modes back.
void ReleaseTerminal() {
  if (!g.owned) return;
  g.owned = 0;
  PutNormalModes();
}

// Async-signal-safe: the terminal given back for good, whatever the way
// out: its normal modes (where the program held it), then the normal
// screen (where the program entered the alternate one), in one bounded
// write.
void GiveTerminalBack() {
  const bool owned = g.owned != 0;
  g.owned = 0;
  if (owned) RestoreModes();
  HideReportModes();
  const bool alternate = g.alternate != 0;
  g.alternate = 0;
  WriteOnTheWayOut(owned ? g.reset : nullptr, alternate ? g.leaveAlternate : nullptr);
}

// Async-signal-safe: standard error back; what the libraries said
// meanwhile goes to the log, never to the terminal. True if there was
// something.
bool ReleaseStderr() {
  if (g.captureFd < 0 || g.savedStderr < 0) return false;
  dup2(g.savedStderr, 2);
  const bool logged = AppendToLibraryLog(g.logPath, g.logHeader, g.captureFd);
  if (logged) g.logged = 1;
  close(g.captureFd);
  close(g.savedStderr);
  g.captureFd = -1;
  g.savedStderr = -1;
  return logged;
}

// Async-signal-safe: the signals held back while a handler of ours that
// touches the terminal runs: every one that ends the program, and a stop or
// continue. One coming meanwhile (SIGHUP while SIGTERM's handler gives the
// terminal back) waits until the handler is done instead of running it
// again halfway.
sigset_t HeldDuringHandlers() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kFatalSignals) sigaddset(&held, signal);
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGCONT);
  return held;
}

void FatalHandler(int signal) {
  const int savedErrno = errno;
  // A half-written file under a hidden name goes first: the terminal may
  // take its time.
  RemoveTemporaryNames();
  GiveTerminalBack();
  ReleaseStderr();
  EndChildGroups();
  // SA_RESETHAND put the default action back: the signal, raised again,
  // ends the process as it would have without us once this handler returns.
  raise(signal);
  errno = savedErrno;
}

void InterruptHandler(int) { g.interrupt = 1; }
void ResizeHandler(int) { g.resized = 1; }

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Async-signal-safe. A write of the modes can be cut short: a job brought
// back to the foreground is continued by SIGCONT, whose handler makes the
// waiting tcsetattr fail with EINTR. So the modes are read back and the
// write repeated until they hold. From the background the write stops the
// job (SIGTTOU) until the shell gives it the terminal, as with any program
// that sets the terminal up.
void TakeRawModes() {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (tcsetattr(0, TCSANOW, &g.raw) != 0 && errno != EINTR) break;
    termios now{};
    if (tcgetattr(0, &now) == 0 && SameModes(now, g.raw)) break;
  }
  SignalSafeWrite(1, kShowCursor, sizeof kShowCursor - 1);
  ShowReportModes();
  g.owned = 1;
}

// A program started in the background (`KUBAHOME.EXE &`) waits, stopped,
// until it is brought to the foreground, before it reads the terminal's
// normal modes: until then they are whatever the shell's line editor set.
// Writing the terminal's modes from the background is what stops it; where
// SIGTTOU is ignored the write goes through and the wait ends.
void WaitForForeground() {
  for (;;) {
    const pid_t foreground = tcgetpgrp(0);
    if (foreground < 0 || foreground == getpgrp()) return;
    termios now{};
    if (tcgetattr(0, &now) != 0) return;
    if (tcsetattr(0, TCSANOW, &now) == 0) return;
    if (errno != EINTR) return;
  }
}

void ContinueHandler(int) {
  const int savedErrno = errno;
  // After a stop of our own StopHandler takes the terminal again itself;
  // this is for a stop that could not be caught (SIGSTOP).
  if (g.owned) {
    TakeRawModes();
    g.continued = 1;
  }
  errno = savedErrno;
}

void StopHandler(int) {
  const int savedErrno = errno;
  const bool wasOwned = g.owned;
  ReleaseTerminal();
  // The shell's screen while the job is stopped; the program's again (it
  // draws everything anew) once it continues.
  if (g.alternate) WriteOnTheWayOut(g.leaveAlternate, nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  action.sa_mask = HeldDuringHandlers();
  sigaction(SIGTSTP, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // the process stops here until continued
  sigprocmask(SIG_BLOCK, &set, nullptr);
  action.sa_handler = StopHandler;
  sigaction(SIGTSTP, &action, nullptr);
  if (g.alternate) WriteOnTheWayOut(g.enterAlternate, nullptr);
  if (wasOwned) TakeRawModes();
  g.continued = 1;
  errno = savedErrno;
}

void Install(int index, int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = HeldDuringHandlers();
  g.signals[index] = signal;
  sigaction(signal, &action, &g.previous[index]);
}

// A descriptor of its own on the terminal of standard output, non-blocking,
// for the writes of the signal handlers: a terminal that takes no more
// output must not hold a program that was told to end. Made by opening the
// terminal again, which gives a file description of our own: O_NONBLOCK on
// standard output itself (or on a dup of it, which shares the description)
// would change it for every program of the job and the shell after us.
void OpenResetOutput() {
  struct stat out {};
  if (fstat(1, &out) != 0 || !S_ISCHR(out.st_mode)) return;
  char name[256];
  const char* paths[] = {"/proc/self/fd/1", nullptr};
  if (ttyname_r(1, name, sizeof name) == 0) paths[1] = name;
  for (const char* path : paths) {
    if (path == nullptr) continue;
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat again {};
    if (fstat(fd, &again) == 0 && S_ISCHR(again.st_mode) && again.st_rdev == out.st_rdev) {
      g.resetFd = fd;
      return;
    }
    close(fd);
  }
}

void CloseResetOutput() {
  if (g.resetFd < 0) return;
  const int fd = g.resetFd;
  g.resetFd = -1;
  close(fd);
}

void CaptureStderr() {
  // Standard error that leads to the terminal, directly or through the
  // program that started this one, is kept off the screen.
  if (!isatty(2) && !StandardErrorGoesToParent()) return;
  const std::string log = LibraryLogPath();
  if (log.size() < sizeof g.logPath) std::memcpy(g.logPath, log.c_str(), log.size() + 1);
  const std::string header = LibraryLogHeader();
  if (header.size() < sizeof g.logHeader) {
    std::memcpy(g.logHeader, header.c_str(), header.size() + 1);
  }
  const int capture = memfd_create("kubarix-stderr", MFD_CLOEXEC);
  if (capture < 0) return;
  const int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || dup2(capture, 2) < 0) {
    if (saved >= 0) close(saved);
    close(capture);
    return;
  }
  g.savedStderr = saved;
  g.captureFd = capture;
}

}  // namespace

TerminalGuard::TerminalGuard() {
  if (g.active) throw std::logic_error("the terminal is taken twice");
  if (!isatty(0) || !isatty(1)) {
    throw std::runtime_error(
        HostText("needs a terminal: standard input and output must both be a terminal"));
  }
  // Any terminal that names itself will do (the screen is drawn with a few
  // sequences all of them know), and so does one that does not (TERM unset,
  // as in a bare container); "dumb" says that no sequence is understood.
  if (const char* term = std::getenv("TERM"); term != nullptr && std::strcmp(term, "dumb") == 0) {
    throw std::runtime_error(
        HostText("needs a terminal that understands ANSI control sequences; TERM is \"dumb\". "
                 "Run it in a terminal emulator such as xterm."));
  }
  WaitForForeground();
  if (tcgetattr(0, &g.saved) != 0) {
    throw std::runtime_error(
        Fill(HostText("cannot read the terminal's modes: {1}"), {HostErrorText(errno)}));
  }
  g.raw = g.saved;
  g.inputFlags = fcntl(0, F_GETFL);
  g.outputFlags = fcntl(1, F_GETFL);
  // Keys as they are typed, no echo; Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q come
  // in as bytes; Return stays 13. Output processing stays on: the screen is
  // drawn with absolute cursor moves only.
  g.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  g.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  g.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  g.raw.c_cflag |= CS8;
  g.raw.c_cc[VMIN] = 1;
  g.raw.c_cc[VTIME] = 0;
  g.resized = 0;
  g.interrupt = 0;
  g.continued = 0;
  g.keyEventsWanted = 0;
  g.focusEventsWanted = 0;
  g.keyEventsShown = 0;
  g.focusEventsShown = 0;
  g.logged = 0;
  g.logPath[0] = '\0';
  g.logHeader[0] = '\0';
  g.alternate = 0;
  g.reset = SetsCursorShape(std::getenv("TERM")) ? kResetSequence : kResetWithoutShape;
  OpenResetOutput();
  g.active = 1;

  int index = 0;
  for (const int signal : kFatalSignals) Install(index++, signal, FatalHandler, SA_RESETHAND);
  Install(index++, SIGINT, InterruptHandler, 0);
  Install(index++, SIGWINCH, ResizeHandler, 0);
  Install(index++, SIGTSTP, StopHandler, 0);
  Install(index++, SIGCONT, ContinueHandler, 0);
  Install(index++, SIGPIPE, SIG_IGN, 0);

  // A library that calls exit() while the screen is owned still leaves a
  // usable terminal behind.
  static const bool atExitHooked = std::atexit([] {
                                     RemoveTemporaryNames();
                                     GiveTerminalBack();
                                     ReleaseStderr();
                                   }) == 0;
  (void)atExitHooked;

  TakeRawModes();
  CaptureStderr();
}

TerminalGuard::~TerminalGuard() { Finish(); }

void TerminalGuard::Release() { ReleaseTerminal(); }

void TerminalGuard::PutNormalModes() {
  if (g.active) kx::PutNormalModes();
}

void TerminalGuard::Retake() {
  if (!g.active) return;
  RestoreFileFlags();
  TakeRawModes();
}

bool TerminalGuard::Finish() {
  if (!g.active) return false;
  GiveTerminalBack();
  const bool wroteStderr = ReleaseStderr();
  for (int index = 0; index < kSignalCount; ++index) {
    sigaction(g.signals[index], &g.previous[index], nullptr);
  }
  CloseResetOutput();
  g.active = 0;
  return wroteStderr;
}

void TerminalGuard::SetReportModes(bool keyEvents, bool focusEvents) {
  if (!g.active) return;
  // No handler runs halfway through: what is on the terminal and what the
  // flags say stay one.
  const sigset_t held = HeldDuringHandlers();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  g.keyEventsWanted = keyEvents ? 1 : 0;
  g.focusEventsWanted = focusEvents ? 1 : 0;
  if (g.owned) {
    const int fd = g.resetFd >= 0 ? g.resetFd : 1;
    if (!focusEvents && g.focusEventsShown) {
      g.focusEventsShown = 0;
      BoundedSignalSafeWrite(fd, kFocusEventsOff, sizeof kFocusEventsOff - 1,
                             kStalledTerminalWaitMs);
    }
    if (!keyEvents && g.keyEventsShown) {
      g.keyEventsShown = 0;
      BoundedSignalSafeWrite(fd, kKeyEventsOff, sizeof kKeyEventsOff - 1, kStalledTerminalWaitMs);
    }
    ShowReportModes();
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool TerminalGuard::KeyEventsShown() { return g.keyEventsShown != 0; }

bool TerminalGuard::EnterAlternateScreen(std::string_view enter, std::string_view leave) {
  if (!g.active || g.alternate || enter.empty() || leave.empty() || enter.size() >= kMaxSwitch ||
      leave.size() >= kMaxSwitch) {
    return false;
  }
  std::memcpy(g.enterAlternate, enter.data(), enter.size());
  g.enterAlternate[enter.size()] = '\0';
  std::memcpy(g.leaveAlternate, leave.data(), leave.size());
  g.leaveAlternate[leave.size()] = '\0';
  WriteAll(1, enter.data(), enter.size());
  g.alternate = 1;
  return true;
}

void TerminalGuard::ReenterAlternateScreen() {
  if (g.alternate) WriteAll(1, g.enterAlternate, std::strlen(g.enterAlternate));
}

void TerminalGuard::ShowTheShellsScreen() {
  if (g.alternate) WriteAll(1, g.leaveAlternate, std::strlen(g.leaveAlternate));
}

bool TerminalGuard::OnAlternateScreen() { return g.alternate != 0; }

bool SetsCursorShape(const char* term) {
  // The Linux console takes no intermediate byte in a control sequence and
  // would show DECSCUSR's final "q" as a letter.
  return term == nullptr || std::strncmp(term, "linux", 5) != 0;
}

int TerminalGuard::OriginalStderr() const { return g.savedStderr; }

bool TerminalGuard::LibrariesLogged() { return g.logged != 0; }

bool TerminalGuard::NormalModesMapReturn() const { return (g.saved.c_iflag & ICRNL) != 0; }

bool TerminalGuard::TakeResized() {
  const bool value = g.resized != 0;
  g.resized = 0;
  return value;
}

bool TerminalGuard::TakeInterrupt() {
  const bool value = g.interrupt != 0;
  g.interrupt = 0;
  return value;
}

bool TerminalGuard::TakeContinued() {
  const bool value = g.continued != 0;
  g.continued = 0;
  return value;
}

void TerminalGuard::WriteAll(int fd, const char* data, unsigned long size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<unsigned long>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // Someone made the terminal non-blocking: wait until it takes more.
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, 100);
    } else {
      return;
    }
  }
}

}  // namespace kx
