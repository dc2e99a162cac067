#include "platform/dos.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/program_exit.h"

extern char** environ;

namespace kx {
namespace fs = std::filesystem;
using dos_internal::AsciiUpper;

namespace {

// The longest DOS path of a directory, drive letter included ("C:\" + 64).
constexpr std::size_t kMaxDirPath = 67;
constexpr std::size_t kMaxProgramPath = 79;
constexpr std::size_t kMaxTail = 126;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// True when `p` is `root` or lies below it (both in canonical form).
bool IsWithin(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // the trailing "" of "/x/"
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

// Where a link finally leads, dangling links followed as far as they go.
std::optional<fs::path> LinkTarget(fs::path p) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      fs::path c = fs::weakly_canonical(p, ec);
      return ec ? std::nullopt : std::optional(c);
    }
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return std::nullopt;
    p = link.is_absolute() ? link : p.parent_path() / link;
    const fs::path name = p.filename();
    if (name.empty() || name == "." || name == "..") {
      p = fs::weakly_canonical(p, ec);
    } else {
      p = fs::weakly_canonical(p.parent_path(), ec) / name;
    }
    if (ec) return std::nullopt;
  }
  return std::nullopt;
}

std::size_t Depth(const fs::path& p) {
  return static_cast<std::size_t>(std::distance(p.begin(), p.end()));
}

std::string JoinDos(int drive, const std::vector<std::string>& names) {
  std::string s;
  s += static_cast<char>('A' + drive);
  s += ":\\";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += '\\';
    s += names[i];
  }
  return s;
}

// The DOS form of a host name: code page 437, upper case.
std::string DosName(const std::string& hostName) { return AsciiUpper(Cp437(hostName)); }

// The host entry of folder `dir` that DOS name `name` means: the exact name
// first, else one whose DOS form is the same in upper case (the first in sort
// order, so that the choice does not depend on the order of the listing).
// Comparing DOS forms finds again every name that GetCurrentDir showed, even
// one with characters the code page lacks (shown as '?').
std::optional<std::string> FindEntry(const fs::path& dir, std::string_view name) {
  const std::string utf8 = Cp437ToUtf8(name);
  struct stat st;
  if (::lstat((dir / utf8).c_str(), &st) == 0) return utf8;
  const std::string wanted = AsciiUpper(name);
  std::optional<std::string> best;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (DosName(entry) == wanted && (!best || entry < *best)) best = entry;
  }
  ::closedir(d);
  return best;
}

}  // namespace

// Host errors and the DOS codes they stand for:
//
//   ENOENT                              2 file not found (3 for a folder)
//   ENOTDIR, ENAMETOOLONG, ELOOP,       3 path not found
//   EINVAL
//   EMFILE, ENFILE                      4 too many open files
//   EACCES, EPERM, EEXIST, EISDIR,      5 access denied
//   ENOTEMPTY, EBUSY, ETXTBSY
//   ENOSPC, EDQUOT, EFBIG              101 disk write error (disk full)
//   EROFS                             150 disk is write-protected
//   ENXIO, ENODEV                     152 drive not ready
//   EPIPE                             160 device write fault
//   EIO and everything else           162 hardware failure
int DosCodeFromErrno(int err, bool forFile) {
  switch (err) {
    case ENOENT:
      return forFile ? dos_error::kFileNotFound : dos_error::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return dos_error::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskWriteError;
    case EROFS:
      return dos_error::kWriteProtected;
    case ENXIO:
    case ENODEV:
      return dos_error::kDriveNotReady;
    case EPIPE:
      return dos_error::kDeviceWriteFault;
    default:
      return dos_error::kHardwareFailure;
  }
}

DriveTable Dos::DrivesFromEnvironment() {
  DriveTable table;
  bool any = false;
  for (int i = 0; i < 26; ++i) {
    const std::string name = std::string("KUBARIX_DRIVE_") + static_cast<char>('A' + i);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    any = true;
    std::error_code ec;
    if (*value == '\0' || !fs::is_directory(value, ec)) {
      throw std::runtime_error(name + "=\"" + value +
                               "\" does not name a folder; each KUBARIX_DRIVE_ setting must be "
                               "the host folder that is the root of its drive.");
    }
    const fs::path root = fs::absolute(value, ec);
    // Children start in the current directory, wherever that is: they must
    // find the same folder.
    if (fs::path(value).is_relative()) ::setenv(name.c_str(), root.c_str(), 1);
    table.roots[static_cast<std::size_t>(i)] = root;
  }
  if (!any) table.roots[2] = "/";
  return table;
}

