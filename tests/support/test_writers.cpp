// Writers for tests; see test_writers.h.
#include "tests/support/test_writers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kx::testing {

ssize_t LimitedWriter::Write(int fd, const void* data, std::size_t size) {
  if (budget_) {
    if (*budget_ == 0) {
      errno = ENOSPC;
      return -1;
    }
    size = std::min(size, *budget_);
  }
  const ssize_t n = ::write(fd, data, size);
  if (n > 0 && budget_) *budget_ -= static_cast<std::size_t>(n);
  return n;
}

}  // namespace kx::testing
