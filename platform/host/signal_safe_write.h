// Writing out a buffer from a signal handler or on the way out of a dying
// program: only write(2) and poll(2), retried after interruptions and short
// writes, given up at the first real failure (nobody is left to tell).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kx {

inline void SignalSafeWrite(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// As SignalSafeWrite, to a terminal that may take no more output (a frozen
// terminal window, Scroll Lock on the Linux console, a pseudo-terminal whose
// other side reads nothing): what it has not taken after `waitMs` is given
// up, so that a handler never waits for ever. `fd` should be non-blocking;
// a blocking one gets a byte at a time, each only once poll says there is
// room, which no longer blocks where nobody else fills the terminal
// meanwhile.
inline void BoundedSignalSafeWrite(int fd, const char* data, std::size_t size, int waitMs) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int flags = ::fcntl(fd, F_GETFL);
  const bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
  while (size > 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsedMs =
        (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    if (elapsedMs >= waitMs) return;
    if (!nonBlocking) {
      pollfd room{fd, POLLOUT, 0};
      const int ready = ::poll(&room, 1, static_cast<int>(waitMs - elapsedMs));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (room.revents & POLLOUT) == 0) return;
    }
    const ssize_t n = ::write(fd, data, nonBlocking ? size : 1);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && nonBlocking) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, static_cast<int>(waitMs - elapsedMs));
    } else {
      return;
    }
  }
}

}  // namespace kx
