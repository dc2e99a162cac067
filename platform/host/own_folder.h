// The user's own folders (the data folder of the package, drives A: and C:,
// the state folder): made for the user alone, and refused where another
// user could put or swap something in them, as ssh does for ~/.ssh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/host/unique_fd.h"

namespace kx {

// An own folder, open, and the path that reaches it without a link: the
// one to hand on, so that no link on the way given can be re-pointed later.
struct OwnFolder {
  UniqueFd fd;
  std::filesystem::path path;
};

// Opens the folder `path`, making what is missing of it with mode 0700 (as
// the XDG base directories want). The folder must be a folder, not a link,
// belong to this user and be writable by nobody else. Every folder above
// it, on the way given and on the way the kernel took, must belong to this
// user or root and be writable by nobody else unless it is sticky (like
// /tmp), so that no one can rename it away; a link on the way must belong
// to this user or root (as sshd asks). A path with ".." is refused: the
// kernel takes ".." after a link from the link's target, not from the
// folder it seems to be in. `setting` names what chose the place
// (XDG_DATA_HOME), for the advice. Throws std::runtime_error naming the
// folder and what to do, in the user's language (HostText).
OwnFolder OpenOwnFolder(const std::filesystem::path& path, const std::string& setting);

// As OpenOwnFolder for a folder that is only read (the configuration
// folder): nothing is made, and none where the folder is not there.
std::optional<OwnFolder> OpenExistingOwnFolder(const std::filesystem::path& path,
                                               const std::string& setting);

// Opens the file `name` of the own folder `folder` for reading, without
// waiting (a FIFO) and checked as the folders are: a link there is followed
// only where it is this user's or root's, and a regular file must belong
// to this user or root and be writable by nobody else; where a link led,
// every folder on the way to the file is checked as the folders above an
// own folder are. Throws std::runtime_error naming the file and what to do;
// an invalid handle, with errno set, where it cannot be opened (ENOENT:
// not there). A folder, FIFO or device is handed back for the caller to
// refuse in its own words.
UniqueFd OpenOwnFile(const OwnFolder& folder, const std::string& name, const std::string& setting);

// The same for the folder `name` inside the open own folder `parentFd`
// (host path `parent`, as OpenOwnFolder gave it), made with mode 0700 where
// missing; it is `parent` / `name`, with no link.
UniqueFd OpenOwnSubfolder(int parentFd, const std::filesystem::path& parent,
                          const std::string& name, const std::string& setting);

}  // namespace kx
