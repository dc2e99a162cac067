// What a built program is started with on a test's (or the benchmark's)
// pseudo-terminal: the caller's environment made into an xterm's of its own,
// with a home of the test's own, and the argument and environment lists in
// the form execve takes.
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
// (KUBARIX_SCREEN), with HOME the test's own home (TestHome) and without the
// caller's XDG_DATA_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME
// (so the programs' folders are below that home), then `changes`: as
// NAME=VALUE strings. No program a test starts writes into the home of
// whoever runs the tests.
std::vector<std::string> ProgramEnvironment(const EnvironmentChanges& changes);

// Makes ProgramEnvironment(changes) this process's environment: for a child
// forked to run code of the package in place of a built program.
void UseProgramEnvironment(const EnvironmentChanges& changes);

// A home folder of this test process's own, empty at first, made at the
// first call and removed with everything in it when the process ends.
const std::string& TestHome();

// The strings' pointers followed by a null pointer, as execve takes them;
// valid while `strings` is.
std::vector<char*> ExecList(std::vector<std::string>& strings);

}  // namespace kx::e2e
