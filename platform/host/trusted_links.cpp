// Walking a path a name at a time, following only trusted links.
#include "platform/host/trusted_links.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

namespace kx {
namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows on one path.
constexpr int kMostLinks = 40;

bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool OnProc(int dirFd) {
  struct statfs st;
  return ::fstatfs(dirFd, &st) == 0 && st.f_type == PROC_SUPER_MAGIC;
}

void PushFront(std::deque<std::string>& rest, const fs::path& path) {
  std::deque<std::string> names;
  for (const auto& part : path.relative_path()) names.push_back(part.string());
  rest.insert(rest.begin(), names.begin(), names.end());
}

OpenedThroughLinks Failed(int error) {
  OpenedThroughLinks opened;
  opened.error = error;
  return opened;
}

}  // namespace

OpenedThroughLinks OpenThroughOwnLinks(const fs::path& path, int flags, mode_t mode) {
  if (!path.is_absolute()) return Failed(EINVAL);
  constexpr int kFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
  UniqueFd dir(::open("/", kFolder));
  if (!dir.valid()) return Failed(errno);
  fs::path walked = "/";
  std::deque<std::string> rest;
  PushFront(rest, path);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      dir = UniqueFd(::openat(dir.get(), "..", kFolder));
      if (!dir.valid()) return Failed(errno);
      walked = walked.parent_path();
      continue;
    }
    const bool last = rest.empty() || (rest.size() == 1 && rest.front().empty());
    // Looked at before it is opened: an open that does not follow a link
    // fails differently where the kernel guards links (ELOOP, EACCES).
    const UniqueFd node(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (node.valid() && ::fstat(node.get(), &st) != 0) return Failed(errno);
    if (!node.valid() || !S_ISLNK(st.st_mode)) {
      if (!node.valid() && !(last && errno == ENOENT)) return Failed(errno);
      if (last) {
        UniqueFd fd(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.valid()) return Failed(errno);
        OpenedThroughLinks opened;
        opened.fd = std::move(fd);
        return opened;
      }
      if (!S_ISDIR(st.st_mode)) return Failed(ENOTDIR);
      dir = UniqueFd(::openat(dir.get(), name.c_str(), kFolder | O_NOFOLLOW));
      if (!dir.valid()) return Failed(errno);
      walked /= name;
      continue;
    }
    if (!Trusted(st.st_uid)) {
      OpenedThroughLinks opened;
      opened.error = EACCES;
      opened.refused = ForeignLink{walked / name, st.st_uid};
      return opened;
    }
    if (++links > kMostLinks) return Failed(ELOOP);
    if (OnProc(dir.get())) {
      // /proc's links name open files and processes, not paths.
      if (last) {
        UniqueFd fd(::openat(dir.get(), name.c_str(), flags | O_CLOEXEC, mode));
        if (!fd.valid()) return Failed(errno);
        OpenedThroughLinks opened;
        opened.fd = std::move(fd);
        return opened;
      }
      dir = UniqueFd(::openat(dir.get(), name.c_str(), kFolder));
      if (!dir.valid()) return Failed(errno);
      walked /= name;
      continue;
    }
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
    const ssize_t n = ::readlinkat(node.get(), "", target.data(), target.size());
    if (n < 0) return Failed(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return Failed(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) return Failed(ENOENT);
    if (target.front() == '/') {
      dir = UniqueFd(::open("/", kFolder));
      if (!dir.valid()) return Failed(errno);
      walked = "/";
    }
    PushFront(rest, target);
  }
  // The path ends at a folder ("/", "x/.."): no file to open.
  return Failed(EISDIR);
}

}  // namespace kx
