// The user's copy of the package, kept up to date safely.
#include "kubarix/user_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/host/ascii_case.h"

namespace kx::launcher {
namespace fs = std::filesystem;

namespace {

// The user's files: the game's configuration, its hall of fame and the
// listing HEROSHOW writes.
constexpr std::array<std::string_view, 3> kUserFiles = {"KUBARIX.CFG", "WALHALLA.DAT",
                                                        "WALHALLA.TXT"};
constexpr std::string_view kSeededFile = "WALHALLA.DAT";

bool IsUserFile(std::string_view name) {
  return std::find(kUserFiles.begin(), kUserFiles.end(), AsciiUpper(name)) != kUserFiles.end();
}

// An open descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const fs::path& path, int error, std::string_view what) {
  throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// The regular files of the package folder, sorted by name; links and
// folders in it are not part of it.
std::vector<std::string> PackageFiles(const fs::path& package) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(package)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// True when the folder holds an entry that is `name` in any case.
bool HoldsInAnyCase(int dirFd, std::string_view name) {
  const int fd = ::dup(dirFd);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (AsciiUpper(entry->d_name) == AsciiUpper(name)) found = true;
  }
  ::closedir(dir);
  return found;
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

// Copies the package's file `name` into the folder `dirFd` (host path
// `copy`): into a new file beside it, then renamed over the name, which
// replaces a link there instead of following it.
void CopyInto(const fs::path& package, const std::string& name, int dirFd, const fs::path& copy) {
  const fs::path source = package / name;
  const Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0) Fail(source, errno, "cannot read");
  const std::string temp = "." + name + ".kubarix-new";
  ::unlinkat(dirFd, temp.c_str(), 0);  // left by an update that was cut short
  const mode_t mode = st.st_mode & 0777;
  const Fd out(
      ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (out.get() < 0) Fail(copy / temp, errno, "cannot write");
  try {
    std::array<char, 65536> buffer;
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(source, errno, "cannot read");
      if (n == 0) break;
      WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    // The umask may have taken bits away: a program must stay runnable.
    if (::fchmod(out.get(), mode) != 0) throw std::system_error(errno, std::generic_category());
  } catch (const std::system_error& error) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    Fail(copy / name, error.code().value(), "cannot write");
  } catch (...) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    throw;
  }
  if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dirFd, temp.c_str(), 0);
    Fail(copy / name, error, "cannot write");
  }
}

std::string ReadStamp(const fs::path& stampFile) {
  std::ifstream in(stampFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteStamp(const fs::path& stampFile, const std::string& stamp) {
  const fs::path temp = stampFile.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << stamp;
    if (!out.flush()) Fail(temp, errno, "cannot write");
  }
  std::error_code ec;
  fs::rename(temp, stampFile, ec);
  if (ec) Fail(stampFile, ec.value(), "cannot write");
}

// True when every file of the package is in the copy, the user's files
// aside: a copy whose user took a program away is repaired.
bool AllPresent(const fs::path& package, int dirFd) {
  for (const auto& name : PackageFiles(package)) {
    struct stat st;
    if (!IsUserFile(name) && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
  }
  return true;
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
  std::ostringstream stamp;
  stamp << "kubarix " << version << '\n' << package.string() << '\n';
  for (const auto& name : PackageFiles(package)) {
    struct stat st;
    if (::stat((package / name).c_str(), &st) != 0) continue;
    stamp << name << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec
          << '\n';
  }
  return stamp.str();
}

bool UpdatePackageCopy(const fs::path& package, const fs::path& copy, const fs::path& stampFile,
                       const std::string& stamp) {
  std::error_code ec;
  fs::create_directories(copy, ec);
  const Fd dir(::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) Fail(copy, errno, "cannot use the folder");
  if (ReadStamp(stampFile) == stamp && AllPresent(package, dir.get())) return false;

  for (const auto& name : PackageFiles(package)) {
    if (IsUserFile(name)) {
      if (AsciiUpper(name) != kSeededFile || HoldsInAnyCase(dir.get(), name)) continue;
    }
    CopyInto(package, name, dir.get(), copy);
  }
  WriteStamp(stampFile, stamp);
  return true;
}

}  // namespace kx::launcher
