// The user's copy of the package, kept up to date safely.
#include "kubarix/user_machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "kubarix/package_stamp.h"
#include "platform/host/ascii_case.h"
#include "platform/host/folder_entries.h"
#include "platform/host/folder_lock.h"
#include "platform/host/hidden_names.h"
#include "platform/host/host_text.h"
#include "platform/host/own_folder.h"
#include "platform/host/unique_fd.h"

namespace kx::launcher {
namespace fs = std::filesystem;

namespace {

// The user's files: the game's configuration, its hall of fame and the
// listing HEROSHOW writes.
constexpr std::array<std::string_view, 3> kUserFiles = {"KUBARIX.CFG", "WALHALLA.DAT",
                                                        "WALHALLA.TXT"};
constexpr std::string_view kSeededFile = "WALHALLA.DAT";
// As long as a game waits for another writer of it.
constexpr std::chrono::seconds kHallLockWait{10};
constexpr const char* kStampName = "package-stamp";
// Every temporary name holds this; whatever holds it when the lock is taken
// was left by a start that was killed.
constexpr std::string_view kTempMark = ".kubarix-";

bool IsUserFile(std::string_view name) {
  return std::find(kUserFiles.begin(), kUserFiles.end(), AsciiUpper(name)) != kUserFiles.end();
}

// What could not be done with a file, and the C library's reason.
constexpr const char* kCannotRead = HostTextLater("cannot read {1}: {2}");
constexpr const char* kCannotWrite = HostTextLater("cannot write {1}: {2}");
constexpr const char* kCannotLock = HostTextLater("cannot lock {1}: {2}");

[[noreturn]] void Fail(const fs::path& path, int error, const char* what) {
  throw std::runtime_error(Fill(HostText(what), {path.string(), HostErrorText(error)}));
}

// A name of its own for a file being written: no other start and no earlier
// one uses it.
std::string TempName(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  return "." + std::string(name) + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

// The regular files of the package folder, sorted by name; links and
// folders in it are not part of it.
std::vector<std::string> PackageFiles(const fs::path& package) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(package, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code ignored;
    if (entry->is_regular_file(ignored) && !entry->is_symlink(ignored) &&
        name.find('\n') == std::string::npos) {
      names.push_back(name);
    }
  }
  if (error) Fail(package, error.value(), kCannotRead);
  std::sort(names.begin(), names.end());
  return names;
}

// True when the folder holds an entry that is `name` in another case.
bool HoldsInOtherCase(const std::vector<std::string>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return entry != name && AsciiUpper(entry) == AsciiUpper(name);
  });
}

// Removes what killed starts left behind; only under the lock.
void RemoveLeftovers(int dirFd) {
  for (const auto& name : FolderEntries(dirFd).value_or(std::vector<std::string>())) {
    if (name.starts_with('.') && name.find(kTempMark) != std::string::npos) {
      ::unlinkat(dirFd, name.c_str(), 0);
    }
  }
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(n < 0 ? errno : ENOSPC, std::generic_category());
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Writes `fill`'s bytes into a new file of its own name in `dirFd`, makes it
// whole on the disk and renames it over `name` (replacing, never following,
// whatever is there). Returns the new file's status.
template <typename Fill>
struct stat WriteWhole(int dirFd, const fs::path& folder, const std::string& name, mode_t mode,
                       Fill fill) {
  const std::string temp = TempName(name);
  const UniqueFd out(
      ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.valid()) Fail(folder / name, errno, kCannotWrite);
  struct stat st;
  try {
    fill(out.get());
    // The umask may have taken bits away: a program must stay runnable.
    if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0 || ::fstat(out.get(), &st) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
  } catch (const std::system_error& error) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    Fail(folder / name, error.code().value(), kCannotWrite);
  } catch (...) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    throw;
  }
  if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dirFd, temp.c_str(), 0);
    Fail(folder / name, error, kCannotWrite);
  }
  return st;
}

UniqueFd OpenPackageFile(const fs::path& source) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) Fail(source, errno, kCannotRead);
  return in;
}

// Copies the package's file into the folder; returns what it put there.
CopyRecord CopyInto(const fs::path& package, const std::string& name, int dirFd,
                    const fs::path& copy) {
  const fs::path source = package / name;
  const UniqueFd in = OpenPackageFile(source);
  struct stat sourceStat;
  if (::fstat(in.get(), &sourceStat) != 0) Fail(source, errno, kCannotRead);
  Fnv1a64 hash;
  const struct stat st = WriteWhole(dirFd, copy, name, sourceStat.st_mode & 0777, [&](int out) {
    std::array<char, 65536> buffer;
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(source, errno, kCannotRead);
      if (n == 0) break;
      hash.Add(buffer.data(), static_cast<std::size_t>(n));
      WriteAll(out, buffer.data(), static_cast<std::size_t>(n));
    }
  });
  return {st.st_size, st.st_mtim, hash.value()};
}

// True when the open file holds the first bytes of the package's file, or
// all of them: a copy cut short, or a whole one.
bool IsPartOf(int fd, const fs::path& source) {
  const UniqueFd in = OpenPackageFile(source);
  std::array<char, 65536> mine;
  std::array<char, 65536> theirs;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, mine.data(), mine.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(n)) {
      const ssize_t m =
          ::pread(in.get(), theirs.data() + got, static_cast<std::size_t>(n) - got, at + got);
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) return false;
      got += static_cast<std::size_t>(m);
    }
    if (std::memcmp(mine.data(), theirs.data(), got) != 0) return false;
    at += n;
  }
}

