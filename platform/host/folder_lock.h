// Taking turns over the shared files of one folder: every writer of the
// package that reads a file, changes it and puts it back whole (the game
// entering a result into WALHALLA.DAT, the kubarix command seeding it) holds
// an flock on the folder itself for that time. The lock is on the folder,
// not on the file: the file is replaced by a rename, and a lock on the old
// file would not hold the new one. A folder lock makes no file a DOS program
// could see in DIR, and goes with its process however that ends.
#pragma once

#include <chrono>

#include "platform/host/unique_fd.h"

namespace kx {

class FolderLock {
 public:
  enum class State {
    kHeld,
    // Another writer held it for all of the wait.
    kBusy,
    // The folder cannot be locked here (no read access to it, a file system
    // without locks): the caller goes on without one, as before.
    kUnavailable,
  };

  FolderLock() = default;
  // Locks the folder `dirFd` (any descriptor of it, O_PATH too), waiting up
  // to `wait` for another holder to let go.
  static FolderLock Take(int dirFd, std::chrono::milliseconds wait);

  State state() const { return state_; }
  bool Held() const { return state_ == State::kHeld; }
  // Lets go at once (also when it goes out of scope).
  void Release() { fd_.reset(); }

 private:
  UniqueFd fd_;  // a descriptor of its own on the folder, holding the lock
  State state_ = State::kUnavailable;
};

}  // namespace kx
