// Landlock through its system calls: the ABI asked of the kernel, a
// ruleset of path-beneath and TCP port rules with its scopes, and the
// child's restriction of itself.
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

// TCP (ABI 4) and the scopes (ABI 6), by their bits for the same reason.
constexpr std::uint64_t kBindTcp = 1ULL << 0;
constexpr std::uint64_t kConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;
constexpr int kRulePathBeneath = 1;
constexpr int kRuleNetPort = 2;

// The kernel's structures as of ABI 6; a kernel that knows fewer fields
// takes the longer structure as long as the fields it does not know are 0.
struct RulesetAttributes {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;
  std::uint64_t scoped;
};
struct [[gnu::packed]] PathBeneath {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};
struct NetPort {
  std::uint64_t allowedAccess;
  std::uint64_t port;
};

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

// Adds one path-beneath rule on an open handle (async-signal-safe).
bool AddRuleOn(const LandlockCalls& calls, int ruleset, int fd, std::uint64_t rights,
               std::uint64_t handled) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) rights &= kFileRights;
  PathBeneath rule{};
  rule.allowedAccess = rights & handled;
  rule.parentFd = fd;
  if (rule.allowedAccess == 0) return true;
  return calls.AddRule(ruleset, kRulePathBeneath, &rule, 0) == 0;
}

// Adds one path-beneath rule. A path that cannot be opened (not there, not
// ours to reach) is left out: the child could not reach it either.
bool AddRule(const LandlockCalls& calls, int ruleset, const std::filesystem::path& path,
             std::uint64_t rights, std::uint64_t handled) {
  const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) return true;
  return AddRuleOn(calls, ruleset, fd.get(), rights, handled);
}

class HostCalls final : public LandlockCalls {
 public:
  long CreateRuleset(const void* attributes, std::size_t size, std::uint32_t flags) const override {
    return ::syscall(SYS_landlock_create_ruleset, attributes, size, flags);
  }
  long AddRule(int ruleset, int type, const void* attributes, std::uint32_t flags) const override {
    return ::syscall(SYS_landlock_add_rule, ruleset, type, attributes, flags);
  }
  long RestrictSelf(int ruleset, std::uint32_t flags) const override {
    return ::syscall(SYS_landlock_restrict_self, ruleset, flags);
  }
};

}  // namespace

const LandlockCalls& HostLandlock() {
  static const HostCalls calls;
  return calls;
}

int LandlockAbi(const LandlockCalls& calls) {
  const long abi = calls.CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

FileConfinement FileConfinement::Prepare(const ConfinementRules& rules,
                                         const LandlockCalls& calls) {
  FileConfinement confinement;
  const int abi = LandlockAbi(calls);
  if (abi <= 0) return confinement;
  const std::uint64_t handled = HandledBy(abi);
  RulesetAttributes attributes{};
  attributes.handledAccessFs = handled;
  if (abi >= 4) attributes.handledAccessNet = kBindTcp | kConnectTcp;
  if (abi >= 6 && rules.scopeSignals) attributes.scoped = kScopeSignal;
  // The shortest structure that holds what is asked: a kernel older than
  // the fields needs no more.
  const std::size_t size = attributes.scoped != 0             ? sizeof attributes
                           : attributes.handledAccessNet != 0 ? 2 * sizeof(std::uint64_t)
                                                              : sizeof(std::uint64_t);
  UniqueFd ruleset(static_cast<int>(calls.CreateRuleset(&attributes, size, 0)));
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
      if (!AddRule(calls, ruleset.get(), path, group.rights, handled)) return confinement;
    }
  }
  if (attributes.handledAccessNet != 0) {
    for (const std::uint16_t port : rules.tcpConnectPorts) {
      const NetPort rule{kConnectTcp, port};
      if (calls.AddRule(ruleset.get(), kRuleNetPort, &rule, 0) != 0) return confinement;
    }
  }
  for (const std::string& name : rules.ownProcessFiles) {
    confinement.ownProcessPaths_.push_back("/proc/self/" + name);
  }
  confinement.handled_ = handled;
  confinement.calls_ = &calls;
  confinement.ruleset_ = std::move(ruleset);
  return confinement;
}

int FileConfinement::RestrictThisProcess() const noexcept {
  if (!Active()) return 0;
  // /proc/self is this process now, and stays it across the exec.
  for (const std::string& path : ownProcessPaths_) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;
    const bool added = AddRuleOn(*calls_, ruleset_.get(), fd, kReadOnlyRights, handled_);
    const int err = errno;
    ::close(fd);
    if (!added) return err;
  }
  // Without privileges a process may confine itself only once it can gain
  // none by exec (set-user-ID programs).
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (calls_->RestrictSelf(ruleset_.get(), 0) != 0) return errno;
  return 0;
}

}  // namespace kx
