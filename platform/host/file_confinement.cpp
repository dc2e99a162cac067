// Landlock through its system calls: the ABI asked of the kernel, a
// ruleset of path-beneath rules, and the child's restriction of itself.
#include "platform/host/file_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kx {
namespace {

// The C library has no wrappers; the numbers are the same on every
// architecture since the calls came (Linux 5.13).
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
#define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

// The access rights by their bits, so that a header older than the kernel
// (Debian 12's knows ABI 2) still builds: the bits never change.
constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2: moves between folders
constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
// Device ioctls (ABI 5) are not handled: sound and video devices need them.

// The rights each ABI can handle.
constexpr std::uint64_t kAbi1 = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir |
                                kRemoveFile | kMakeChar | kMakeDir | kMakeReg | kMakeSock |
                                kMakeFifo | kMakeBlock | kMakeSym;

// Rights that a rule on a file (not a folder) may carry.
constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate;

constexpr std::uint64_t kReadOnlyRights = kExecute | kReadFile | kReadDir;
// Files and folders, nothing else: no links, devices, sockets or FIFOs are
// made beneath the drives.
constexpr std::uint64_t kReadWriteRights = kReadFile | kReadDir | kWriteFile | kTruncate |
                                           kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kRefer;
constexpr std::uint64_t kDeviceRights = kReadFile | kReadDir | kWriteFile | kTruncate;

std::uint64_t HandledBy(int abi) {
  std::uint64_t rights = kAbi1;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  return rights;
}

// Adds one path-beneath rule. A path that cannot be opened (not there, not
// ours to reach) is left out: the child could not reach it either.
bool AddRule(int ruleset, const std::filesystem::path& path, std::uint64_t rights,
             std::uint64_t handled) {
  const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) return true;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) rights &= kFileRights;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights & handled;
  rule.parent_fd = fd.get();
  if (rule.allowed_access == 0) return true;
  return ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

}  // namespace

int LandlockAbi() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

FileConfinement FileConfinement::Prepare(const ConfinementRules& rules) {
  FileConfinement confinement;
  const int abi = LandlockAbi();
  if (abi <= 0) return confinement;
  const std::uint64_t handled = HandledBy(abi);
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = handled;
  UniqueFd ruleset(
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
  if (!ruleset.valid()) return confinement;
  const struct {
    const std::vector<std::filesystem::path>& paths;
    std::uint64_t rights;
  } groups[] = {{rules.readWrite, kReadWriteRights},
                {rules.readOnly, kReadOnlyRights},
                {rules.devices, kDeviceRights}};
  for (const auto& group : groups) {
    for (const std::filesystem::path& path : group.paths) {
      // A rule the kernel refuses would leave the child without a folder
      // it needs: no confinement at all is the honest answer then.
      if (!AddRule(ruleset.get(), path, group.rights, handled)) return confinement;
    }
  }
  confinement.ruleset_ = std::move(ruleset);
  return confinement;
}

int FileConfinement::RestrictThisProcess() const noexcept {
  if (!Active()) return 0;
  // Without privileges a process may confine itself only once it can gain
  // none by exec (set-user-ID programs).
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, ruleset_.get(), 0) != 0) return errno;
  return 0;
}

}  // namespace kx
