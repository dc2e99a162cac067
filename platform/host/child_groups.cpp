// The table of child groups, shared with the signal handlers: plain atomic
// slots only.
#include "platform/host/child_groups.h"

#include <signal.h>

#include <atomic>

namespace kx {
namespace {

std::atomic<pid_t> gGroups[8];

}  // namespace

bool HoldChildGroup(pid_t pgid) {
  for (std::atomic<pid_t>& slot : gGroups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pgid)) return true;
  }
  return false;
}

void ReleaseChildGroup(pid_t pgid) {
  for (std::atomic<pid_t>& slot : gGroups) {
    pid_t held = pgid;
    slot.compare_exchange_strong(held, 0);
  }
}

void EndChildGroups() {
  for (std::atomic<pid_t>& slot : gGroups) {
    const pid_t pgid = slot.exchange(0);
    if (pgid > 0) kill(-pgid, SIGKILL);
  }
}

}  // namespace kx
