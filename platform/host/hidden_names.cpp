// Hidden names of files being replaced, and their leftovers; see
// hidden_names.h.
#include "platform/host/hidden_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/host/folder_entries.h"
#include "platform/host/unique_fd.h"

namespace kx {
namespace {

constexpr std::string_view kPrefix = ".kx-";
constexpr std::size_t kLetters = 12;

}  // namespace

std::string NewHiddenName() {
  unsigned char bytes[kLetters] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> i);
  }
  std::string name(kPrefix);
  for (const unsigned char b : bytes) name += static_cast<char>('a' + b % 26);
  return name;
}

bool IsHiddenName(std::string_view name) {
  if (name.size() != kPrefix.size() + kLetters || !name.starts_with(kPrefix)) return false;
  for (const char c : name.substr(kPrefix.size())) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

void MarkBeingWritten(int fd) {
  // A new file nobody else has open: the lock is free. Where the file system
  // has no locks, the name stays unmarked and a later start may take it for
  // a leftover; the writer's rename then fails and the old file stays.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
  }
}

int RemoveLeftoverHiddenNames(int dirFd) {
  int removed = 0;
  for (const std::string& name : FolderEntries(dirFd).value_or(std::vector<std::string>())) {
    if (!IsHiddenName(name)) continue;
    // Opened without following a link and without waiting on a FIFO.
    const UniqueFd fd(
        ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer lives
    // Still the file that was looked at: never a name made anew meanwhile.
    struct stat named {};
    if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      continue;
    }
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace kx