std::string ReadStamp(int dataFd) {
  const UniqueFd in(::openat(dataFd, kStampName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > (1u << 20)) return text;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// What a start does with one file of the package.
enum class Verdict { kOurs, kOursCopyAgain, kUsers, kMissing };

// Looks at the copy's file `name` against what the stamp says was put
// there; `record` is brought up to date when only its time changed.
Verdict Judge(const fs::path& package, const std::string& name, int dirFd,
              const std::vector<std::string>& entries, PackageStampFile& stamp) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A name in another case is the user's file of that name, as DOS sees it.
    return HoldsInOtherCase(entries, name) ? Verdict::kUsers : Verdict::kMissing;
  }
  if (!S_ISREG(st.st_mode)) return Verdict::kUsers;  // a link or folder the user put there
  const auto record = stamp.copies.find(name);
  if (record != stamp.copies.end() && Matches(record->second, st)) return Verdict::kOurs;
  if (record == stamp.copies.end() && stamp.usersOwn.contains(name)) return Verdict::kUsers;
  // An older kubarix overwrote its files at every refresh: they are ours.
  if (stamp.earlierCopies.contains(name)) return Verdict::kOursCopyAgain;

  const UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Verdict::kUsers;
  if (record != stamp.copies.end()) {
    std::uint64_t hash = 0;
    try {
      hash = HashOfFile(fd.get());
    } catch (const std::system_error&) {
      return Verdict::kUsers;
    }
    if (hash == record->second.hash && st.st_size == record->second.size) {
      record->second.mtime = st.st_mtim;  // touched, not changed
      return Verdict::kOurs;
    }
  }
  // A part of the package's file is a copy cut short; the whole file is
  // ours too. Anything else the user put there.
  return IsPartOf(fd.get(), package / name) ? Verdict::kOursCopyAgain : Verdict::kUsers;
}

}  // namespace

fs::path FindPackage(const fs::path& commandDir, const fs::path& fromBin) {
  for (const fs::path& candidate : {commandDir / fromBin, commandDir / ".." / "package"}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate / "KUBAHOME.EXE", ec)) {
      return fs::canonical(candidate, ec);
    }
  }
  return {};
}

std::string PackageStamp(const fs::path& package, const std::string& version) {
  // Plain appends: a string stream would bring up the C++ locales at every
  // start for this alone.
  std::string stamp = "kubarix " + version + '\n' + package.string() + '\n';
  for (const auto& name : PackageFiles(package)) {
    struct stat st;
    if (::stat((package / name).c_str(), &st) != 0) continue;
    stamp += name + ' ' + std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) +
             '.' + std::to_string(st.st_mtim.tv_nsec) + '\n';
  }
  return stamp;
}

CopyOutcome UpdatePackageCopy(const fs::path& package, int dataFd, const fs::path& data,
                              const std::string& description) {
  // Starts at the same time take turns; the lock goes with the process,
  // however it ends.
  while (::flock(dataFd, LOCK_EX) != 0) {
    if (errno != EINTR) Fail(data, errno, kCannotLock);
  }
  const fs::path copy = data / "A";
  const UniqueFd dir = OpenOwnSubfolder(dataFd, data, "A", "XDG_DATA_HOME");
  RemoveLeftovers(dir.get());
  RemoveLeftovers(dataFd);
  // And what a program killed outright while it replaced a file left there.
  RemoveLeftoverHiddenNames(dir.get());

  const std::string stampText = ReadStamp(dataFd);
  PackageStampFile stamp = ParseStamp(stampText);
  Fnv1a64 descriptionHash;
  descriptionHash.Add(description.data(), description.size());
  const bool packageChanged = stamp.package != descriptionHash.value();

  PackageStampFile next;
  next.package = descriptionHash.value();
  CopyOutcome outcome;
  const std::vector<std::string> entries =
      FolderEntries(dir.get()).value_or(std::vector<std::string>());
  for (const auto& name : PackageFiles(package)) {
    if (IsUserFile(name)) {
      if (AsciiUpper(name) != kSeededFile) continue;
      // A game enters its result under the folder's lock: the first hall of
      // fame is put there under it too, and only where the game has not
      // made one meanwhile.
      const FolderLock hallLock = FolderLock::Take(dir.get(), kHallLockWait);
      // A game still at it makes the file itself.
      if (hallLock.state() == FolderLock::State::kBusy) continue;
      struct stat st;
      if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
          HoldsInOtherCase(FolderEntries(dir.get()).value_or(entries), name)) {
        continue;
      }
      CopyInto(package, name, dir.get(), copy);
      outcome.copied = true;
      continue;
    }
    const Verdict verdict = Judge(package, name, dir.get(), entries, stamp);
    if (verdict == Verdict::kUsers) {
      next.usersOwn.insert(name);
      outcome.kept.push_back(name);
    } else if (verdict == Verdict::kOurs && !packageChanged) {
      next.copies[name] = stamp.copies.at(name);
    } else {
      next.copies[name] = CopyInto(package, name, dir.get(), copy);
      outcome.copied = true;
    }
  }

  // Written last, when every file is whole.
  const std::string nextText = FormatStamp(next);
  if (nextText != stampText) {
    WriteWhole(dataFd, data, kStampName, 0600,
               [&](int out) { WriteAll(out, nextText.data(), nextText.size()); });
  }
  ::flock(dataFd, LOCK_UN);
  return outcome;
}

}  // namespace kx::launcher
