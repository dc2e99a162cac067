// Waiting on the printer: every wait has a deadline, and Ctrl-Break or a
// signal ends it early, so that a printer that takes nothing never holds a
// program for ever.
#pragma once

#include <chrono>

namespace kx {

// What can end a wait on the printer early. The terminal device is one: its
// input may bring a Ctrl-C, and a signal (SIGINT from outside) ends a wait
// by interrupting it.
class PrinterBreak {
 public:
  virtual ~PrinterBreak() = default;
  // A descriptor that becomes readable when there may be news to look at
  // (the terminal's input); -1 for none.
  virtual int BreakFd() const = 0;
  // Takes what came in (keys, signals) and says whether the wait must end.
  // A Ctrl-Break so seen stays pending, so that the console ends the
  // program with it at its next output.
  virtual bool BreakPending() = 0;
};

namespace printer_wait {

using Clock = std::chrono::steady_clock;

// How long a printer may take no byte at all before it counts as not ready.
inline constexpr std::chrono::milliseconds kStall{5000};
// How long a printer command may take to finish after its last byte.
inline constexpr std::chrono::milliseconds kFinish{10000};

enum class End { kReady, kTimedOut, kBroken };

// Waits until `fd` shows one of `events` (or an error or hang-up), at most
// until `deadline`; -1 as `fd` only sleeps until the deadline. A break ends
// the wait early; `brk` may be null.
End WaitFor(int fd, short events, Clock::time_point deadline, PrinterBreak* brk);

}  // namespace printer_wait
}  // namespace kx
