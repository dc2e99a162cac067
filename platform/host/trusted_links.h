// Opening a file that a user named, through links only where they are the
// user's or root's: the kernel's protected-links rule (fs.protected_symlinks)
// keeps a process from following another user's link in a shared folder
// such as /tmp, but a machine may have it off, and it lets a folder's owner
// plant links there. A link of another user's may be pointed at any of the
// user's files at any time, so it is followed nowhere on the way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "platform/host/unique_fd.h"

namespace kx {

// A link on the way that is another user's.
struct ForeignLink {
  std::filesystem::path link;  // as the walk reached it
  uid_t owner = 0;
};

struct OpenedThroughLinks {
  UniqueFd fd;                         // valid where it was opened
  int error = 0;                       // the errno where it was not
  std::optional<ForeignLink> refused;  // set where a link stopped it
};

// Opens the absolute `path` with `flags` (and `mode` for O_CREAT) a name at
// a time, reading each link itself and following it only where it belongs
// to this user or root; a link of /proc (/proc/self, /dev/fd/1's target)
// is the kernel's and is opened as the kernel opens it. A link at the end
// is followed too (with O_PATH in `flags`, what it leads to is looked at).
OpenedThroughLinks OpenThroughOwnLinks(const std::filesystem::path& path, int flags,
                                       mode_t mode = 0);

}  // namespace kx
