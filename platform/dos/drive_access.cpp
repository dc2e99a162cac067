// Walking DOS paths over the drives' folder handles; see drive_access.h.
#include "platform/dos/drive_access.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/host/ascii_case.h"
#include "platform/host/cp437.h"
#include "platform/host/folder_entries.h"

namespace kx {
namespace fs = std::filesystem;

namespace {

// Links followed on one walk before it counts as a loop (the host's own
// limit).
constexpr int kMaxLinks = 40;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Set once the kernel has said it has no openat2 (before Linux 5.6, or a
// sandbox that does not let it through).
std::atomic<bool> noOpenat2{false};

Reached Failed(int code) {
  Reached r;
  r.error = code;
  return r;
}

Reached LeavesDrive() {
  Reached r;
  r.leaves = true;
  return r;
}

// The text of a link, read from the handle on the link itself, so that it is
// the link that was opened and not one swapped in since.
std::optional<std::string> ReadLink(int linkFd) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(linkFd, "", target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= 65536) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

// The host entry of a folder whose DOS form is `wanted` (upper case): the
// first in byte order, so that the choice does not depend on the order of
// the listing. Comparing DOS forms finds again every name that
// GetCurrentDir showed, even one with characters the code page lacks (shown
// as '?').
std::optional<std::string> FindNamesake(int dirFd, const std::string& wanted) {
  std::optional<std::string> best;
  for (std::string& entry : FolderEntries(dirFd).value_or(std::vector<std::string>())) {
    if (DosNameOf(entry) == wanted && (!best || entry < *best)) best = std::move(entry);
  }
  return best;
}

}  // namespace

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

std::string JoinDos(int drive, const DosFolder& folder, const std::string* last) {
  std::string s;
  s += static_cast<char>('A' + drive);
  s += ":\\";
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (i > 0) s += '\\';
    s += folder[i].dos;
  }
  if (last != nullptr) {
    if (!folder.empty()) s += '\\';
    s += *last;
  }
  return s;
}

std::string DosNameOf(const std::string& hostName) { return AsciiUpper(Cp437(hostName)); }

bool IsDosName(const std::string& hostName) {
  const std::string cp437 = Cp437(hostName);
  // A character the code page lacks came back as '?'.
  if (Cp437ToUtf8(cp437) != hostName) return false;
  const std::size_t dot = cp437.find('.');
  const std::string_view base = std::string_view(cp437).substr(0, dot);
  const std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(cp437).substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  if (DosDeviceNamed(cp437)) return false;
  for (const std::string_view part : {base, ext}) {
    for (const char c : part) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
          std::string_view(" .\"*+,/:;<=>?[\\]|").find(c) != std::string_view::npos) {
        return false;
      }
    }
  }
  return true;
}

int OpenBeneath(int dirFd, const std::string& name, int flags) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS && errno != EPERM) return -1;
    if (errno == ENOSYS) noOpenat2.store(true, std::memory_order_relaxed);
  }
  // One name, never "." or "..", opened without following a link: it
  // cannot lead out of the folder either.
  return ::openat(dirFd, name.c_str(), flags);
}

std::optional<SharedDosName> FindSharedDosName(const fs::path& root,
                                               const std::vector<std::string>& hostFolders) {
  SharedDosName found;
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t depth = 0; folder.valid(); ++depth) {
    std::optional<std::vector<std::string>> forms = FolderEntries(folder.get());
    if (!forms) return std::nullopt;
    for (std::string& entry : *forms) entry = DosNameOf(entry);
    std::sort(forms->begin(), forms->end());
    const auto twice = std::adjacent_find(forms->begin(), forms->end());
    if (twice != forms->end()) {
      found.dos = *twice;
      return found;
    }
    if (depth == hostFolders.size()) break;
    found.folder.push_back(DosNameOf(hostFolders[depth]));
    folder.reset(OpenBeneath(folder.get(), hostFolders[depth], O_RDONLY | O_DIRECTORY));
  }
  return std::nullopt;
}

