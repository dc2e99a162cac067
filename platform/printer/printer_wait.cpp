// The bounded, breakable waits of the printer.
#include "platform/printer/printer_wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace kx::printer_wait {

End WaitFor(int fd, short events, Clock::time_point deadline, PrinterBreak* brk) {
  int breakFd = brk != nullptr ? brk->BreakFd() : -1;
  for (;;) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      // One last look, so that a printer ready just now is not missed.
      pollfd last{fd, events, 0};
      return fd >= 0 && poll(&last, 1, 0) > 0 ? End::kReady : End::kTimedOut;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec limit{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
    pollfd fds[2] = {{fd, events, 0}, {breakFd, POLLIN, 0}};
    const int ready = ppoll(fds, 2, &limit, nullptr);
    if (ready < 0 && errno != EINTR) return End::kTimedOut;
    if (ready > 0 && fds[0].revents != 0) return End::kReady;
    // A signal or input: look whether it is a break.
    if (brk != nullptr && (ready < 0 || fds[1].revents != 0)) {
      if (brk->BreakPending()) return End::kBroken;
      // Input that stays readable without being a key (a closed terminal)
      // must not spin the wait.
      if (ready > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) breakFd = -1;
    }
  }
}

}  // namespace kx::printer_wait
