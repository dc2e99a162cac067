// The user's own folders of the kubarix command (its data folder, drives A:
// and C:, its state folder): made for the user alone, and refused where
// another user could put or swap something in them, as ssh does for ~/.ssh.
#pragma once

#include <filesystem>
#include <string>

#include "platform/host/unique_fd.h"

namespace kx::launcher {

// Opens the folder `path`, making what is missing of it with mode 0700 (as
// the XDG base directories want). The folder must be a folder, not a link,
// belong to this user and be writable by nobody else; every folder above it
// must belong to this user or root and be writable by nobody else unless
// it is sticky (like /tmp), so that no one can rename it away. `setting`
// names what chose the place (XDG_DATA_HOME), for the advice. Throws
// std::runtime_error naming the folder and what to do.
UniqueFd OpenOwnFolder(const std::filesystem::path& path, const std::string& setting);

// The same for the folder `name` inside the open own folder `parentFd`
// (host path `parent`), made with mode 0700 where missing.
UniqueFd OpenOwnSubfolder(int parentFd, const std::filesystem::path& parent,
                          const std::string& name, const std::string& setting);

}  // namespace kx::launcher