HostChain Reached::AsFolder() const {
  if (!self.empty()) return self;
  HostChain chain = parent;
  chain.push_back(handle);
  return chain;
}

std::string Walked::DosText() const { return JoinDos(drive, folder, named ? &dos : nullptr); }

DriveAccess::DriveAccess(const DriveTable& drives) {
  for (std::size_t d = 0; d < 26; ++d) {
    if (!drives.roots[d]) continue;
    if (drives.handles[d]) {
      roots_[d] = drives.handles[d];
    } else {
      const int fd = ::open(drives.roots[d]->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      roots_[d] = Share(UniqueFd(fd));
    }
    rootPaths_[d] = *drives.roots[d];
  }
}

std::optional<fs::path> ReachedPath(int fd) {
  char reached[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), reached, sizeof reached);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof reached || reached[0] != '/') {
    return std::nullopt;
  }
  const std::string_view path(reached, static_cast<std::size_t>(n));
  // A folder removed while open: the kernel names it with this mark.
  if (path.ends_with(" (deleted)")) return std::nullopt;
  return fs::path(path);
}

fs::path CanonicalFolder(const fs::path& folder, std::error_code& error) {
  error.clear();
  const UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) {
    if (std::optional<fs::path> reached = ReachedPath(fd.get())) return *reached;
  }
  return fs::canonical(folder, error);
}

bool DriveAccess::HasDrive(int drive) const {
  return drive >= 0 && drive < 26 && roots_[static_cast<std::size_t>(drive)] != nullptr;
}

const fs::path& DriveAccess::RootPath(int drive) const {
  return *rootPaths_[static_cast<std::size_t>(drive)];
}

const DosFolder& DriveAccess::Current(int drive) const {
  return current_[static_cast<std::size_t>(drive)];
}

void DriveAccess::SetCurrent(int drive, DosFolder folder) {
  current_[static_cast<std::size_t>(drive)] = std::move(folder);
}

const SharedFd& DriveAccess::CurrentHandle(int drive) const {
  const DosFolder& folder = Current(drive);
  return folder.empty() ? roots_[static_cast<std::size_t>(drive)] : folder.back().chain.back();
}

bool DriveAccess::StartIn(int drive, const fs::path& relative) {
  DosFolder folder;
  HostChain at{roots_[static_cast<std::size_t>(drive)]};
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return false;
    int hops = 0;
    const Reached r = Follow(drive, at, name, hops);
    if (r.error != 0 || r.leaves || !r.IsFolder()) return false;
    at = r.AsFolder();
    folder.push_back({at, name, DosNameOf(name)});
  }
  SetCurrent(drive, std::move(folder));
  return true;
}

