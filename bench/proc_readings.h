// What /proc tells about a process from outside: its memory figures, open
// descriptors and children; and this process's own CPU time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kx::bench {

// A whole file of /proc (empty when it cannot be read).
std::string ReadText(const std::filesystem::path& path);

// CPU time of this process so far, from a clock that does not lag.
double ProcessCpuSeconds();

// A "Vm…:" figure of /proc/PID/status in kB, -1 when missing.
long StatusKb(pid_t pid, const std::string& key);

// A figure of /proc/PID/smaps_rollup in kB, -1 when missing.
long RollupKb(pid_t pid, const std::string& key);

// Entries of /proc/PID/fd.
int OpenFds(pid_t pid);

// Processes whose parent is `pid`, zombies included.
int Children(pid_t pid);

}  // namespace kx::bench
