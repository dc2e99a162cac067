// What a built program is started with on a test's (or the benchmark's)
// pseudo-terminal: the caller's environment made into an xterm's of its own,
// and the argument and environment lists in the form execve takes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kx::e2e {

// Variables to add, replace or (with std::nullopt) remove.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// This process's environment with TERM=xterm-256color and LANG/LC_ALL=C.UTF-8,
// without LINES, COLUMNS and the screen of a program above it
// (KUBARIX_SCREEN), then `changes`: as NAME=VALUE strings.
std::vector<std::string> ProgramEnvironment(const EnvironmentChanges& changes);

// The strings' pointers followed by a null pointer, as execve takes them;
// valid while `strings` is.
std::vector<char*> ExecList(std::vector<std::string>& strings);

}  // namespace kx::e2e