Dos::Dos(DriveTable drives, fs::path startDir, ProgramLauncher& launcher)
    : drives_(std::move(drives)), launcher_(launcher) {
  for (auto& root : drives_.roots) {
    if (!root) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(*root, ec);
    root = ec ? fs::absolute(*root, ec).lexically_normal() : canonical;
  }
  std::error_code ec;
  const fs::path start = fs::canonical(startDir, ec);
  if (ec) {
    throw std::runtime_error("The working folder " + startDir.string() +
                             " cannot be used as a DOS directory: " + ec.message() + ".");
  }
  int best = -1;
  for (int d = 0; d < 26; ++d) {
    const auto& root = drives_.roots[static_cast<std::size_t>(d)];
    if (!root || !IsWithin(start, *root)) continue;
    if (best < 0 || Depth(*root) > Depth(*drives_.roots[static_cast<std::size_t>(best)])) best = d;
  }
  if (best < 0) {
    throw std::runtime_error("The working folder " + start.string() +
                             " lies on no DOS drive. Set one of KUBARIX_DRIVE_A to "
                             "KUBARIX_DRIVE_Z to a host folder that holds it.");
  }
  const auto b = static_cast<std::size_t>(best);
  std::vector<std::string> host;
  std::vector<std::string> dos;
  for (const auto& part : start.lexically_relative(*drives_.roots[b])) {
    if (part.empty() || part == ".") continue;
    host.push_back(part.string());
    dos.push_back(DosName(part.string()));
  }
  const std::string dosPath = JoinDos(best, dos);
  if (dosPath.size() > kMaxDirPath) {
    throw std::runtime_error("The working folder " + start.string() + " is " + dosPath + " (" +
                             std::to_string(dosPath.size()) +
                             " characters) in DOS, which allows at most 67. Set one of "
                             "KUBARIX_DRIVE_A to KUBARIX_DRIVE_Z to a folder closer to it.");
  }
  currentDrive_ = best;
  currentHost_[b] = std::move(host);
  currentDos_[b] = std::move(dos);
}

Dos::Walked Dos::Walk(std::string_view dosPath) const {
  Walked w;
  if (dosPath.find('\0') != std::string_view::npos) {
    w.error = dos_error::kPathNotFound;
    return w;
  }
  int drive = currentDrive_;
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = DriveIndex(rest[0]);
    rest.remove_prefix(2);
  }
  if (drive < 0 || !drives_.roots[static_cast<std::size_t>(drive)]) {
    w.error = dos_error::kInvalidDrive;
    return w;
  }
  w.drive = drive;
  const fs::path& root = *drives_.roots[static_cast<std::size_t>(drive)];
  if (rest.empty() || !IsSeparator(rest.front())) {
    w.host = currentHost_[static_cast<std::size_t>(drive)];
    w.dos = currentDos_[static_cast<std::size_t>(drive)];
  }
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t n = 0;
    while (n < rest.size() && !IsSeparator(rest[n])) ++n;
    if (n > 0) parts.push_back(rest.substr(0, n));
    rest.remove_prefix(std::min(n + 1, rest.size()));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (!w.host.empty()) {
        w.host.pop_back();
        w.dos.pop_back();
      }
      continue;
    }
    const fs::path dir = HostPath(w);
    std::optional<std::string> entry = FindEntry(dir, part);
    bool leaves = false;
    struct stat st;
    if (entry && ::lstat((dir / *entry).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      const std::optional<fs::path> target = LinkTarget(dir / *entry);
      leaves = !target || !IsWithin(*target, root);
    }
    if (!last) {
      if (!entry || leaves || ::stat((dir / *entry).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        w.error = dos_error::kPathNotFound;
        return w;
      }
      w.host.push_back(*entry);
      w.dos.push_back(DosName(*entry));
    } else if (leaves) {
      w.leavesDrive = true;
      w.host.push_back(*entry);
      w.dos.push_back(DosName(*entry));
    } else if (entry) {
      w.host.push_back(*entry);
      w.dos.push_back(DosName(*entry));
    } else {
      w.host.push_back(AsciiUpper(Cp437ToUtf8(part)));
      w.dos.push_back(AsciiUpper(part));
    }
  }
  return w;
}

fs::path Dos::HostPath(const Walked& walked) const {
  fs::path p = *drives_.roots[static_cast<std::size_t>(walked.drive)];
  for (const auto& name : walked.host) p /= name;
  return p;
}

Dos::Resolved Dos::Resolve(std::string_view dosPath) const {
  const Walked w = Walk(dosPath);
  if (w.error != 0) return {{}, w.error};
  if (w.leavesDrive) return {{}, dos_error::kFileNotFound};
  return {HostPath(w), 0};
}

