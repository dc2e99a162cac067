// The names a folder holds, listed through a descriptor of it (also one
// opened with O_PATH), so that the folder listed is the one that was opened
// and checked, whatever its path has come to name since.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kx {

// Every entry but "." and "..", in the order the file system gives them;
// std::nullopt when the folder cannot be read.
std::optional<std::vector<std::string>> FolderEntries(int dirFd);

}  // namespace kx
