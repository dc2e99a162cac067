// The noted temporary names; see temporary_names.h.
#include "platform/host/temporary_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace kx {
namespace {

// A slot is free, being filled, or noted; a signal handler reads only noted
// slots, whose fields are complete before the state says so.
enum SlotState : int { kFree = 0, kFilling = 1, kNoted = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  int dirFd = -1;
  char name[256] = {};
};

// Shared with the signal handlers. A few files are written at once at most
// (a copy writes one).
std::array<Slot, 16> gSlots;

static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");

}  // namespace

int NoteTemporaryName(int dirFd, const std::string& name) {
  if (name.empty() || name.size() >= sizeof(Slot::name)) return -1;
  for (std::size_t i = 0; i < gSlots.size(); ++i) {
    Slot& slot = gSlots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    slot.dirFd = dirFd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.state.store(kNoted);
    return static_cast<int>(i);
  }
  return -1;
}

void ForgetTemporaryName(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= gSlots.size()) return;
  gSlots[static_cast<std::size_t>(slot)].state.store(kFree);
}

void RemoveTemporaryNames() {
  const int savedErrno = errno;
  for (Slot& slot : gSlots) {
    if (slot.state.load() == kNoted) ::unlinkat(slot.dirFd, slot.name, 0);
  }
  errno = savedErrno;
}

}  // namespace kx