fs::path Dos::CurrentHostDir() const {
  Walked w;
  w.drive = currentDrive_;
  w.host = currentHost_[static_cast<std::size_t>(currentDrive_)];
  return HostPath(w);
}

std::string Dos::GetCurrentDir(std::size_t limit) const {
  std::string s = JoinDos(currentDrive_, currentDos_[static_cast<std::size_t>(currentDrive_)]);
  if (s.size() > limit) s.resize(limit);
  return s;
}

void Dos::Fail(int code, IoMode mode, SourceLocation where) {
  if (mode == IoMode::kStop) StopWithRunTimeError(code, where);
  lastIoResult_ = code;
}

int Dos::LastIoResult() {
  const int code = lastIoResult_;
  lastIoResult_ = 0;
  return code;
}

void Dos::ChangeDir(std::string_view path, IoMode mode, SourceLocation where) {
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    // The drive changes first, even where the directory then cannot.
    const int drive = DriveIndex(rest[0]);
    if (drive < 0 || !drives_.roots[static_cast<std::size_t>(drive)]) {
      return Fail(dos_error::kInvalidDrive, mode, where);
    }
    currentDrive_ = drive;
    [[maybe_unused]] const int ignored = ::chdir(CurrentHostDir().c_str());
    rest.remove_prefix(2);
  }
  if (!rest.empty()) {
    const Walked w = Walk(rest);
    if (w.error == dos_error::kInvalidDrive) return Fail(w.error, mode, where);
    struct stat st;
    if (w.error != 0 || w.leavesDrive || ::stat(HostPath(w).c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || JoinDos(w.drive, w.dos).size() > kMaxDirPath) {
      return Fail(dos_error::kPathNotFound, mode, where);
    }
    currentHost_[static_cast<std::size_t>(w.drive)] = w.host;
    currentDos_[static_cast<std::size_t>(w.drive)] = w.dos;
  } else if (path.empty()) {
    return Fail(dos_error::kPathNotFound, mode, where);
  }
  // The host's working folder follows, so that a child starts where we stand.
  [[maybe_unused]] const int ignored = ::chdir(CurrentHostDir().c_str());
}

void Dos::MakeDir(std::string_view path, IoMode mode, SourceLocation where) {
  const Walked w = Walk(path);
  if (w.error != 0) return Fail(w.error, mode, where);
  const fs::path host = HostPath(w);
  struct stat st;
  if (w.host.empty() || w.leavesDrive || ::lstat(host.c_str(), &st) == 0) {
    return Fail(dos_error::kAccessDenied, mode, where);
  }
  if (JoinDos(w.drive, w.dos).size() > kMaxDirPath) {
    return Fail(dos_error::kPathNotFound, mode, where);
  }
  if (::mkdir(host.c_str(), 0777) != 0) Fail(DosCodeFromErrno(errno, false), mode, where);
}

Text<255> Dos::GetEnvVar(std::string_view name) const {
  // DOS keeps every name in upper case. The host may hold a name in other
  // case too ("ComSpec"); the upper-case one wins, whatever the order.
  const std::string wanted = AsciiUpper(name);
  std::optional<std::string_view> other;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    if (entry.substr(0, eq) == wanted) return Text<255>(entry.substr(eq + 1));
    if (!other && AsciiUpper(entry.substr(0, eq)) == wanted) other = entry.substr(eq + 1);
  }
  return other ? Text<255>(*other) : Text<255>();
}

void Dos::RunProgram(std::string_view path, std::string_view tail) {
  const std::string dosPath(path.substr(0, kMaxProgramPath));
  const Resolved r = Resolve(dosPath);
  if (r.error != 0) return;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(r.host.c_str(), X_OK) != 0) {
    return;
  }
  launcher_.Run({dosPath, r.host, std::string(tail.substr(0, kMaxTail)), CurrentHostDir()});
}

bool Dos::IsPrinterDevice(std::string_view dosPath) {
  std::string name = AsciiUpper(dosPath);
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name == "PRN" || name == "LPT1";
}

void Dos::CheckPrinterSetting() { dos_internal::CheckPrinterSetting(); }

void Dos::OpenPrinter() {
  if (!printer_.IsOpen()) printer_ = TextFile(dos_internal::MakePrinterSink());
}

void Dos::ClosePrinter(SourceLocation where) {
  if (printer_.IsOpen()) printer_.CloseFile(where);
}

TextFile& Dos::Printer() {
  OpenPrinter();
  return printer_;
}

}  // namespace kx
