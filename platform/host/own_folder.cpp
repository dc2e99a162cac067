// Making and checking the user's own folders.
#include "platform/host/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/host/host_text.h"

namespace kx {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// One of a refusal's two texts, in the user's language: `alone` where no
// setting chose the place, else `advised`, which ends by naming the setting
// that would put the folder elsewhere (its last value).
const char* Refusal(const std::string& setting, const char* alone, const char* advised) {
  return HostText(setting.empty() ? alone : advised);
}

bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// "cannot do this with `path`: why", the C library's reason as it gives it.
[[noreturn]] void FailOn(const char* text, const fs::path& path, int error) {
  throw std::runtime_error(Fill(HostText(text), {path.string(), HostErrorText(error)}));
}

// Refuses the folder `path` (already open, `st` its status) where it is not
// this user's alone.
void CheckOwn(const fs::path& path, const struct stat& st, const std::string& setting) {
  if (!S_ISDIR(st.st_mode)) {
    throw std::runtime_error(
        Fill(Refusal(setting, HostTextLater("{1} is not a folder; move it away"),
                     HostTextLater("{1} is not a folder; move it away, or set {2} to a folder "
                                   "of your own")),
             {path.string(), setting}));
  }
  if (st.st_uid != ::geteuid()) {
    throw std::runtime_error(
        Fill(Refusal(setting,
                     HostTextLater("the folder {1} belongs to another user (uid {2}), who could "
                                   "change your files in it; kubarix does not use it: have it "
                                   "removed"),
                     HostTextLater("the folder {1} belongs to another user (uid {2}), who could "
                                   "change your files in it; kubarix does not use it: have it "
                                   "removed, or set {3} to a folder of your own")),
             {path.string(), std::to_string(st.st_uid), setting}));
  }
  if ((st.st_mode & kOthersWrite) != 0) {
    throw std::runtime_error(Fill(HostText("the folder {1} can be written by other users (mode "
                                           "{2}); make it yours alone: chmod go-w '{1}'"),
                                  {path.string(), Octal(st.st_mode)}));
  }
}

// Refuses a way to `folder` on which someone else could put another folder
// in place of ours (`ours`, as given): a folder above of another user's, one
// that others may write without the sticky bit, or a link of another user's,
// who could point it elsewhere. Each folder is looked at itself, not where
// a link would lead (that way is looked at from the path the kernel took).
// From the root down, so that with `make` what is missing is made (for the
// user alone) only in a folder already found safe.
void CheckWay(const fs::path& folder, const fs::path& ours, const std::string& setting, bool make) {
  fs::path above;
  for (const auto& part : folder.parent_path()) {
    above /= part;
    // Looked at first: on every start but the first, each folder is there.
    struct stat st;
    bool there = ::lstat(above.c_str(), &st) == 0;
    if (!there && errno == ENOENT && make) {
      if (::mkdir(above.c_str(), 0700) != 0 && errno != EEXIST) {
        FailOn(HostTextLater("cannot make the folder {1}: {2}"), above, errno);
      }
      there = ::lstat(above.c_str(), &st) == 0;
    }
    if (!there) FailOn(HostTextLater("cannot look at {1}: {2}"), above, errno);
    const std::string uid = std::to_string(st.st_uid);
    if (S_ISLNK(st.st_mode)) {
      if (!Trusted(st.st_uid)) {
        throw std::runtime_error(
            Fill(Refusal(setting,
                         HostTextLater("the link {1}, on the way to {2}, belongs to another user "
                                       "(uid {3}), who could point it elsewhere; kubarix does not "
                                       "use it"),
                         HostTextLater("the link {1}, on the way to {2}, belongs to another user "
                                       "(uid {3}), who could point it elsewhere; kubarix does not "
                                       "use it: set {4} to a folder of your own")),
                 {above.string(), ours.string(), uid, setting}));
      }
      continue;
    }
    if (!Trusted(st.st_uid)) {
      throw std::runtime_error(
          Fill(Refusal(setting,
                       HostTextLater("the folder {1}, which holds {2}, belongs to another user "
                                     "(uid {3}), who could put other files in place of yours; "
                                     "kubarix does not use it"),
                       HostTextLater("the folder {1}, which holds {2}, belongs to another user "
                                     "(uid {3}), who could put other files in place of yours; "
                                     "kubarix does not use it: set {4} to a folder of your own")),
               {above.string(), ours.string(), uid, setting}));
    }
    if ((st.st_mode & kOthersWrite) != 0 && (st.st_mode & S_ISVTX) == 0) {
      throw std::runtime_error(
          Fill(Refusal(setting,
                       HostTextLater("the folder {1}, which holds {2}, can be written by other "
                                     "users (mode {3}), who could put other files in place of "
                                     "yours; kubarix does not use it"),
                       HostTextLater("the folder {1}, which holds {2}, can be written by other "
                                     "users (mode {3}), who could put other files in place of "
                                     "yours; kubarix does not use it: set {4} to a folder of "
                                     "your own")),
               {above.string(), ours.string(), Octal(st.st_mode), setting}));
    }
  }
}

UniqueFd OpenChecked(int parentFd, const fs::path& path, const char* name,
                     const std::string& setting, bool make = true) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::openat(parentFd, name, kFlags));
  if (!fd.valid() && errno == ENOENT && make) {
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) {
      FailOn(HostTextLater("cannot make the folder {1}: {2}"), path, errno);
    }
    fd = UniqueFd(::openat(parentFd, name, kFlags));
  }
  if (!fd.valid()) {
    if (errno == ENOTDIR || errno == ELOOP) {
      throw std::runtime_error(Fill(
          Refusal(setting, HostTextLater("{1} is not a folder but a link or a file; move it away"),
                  HostTextLater("{1} is not a folder but a link or a file; move it away, or "
                                "set {2} to a folder of your own")),
          {path.string(), setting}));
    }
    FailOn(HostTextLater("cannot open the folder {1}: {2}"), path, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) FailOn(HostTextLater("cannot look at {1}: {2}"), path, errno);
  CheckOwn(path, st, setting);
  return fd;
}

