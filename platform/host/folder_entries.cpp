// Listing a folder by its descriptor; see folder_entries.h.
#include "platform/host/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kx {

std::optional<std::vector<std::string>> FolderEntries(int dirFd) {
  // A fresh open of "." and not a dup: a listing of its own, from the
  // start, and it works where dirFd was opened only as a path.
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return std::nullopt;
  DIR* folder = ::fdopendir(listFd);
  if (folder == nullptr) {
    ::close(listFd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

}  // namespace kx
