// Fills closed standard descriptors with /dev/null at process start.
#include "platform/host/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kx {

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() gives the lowest free number, which is `fd` itself since the
    // numbers below it are taken by now.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

namespace {

// Priority 101, the first one free for programs: this runs before every
// static constructor of default priority, ours and the libraries' alike.
__attribute__((constructor(101))) void OpenAtStart() { OpenMissingStandardDescriptors(); }

}  // namespace

}  // namespace kx