// The path the kernel reached the open folder `fd` by, with no link on it;
// checked to lead to that same folder still.
fs::path PathOfOpenFolder(int fd, const fs::path& given) {
  std::error_code error;
  const fs::path reached = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  struct stat opened;
  struct stat named;
  if (error || !reached.is_absolute() || ::fstat(fd, &opened) != 0 ||
      ::lstat(reached.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    throw std::runtime_error(Fill(
        HostText("cannot tell where the folder {1} is (is /proc mounted?)"), {given.string()}));
  }
  return reached;
}

OwnFolder OpenOwnFolderMaking(const fs::path& path, const std::string& setting, bool make) {
  fs::path folder;
  for (const auto& part : path) {
    if (part == "..") {
      throw std::runtime_error(
          Fill(Refusal(setting,
                       HostTextLater("the folder {1} is named with \"..\", which goes back from "
                                     "where a link leads; name it without"),
                       HostTextLater("the folder {1} is named with \"..\", which goes back from "
                                     "where a link leads; name it without, or set {2} to a "
                                     "folder of your own")),
               {path.string(), setting}));
    }
    if (!part.empty() && part != ".") folder /= part;
  }
  if (!path.is_absolute() || !folder.has_filename()) {
    throw std::runtime_error(
        Fill(HostText("the folder {1} is not an absolute path"), {path.string()}));
  }
  // What is missing on the way is made for the user alone.
  CheckWay(folder, folder, setting, make);
  const UniqueFd parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) {
    FailOn(HostTextLater("cannot open the folder {1}: {2}"), folder.parent_path(), errno);
  }
  // The folder as the kernel reaches it, through whatever links were on
  // the way: that way must be safe as well before anything is made in it,
  // and it is what is handed on (the folder itself is never a link).
  const fs::path reached = PathOfOpenFolder(parent.get(), folder.parent_path()) / folder.filename();
  if (reached != folder) CheckWay(reached, folder, setting, false);
  return {OpenChecked(parent.get(), reached, folder.filename().c_str(), setting, make), reached};
}

}  // namespace

OwnFolder OpenOwnFolder(const fs::path& path, const std::string& setting) {
  return OpenOwnFolderMaking(path, setting, true);
}

std::optional<OwnFolder> OpenExistingOwnFolder(const fs::path& path, const std::string& setting) {
  struct stat st;
  if (path.is_absolute() && ::stat(path.c_str(), &st) != 0 &&
      (errno == ENOENT || errno == ENOTDIR)) {
    return std::nullopt;
  }
  return OpenOwnFolderMaking(path, setting, false);
}

UniqueFd OpenOwnFile(const OwnFolder& folder, const std::string& name, const std::string& setting) {
  const fs::path path = folder.path / name;
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(::openat(folder.fd.get(), name.c_str(), kFlags | O_NOFOLLOW));
  bool followed = false;
  if (!fd.valid() && errno == ELOOP) {
    // A link of the user's own (a dotfile kept elsewhere) is followed; one
    // of another user's, who could point it at any file, is not.
    struct stat link;
    if (::fstatat(folder.fd.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
      FailOn(HostTextLater("cannot look at {1}: {2}"), path, errno);
    }
    if (!Trusted(link.st_uid)) {
      throw std::runtime_error(
          Fill(Refusal(setting,
                       HostTextLater("the link {1} belongs to another user (uid {2}), who could "
                                     "point it elsewhere; kubarix does not use it"),
                       HostTextLater("the link {1} belongs to another user (uid {2}), who could "
                                     "point it elsewhere; kubarix does not use it: set {3} to a "
                                     "folder of your own")),
               {path.string(), std::to_string(link.st_uid), setting}));
    }
    fd = UniqueFd(::openat(folder.fd.get(), name.c_str(), kFlags));
    followed = true;
  }
  if (!fd.valid()) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) FailOn(HostTextLater("cannot look at {1}: {2}"), path, errno);
  if (!S_ISREG(st.st_mode)) return fd;  // the caller says what it wanted instead
  if (!Trusted(st.st_uid)) {
    throw std::runtime_error(
        Fill(Refusal(setting,
                     HostTextLater("the file {1} belongs to another user (uid {2}), who could "
                                   "change it; kubarix does not use it: have it removed"),
                     HostTextLater("the file {1} belongs to another user (uid {2}), who could "
                                   "change it; kubarix does not use it: have it removed, or set "
                                   "{3} to a folder of your own")),
             {path.string(), std::to_string(st.st_uid), setting}));
  }
  if ((st.st_mode & kOthersWrite) != 0) {
    throw std::runtime_error(Fill(HostText("the file {1} can be written by other users (mode "
                                           "{2}); make it yours alone: chmod go-w '{1}'"),
                                  {path.string(), Octal(st.st_mode)}));
  }
  if (followed) {
    // Where the link led: no one else may put another file there.
    const fs::path reached = PathOfOpenFolder(fd.get(), path);
    CheckWay(reached, path, setting, false);
  }
  return fd;
}

UniqueFd OpenOwnSubfolder(int parentFd, const fs::path& parent, const std::string& name,
                          const std::string& setting) {
  return OpenChecked(parentFd, parent / name, name.c_str(), setting);
}

}  // namespace kx
