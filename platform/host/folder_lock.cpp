// The flock on a folder; see folder_lock.h.
#include "platform/host/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <cerrno>

namespace kx {

FolderLock FolderLock::Take(int dirFd, std::chrono::milliseconds wait) {
  FolderLock lock;
  // An open file description of its own: flock belongs to it, so the lock
  // neither leaks into a child (O_CLOEXEC) nor goes with another
  // descriptor's close. An O_PATH descriptor cannot be locked.
  lock.fd_.reset(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lock.fd_.valid()) return lock;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) == 0) {
      lock.state_ = State::kHeld;
      return lock;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      lock.fd_.reset();
      return lock;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.fd_.reset();
      lock.state_ = State::kBusy;
      return lock;
    }
    // A holder keeps it for a read, a write and a sync: a few milliseconds.
    const timespec step{0, 5'000'000};
    ::nanosleep(&step, nullptr);
  }
}

}  // namespace kx
