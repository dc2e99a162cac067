// Writing out a buffer from a signal handler or on the way out of a dying
// program: only write(2), retried after interruptions and short writes,
// given up at the first real failure (nobody is left to tell).
#pragma once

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

}  // namespace kx
