// Confining a child's file access to a few folders with the kernel's
// Landlock: the rules are made in the parent, and the child, between fork
// and exec, restricts itself with them. A link that leads out of the
// allowed folders then fails inside the child as a denied open, whatever
// the child does with it. Where the kernel's Landlock is new enough, TCP
// is refused too (but for the ports named) and the child cannot signal
// processes outside. Where the
// kernel has no Landlock (too old, or not in the boot's list of security
// modules), nothing is confined and the caller says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/unique_fd.h"

namespace kx {

// The folders and files a child may use; one that does not exist is left
// out.
struct ConfinementRules {
  // Read, write, make and remove files and folders beneath these.
  std::vector<std::filesystem::path> readWrite;
  // Read and run files, list folders beneath these.
  std::vector<std::filesystem::path> readOnly;
  // Open devices for reading and writing beneath these (/dev).
  std::vector<std::filesystem::path> devices;
  // Read beneath these names of the child's own /proc/PID (the child adds
  // them itself: only it knows its PID before the exec).
  std::vector<std::string> ownProcessFiles;
  // The TCP ports the child may connect to; every other TCP connect and
  // every bind is refused (Landlock ABI 4 on).
  std::vector<std::uint16_t> tcpConnectPorts;
  // Signals only to the child and what it starts (ABI 6 on). Abstract UNIX
  // sockets are not scoped: an X client tries the display's abstract socket
  // first and, refused (EPERM), does not go on to its socket file.
  bool scopeSignals = true;
};

// The kernel's three Landlock calls, as the system calls take them: the
// result, or -1 with errno set. Called in the child between fork and exec
// too, so async-signal-safe. A test puts in calls that fail (ENOSYS: a
// kernel without Landlock).
class LandlockCalls {
 public:
  virtual ~LandlockCalls() = default;
  virtual long CreateRuleset(const void* attributes, std::size_t size,
                             std::uint32_t flags) const = 0;
  virtual long AddRule(int ruleset, int type, const void* attributes,
                       std::uint32_t flags) const = 0;
  virtual long RestrictSelf(int ruleset, std::uint32_t flags) const = 0;
};
const LandlockCalls& HostLandlock();

// The Landlock ABI version the kernel offers; 0 where it has none.
int LandlockAbi(const LandlockCalls& calls = HostLandlock());

// A ruleset, made in the parent and applied in the child.
class FileConfinement {
 public:
  // The rules as the kernel takes them; an empty confinement (Active()
  // false) where the kernel has no Landlock. Rights that the kernel's ABI
  // does not know are left out (best effort): an older kernel confines
  // what it can.
  static FileConfinement Prepare(const ConfinementRules& rules,
                                 const LandlockCalls& calls = HostLandlock());

  bool Active() const { return ruleset_.valid(); }
  // For the child, between fork and exec (async-signal-safe): its own
  // /proc files added, no new privileges, then the ruleset on this process.
  // 0, or the errno of the step that failed; 0 at once when not Active().
  int RestrictThisProcess() const noexcept;

 private:
  UniqueFd ruleset_;
  const LandlockCalls* calls_ = nullptr;
  std::uint64_t handled_ = 0;
  std::vector<std::string> ownProcessPaths_;  // "/proc/self/NAME"
};

}  // namespace kx
