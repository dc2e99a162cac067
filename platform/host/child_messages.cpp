// The file of the children's messages, held until the terminal is given back.
#include "platform/host/child_messages.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/signal_safe_write.h"

namespace kx {
namespace {

std::string FileMark(const struct stat& file) {
  return std::to_string(static_cast<unsigned long long>(file.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(file.st_ino));
}

}  // namespace

bool StandardErrorGoesToParent() {
  const char* mark = std::getenv(kChildMessagesVariable);
  if (mark == nullptr || *mark == '\0') return false;
  struct stat file {};
  // A mark inherited past a program that sent standard error elsewhere
  // names a file that is not there: it is not followed.
  return fstat(2, &file) == 0 && FileMark(file) == mark;
}

ChildMessages::ChildMessages() {
  if (StandardErrorGoesToParent()) return;
  if (isatty(2)) {
    fd_ = memfd_create("kubarix-child-messages", MFD_CLOEXEC);
    struct stat file {};
    if (fd_ >= 0 && fstat(fd_, &file) == 0) {
      setenv(kChildMessagesVariable, FileMark(file).c_str(), 1);
      return;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  unsetenv(kChildMessagesVariable);
}

ChildMessages::~ChildMessages() {
  if (fd_ >= 0) close(fd_);
}

bool ChildMessages::Any() const {
  struct stat file {};
  return fd_ >= 0 && fstat(fd_, &file) == 0 && file.st_size > 0;
}

void ChildMessages::Tell(int to) {
  if (fd_ < 0) return;
  char buffer[4096];
  off_t offset = 0;
  char last = '\n';
  for (;;) {
    const ssize_t n = pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    SignalSafeWrite(to, buffer, static_cast<size_t>(n));
    last = buffer[n - 1];
    offset += n;
  }
  // A child that ended in the middle of a line: the next message, or the
  // shell's prompt, starts on a line of its own.
  if (last != '\n') SignalSafeWrite(to, "\n", 1);
}

}  // namespace kx
