// Confining a child's file access to a few folders with the kernel's
// Landlock: the rules are made in the parent, and the child, between fork
// and exec, restricts itself with them. A link that leads out of the
// allowed folders then fails inside the child as a denied open, whatever
// the child does with it. Where the kernel has no Landlock (too old, or not
// in the boot's list of security modules), nothing is confined and the
// caller says so.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/host/unique_fd.h"

namespace kx {

// The folders a child may use; a folder that does not exist is left out.
struct ConfinementRules {
  // Read, write, make and remove files and folders beneath these.
  std::vector<std::filesystem::path> readWrite;
  // Read and run files, list folders beneath these.
  std::vector<std::filesystem::path> readOnly;
  // Open devices for reading and writing beneath these (/dev).
  std::vector<std::filesystem::path> devices;
};

// The Landlock ABI version the kernel offers; 0 where it has none.
int LandlockAbi();

// A ruleset, made in the parent and applied in the child.
class FileConfinement {
 public:
  // The rules as the kernel takes them; an empty confinement (Active()
  // false) where the kernel has no Landlock. Rights that the kernel's ABI
  // does not know are left out (best effort): an older kernel confines
  // what it can.
  static FileConfinement Prepare(const ConfinementRules& rules);

  bool Active() const { return ruleset_.valid(); }
  // For the child, between fork and exec (async-signal-safe): no new
  // privileges, then the ruleset on this process. 0, or the errno of the
  // step that failed; 0 at once when not Active().
  int RestrictThisProcess() const noexcept;

 private:
  UniqueFd ruleset_;
};

}  // namespace kx