Reached DriveAccess::Follow(int drive, HostChain at, std::string name, int& hops) const {
  for (;;) {
    Reached r;
    UniqueFd fd(OpenBeneath(at.back()->get(), name, O_PATH));
    if (!fd.valid()) {
      if (errno != ENOENT) return Failed(DosCodeFromErrno(errno, true));
      r.parent = std::move(at);
      r.name = std::move(name);
      return r;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Failed(DosCodeFromErrno(errno, true));
    if (!S_ISLNK(st.st_mode)) {
      r.exists = true;
      r.st = st;
      r.parent = std::move(at);
      r.name = std::move(name);
      r.handle = Share(std::move(fd));
      return r;
    }
    if (++hops > kMaxLinks) return Failed(dos_error::kPathNotFound);
    const std::optional<std::string> target = ReadLink(fd.get());
    if (!target || target->empty()) return Failed(dos_error::kPathNotFound);
    std::string_view rest = *target;
    if (rest.front() == '/') {
      // An absolute link is followed where it names a place in the drive's
      // folder.
      const std::string root = RootPath(drive).string();
      const std::string_view prefix = root == "/" ? std::string_view() : std::string_view(root);
      if (rest.substr(0, prefix.size()) != prefix ||
          (rest.size() > prefix.size() && rest[prefix.size()] != '/')) {
        return LeavesDrive();
      }
      rest.remove_prefix(prefix.size());
      at.resize(1);
    }
    std::vector<std::string> parts;
    while (!rest.empty()) {
      std::size_t n = rest.find('/');
      if (n == std::string_view::npos) n = rest.size();
      if (n > 0) parts.emplace_back(rest.substr(0, n));
      rest.remove_prefix(std::min(n + 1, rest.size()));
    }
    // All but a last real name are folders on the way.
    const bool endsAtFolder = parts.empty() || parts.back() == "." || parts.back() == "..";
    const std::size_t ways = endsAtFolder ? parts.size() : parts.size() - 1;
    for (std::size_t i = 0; i < ways; ++i) {
      if (parts[i] == ".") continue;
      if (parts[i] == "..") {
        if (at.size() == 1) return LeavesDrive();
        at.pop_back();
        continue;
      }
      const Reached step = Follow(drive, at, parts[i], hops);
      if (step.error != 0 || step.leaves) return step;
      if (!step.IsFolder()) return Failed(dos_error::kPathNotFound);
      at = step.AsFolder();
    }
    if (endsAtFolder) {
      Reached folder;
      folder.exists = true;
      folder.linked = true;
      folder.handle = at.back();
      if (::fstat(folder.handle->get(), &folder.st) != 0) {
        return Failed(DosCodeFromErrno(errno, true));
      }
      folder.self = at;
      folder.parent = at;
      folder.parent.pop_back();
      return folder;
    }
    name = parts.back();
  }
}

std::optional<std::string> EntryForDosName(int dirFd, std::string_view dosName) {
  std::string exact = Cp437ToUtf8(dosName);
  // The exact name first, whatever it is.
  const UniqueFd entry(OpenBeneath(dirFd, exact, O_PATH));
  if (entry.valid() || errno != ENOENT) return exact;
  return FindNamesake(dirFd, AsciiUpper(dosName));
}

std::string DosCutName(std::string_view dosName) {
  const std::size_t dot = dosName.find('.');
  const std::string_view base = dosName.substr(0, dot);
  if (base.empty()) return std::string(dosName);
  std::string cut(base.substr(0, 8));
  if (dot == std::string_view::npos) return cut;
  const std::string_view rest = dosName.substr(dot + 1);
  const std::string_view extension = rest.substr(0, std::min(rest.find('.'), std::size_t{3}));
  if (!extension.empty()) cut += "." + std::string(extension);
  return cut;
}

Reached DriveAccess::Lookup(int drive, const HostChain& at, std::string_view dosName,
                            std::string& found) const {
  int hops = 0;
  // DOS cut every name to 8 + 3 characters before it looked for it: a
  // longer one names the file of its cut name, and makes that name. A host
  // file of the whole long name is still found by it first.
  const std::string cut = DosCutName(dosName);
  std::optional<std::string> entry = EntryForDosName(at.back()->get(), dosName);
  if (!entry && cut != dosName) entry = EntryForDosName(at.back()->get(), cut);
  if (entry) {
    found = std::move(*entry);
  } else {
    found = AsciiUpper(Cp437ToUtf8(cut));
    Reached missing;
    missing.parent = at;
    missing.name = found;
    return missing;
  }
  Reached r = Follow(drive, at, found, hops);
  r.linked = r.linked || hops > 0;
  return r;
}

Walked DriveAccess::Walk(std::string_view dosPath, int currentDrive) const {
  Walked w;
  if (dosPath.find('\0') != std::string_view::npos) {
    w.error = dos_error::kPathNotFound;
    return w;
  }
  int drive = currentDrive;
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = DriveIndex(rest[0]);
    rest.remove_prefix(2);
  }
  if (!HasDrive(drive)) {
    w.error = dos_error::kInvalidDrive;
    return w;
  }
  w.drive = drive;
  if (rest.empty() || !IsSeparator(rest.front())) w.folder = Current(drive);
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t n = 0;
    while (n < rest.size() && !IsSeparator(rest[n])) ++n;
    if (n > 0) parts.push_back(rest.substr(0, n));
    rest.remove_prefix(std::min(n + 1, rest.size()));
  }
  const HostChain rootChain{roots_[static_cast<std::size_t>(drive)]};
  const auto here = [&]() -> const HostChain& {
    return w.folder.empty() ? rootChain : w.folder.back().chain;
  };
  // The names up to the last real one are folders on the way.
  std::size_t last = parts.size();
  while (last > 0 && (parts[last - 1] == "." || parts[last - 1] == "..")) --last;
  const bool named = last > 0 && last == parts.size();
  const std::size_t ways = named ? parts.size() - 1 : parts.size();
  // A name that is the current directory's name at that place means the
  // current directory itself (or the folder above it that the walk to it
  // passed): a program that names the folder it stands in by its DOS text
  // gets that very folder, even where a namesake would match first.
  const DosFolder& current = Current(drive);
  const auto onCurrent = [&](std::string_view part) -> const DosStep* {
    const std::size_t at = w.folder.size();
    if (at >= current.size() || current[at].dos != AsciiUpper(part)) return nullptr;
    for (std::size_t i = 0; i < at; ++i) {
      if (w.folder[i].chain.back() != current[i].chain.back()) return nullptr;
    }
    return &current[at];
  };
  for (std::size_t i = 0; i < ways; ++i) {
    const std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (!w.folder.empty()) w.folder.pop_back();
      continue;
    }
    if (DosDeviceNamed(part)) {
      w.error = dos_error::kPathNotFound;
      return w;
    }
    if (const DosStep* step = onCurrent(part)) {
      w.folder.push_back(*step);
      continue;
    }
    std::string host;
    const Reached r = Lookup(drive, here(), part, host);
    if (r.error != 0 || r.leaves || !r.IsFolder()) {
      w.error = dos_error::kPathNotFound;
      return w;
    }
    w.folder.push_back({r.AsFolder(), host, DosNameOf(host)});
  }
  if (named) {
    w.named = true;
    if ((w.device = DosDeviceNamed(parts.back()))) {
      w.dos = w.device->name;
      w.host = w.device->name;
      return w;
    }
    if (const DosStep* step = onCurrent(parts.back())) {
      w.host = step->host;
      w.dos = step->dos;
      Reached& e = w.entry;
      e.exists = true;
      e.self = step->chain;
      e.handle = e.self.back();
      e.parent = e.self;
      e.parent.pop_back();
      e.name = step->host;
      if (::fstat(e.handle->get(), &e.st) != 0) w.error = DosCodeFromErrno(errno, false);
      return w;
    }
    w.entry = Lookup(drive, here(), parts.back(), w.host);
    w.dos =
        w.entry.exists || w.entry.linked ? DosNameOf(w.host) : AsciiUpper(DosCutName(parts.back()));
    if (w.entry.error != 0) w.error = w.entry.error;
    return w;
  }
  // The path names a folder: the entry is that folder.
  Reached& e = w.entry;
  e.exists = true;
  e.self = here();
  e.handle = e.self.back();
  e.parent = e.self;
  e.parent.pop_back();
  if (::fstat(e.handle->get(), &e.st) != 0) w.error = DosCodeFromErrno(errno, false);
  return w;
}

UniqueFd OpenReached(const Reached& reached, int flags) {
  if (!reached.exists || reached.name.empty() || reached.parent.empty()) {
    errno = reached.exists ? EISDIR : ENOENT;
    return UniqueFd();
  }
  UniqueFd fd(OpenBeneath(reached.parent.back()->get(), reached.name, flags));
  if (!fd.valid()) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (st.st_dev != reached.st.st_dev || st.st_ino != reached.st.st_ino) {
    errno = ELOOP;  // changed since the walk
    return UniqueFd();
  }
  return fd;
}

}  // namespace kx
