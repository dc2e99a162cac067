// Drives and the current directory, directories, the environment and
// running a program.
#include "platform/dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/dos/dos_devices.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_program_runner.h"
#include "platform/dos/drive_settings.h"
#include "platform/dos/package_program_script.h"
#include "platform/host/ascii_case.h"
#include "platform/host/cp437.h"
#include "platform/host/host_text.h"
#include "platform/host/program_exit.h"
#include "platform/printer/printer.h"
#include "platform/printer/printer_setting.h"

extern char** environ;

namespace kx {
namespace fs = std::filesystem;

namespace {

// The longest DOS path of a directory, drive letter included ("C:\" + 64).
constexpr std::size_t kMaxDirPath = 67;
constexpr std::size_t kMaxProgramPath = 79;
constexpr std::size_t kMaxTail = 126;

std::size_t Depth(const fs::path& p) {
  return static_cast<std::size_t>(std::distance(p.begin(), p.end()));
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

namespace {

// The canonical form of each drive's folder, so that links to its places can
// be told by their text. Each root is opened once here (or was by whoever
// made the table) and named from its handle, which the drive then keeps.
DriveTable Canonical(DriveTable drives) {
  for (std::size_t d = 0; d < drives.roots.size(); ++d) {
    std::optional<fs::path>& root = drives.roots[d];
    if (!root) continue;
    SharedFd& handle = drives.handles[d];
    if (!handle) {
      UniqueFd opened(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (opened.valid()) handle = Share(std::move(opened));
    }
    if (handle) {
      if (std::optional<fs::path> reached = ReachedPath(handle->get())) {
        root = std::move(*reached);
        continue;
      }
    }
    std::error_code ec;
    fs::path canonical = fs::canonical(*root, ec);
    root = ec ? fs::absolute(*root, ec).lexically_normal() : canonical;
  }
  return drives;
}

}  // namespace

Dos::Dos(DriveTable drives, fs::path startDir, ProgramLauncher& launcher, FileWriter& writer)
    : drives_(Canonical(std::move(drives))),
      access_(drives_),
      launcher_(launcher),
      writer_(writer) {
  std::error_code ec;
  const fs::path start = CanonicalFolder(startDir, ec);
  if (ec) {
    throw std::runtime_error(
        Fill(HostText("The working folder {1} cannot be used as a DOS directory: {2}."),
             {startDir.string(), HostErrorText(ec.value())}));
  }
  int best = -1;
  for (int d = 0; d < 26; ++d) {
    const auto& root = drives_.roots[static_cast<std::size_t>(d)];
    if (!root || !access_.HasDrive(d) || !IsWithin(start, *root)) continue;
    if (best < 0 || Depth(*root) > Depth(*drives_.roots[static_cast<std::size_t>(best)])) best = d;
  }
  if (best < 0) {
    throw std::runtime_error(Fill(HostText("The working folder {1} lies on no DOS drive. Set "
                                           "one of KUBARIX_DRIVE_A to KUBARIX_DRIVE_Z to a "
                                           "host folder that holds it."),
                                  {start.string()}));
  }
  const auto b = static_cast<std::size_t>(best);
  if (!access_.StartIn(best, start.lexically_relative(*drives_.roots[b]))) {
    throw std::runtime_error(Fill(HostText("The working folder {1} cannot be used as a DOS "
                                           "directory: it changed while it was looked at."),
                                  {startDir.string()}));
  }
  for (const DosStep& step : access_.Current(best)) {
    if (IsDosName(step.host)) continue;
    throw std::runtime_error(
        Fill(HostText("The working folder {1} cannot be a DOS directory: \"{2}\" is no DOS name "
                      "(up to 8 characters, a dot and up to 3 more, of code page 437, without "
                      "blanks). Rename that folder, or start the program in another one."),
             {start.string(), step.host}));
  }
  const std::string dosPath = JoinDos(best, access_.Current(best));
  if (dosPath.size() > kMaxDirPath) {
    throw std::runtime_error(
        Fill(HostText("The working folder {1} is {2} ({3} characters) in DOS, which allows at "
                      "most 67. Set one of KUBARIX_DRIVE_A to KUBARIX_DRIVE_Z to a folder "
                      "closer to it."),
             {start.string(), dosPath, std::to_string(dosPath.size())}));
  }
  currentDrive_ = best;
}

Walked Dos::Walk(std::string_view dosPath) const { return access_.Walk(dosPath, currentDrive_); }

fs::path Dos::HostPath(const Walked& walked) const {
  fs::path p = *drives_.roots[static_cast<std::size_t>(walked.drive)];
  for (const auto& step : walked.folder) p /= step.host;
  if (walked.named) p /= walked.host;
  return p;
}

Dos::Resolved Dos::Resolve(std::string_view dosPath) const {
  const Walked w = Walk(dosPath);
  if (w.error != 0) return {{}, w.error};
  if (w.device) return {{}, dos_error::kAccessDenied};
  if (w.entry.leaves) return {{}, dos_error::kFileNotFound};
  return {HostPath(w), 0};
}

Dos::HostFile Dos::OpenHostFile(std::string_view path) const {
  HostFile file;
  const Walked w = Walk(path);
  if (w.error != 0) {
    file.error = w.error;
  } else if (w.device) {
    file.dosDevice = w.device;
  } else if (w.entry.leaves || !w.entry.exists) {
    file.error = dos_error::kFileNotFound;
  } else if (!w.entry.IsFile()) {
    file.error = dos_error::kAccessDenied;
  } else {
    file.fd = OpenReached(w.entry, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file.fd.valid()) {
      file.error = DosCodeFromErrno(errno, true);
    } else {
      ::fcntl(file.fd.get(), F_SETFL, ::fcntl(file.fd.get(), F_GETFL) & ~O_NONBLOCK);
    }
  }
  return file;
}

Dos::EntryInfo Dos::Inspect(std::string_view path) const {
  EntryInfo info;
  const Walked w = Walk(path);
  info.error = w.error;
  info.dosDevice = w.device;
  if (w.error != 0 || w.device || w.entry.leaves || !w.entry.exists) return info;
  info.exists = true;
  info.folder = w.entry.IsFolder();
  info.device = w.entry.st.st_dev;
  info.inode = w.entry.st.st_ino;
  info.size = static_cast<std::uint64_t>(w.entry.st.st_size);
  return info;
}

fs::path Dos::CurrentHostDir() const {
  Walked w;
  w.drive = currentDrive_;
  w.folder = access_.Current(currentDrive_);
  return HostPath(w);
}

std::string Dos::GetCurrentDir(std::size_t limit) const {
  std::string s = JoinDos(currentDrive_, access_.Current(currentDrive_));
  if (s.size() > limit) s.resize(limit);
  return s;
}

void Dos::FollowWithWorkingFolder() const {
  [[maybe_unused]] const int ignored = ::fchdir(access_.CurrentHandle(currentDrive_)->get());
}

void Dos::Fail(int code, IoMode mode, SourceLocation where, std::string hostDetail) {
  if (mode == IoMode::kStop) StopWithRunTimeError(code, std::move(hostDetail), where);
  lastIoResult_ = code;
}

std::string Dos::HostDetail(const char* text, const Walked& walked) const {
  return Fill(text, {HostPath(walked).string()});
}

std::string Dos::CreateDetail(const Walked& walked) const {
  if (walked.error != 0 || walked.device || walked.entry.leaves) return {};
  return HostDetail(HostText("the file {1} cannot be written"), walked);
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
    if (!access_.HasDrive(drive)) return Fail(dos_error::kInvalidDrive, mode, where);
    currentDrive_ = drive;
    FollowWithWorkingFolder();
    rest.remove_prefix(2);
  }
  if (!rest.empty()) {
    const Walked w = Walk(rest);
    if (w.error == dos_error::kInvalidDrive) return Fail(w.error, mode, where);
    if (w.error != 0 || w.entry.leaves || !w.entry.IsFolder() || w.DosText().size() > kMaxDirPath) {
      return Fail(dos_error::kPathNotFound, mode, where);
    }
    DosFolder folder = w.folder;
    if (w.named) folder.push_back({w.entry.AsFolder(), w.host, w.dos});
    // Only DOS names become the current directory (see IsDosName).
    for (const DosStep& step : folder) {
      if (!IsDosName(step.host)) return Fail(dos_error::kPathNotFound, mode, where);
    }
    access_.SetCurrent(w.drive, std::move(folder));
  } else if (path.empty()) {
    return Fail(dos_error::kPathNotFound, mode, where);
  }
  FollowWithWorkingFolder();
}

void Dos::MakeDir(std::string_view path, IoMode mode, SourceLocation where) {
  const Walked w = Walk(path);
  if (w.error != 0) return Fail(w.error, mode, where);
  if (!w.named || w.device || w.entry.leaves || w.entry.linked || w.entry.exists) {
    return Fail(dos_error::kAccessDenied, mode, where);
  }
  if (w.DosText().size() > kMaxDirPath) return Fail(dos_error::kPathNotFound, mode, where);
  // Made by its name in the folder's handle: a link put there since the
  // walk makes it fail (the name is taken), it is never followed.
  if (::mkdirat(w.entry.parent.back()->get(), w.entry.name.c_str(), 0777) != 0) {
    const int code = DosCodeFromErrno(errno, false);
    Fail(code, mode, where, HostDetail(HostText("the folder {1} cannot be made"), w));
  }
}

void Dos::SetDefaultComspecOnFirstUse(fs::path programDir) {
  comspecBeside_ = std::move(programDir);
}

void Dos::SetPendingComspec() const {
  if (!comspecBeside_) return;
  const fs::path programDir = std::move(*comspecBeside_);
  comspecBeside_.reset();
  SetDefaultComspec(drives_, programDir);
}

Text<255> Dos::GetEnvVar(std::string_view name) const {
  SetPendingComspec();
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
  childReturnCode_ = kNothingRun;
  SetPendingComspec();  // the child finds it in the environment
  const std::string dosPath(path.substr(0, kMaxProgramPath));
  const Walked w = Walk(dosPath);
  if (w.error != 0 || w.entry.leaves || !w.entry.IsFile()) return;
  const int program = w.entry.handle->get();
  // A DOS program goes to the DOS emulator, whatever its permission bits.
  std::optional<PackageProgramScript> script;
  {
    const UniqueFd file = OpenReached(w.entry, O_RDONLY);
    if (file.get() >= 0) script = ReadPackageProgramScript(file.get());
    if (file.get() >= 0 && IsDosProgram(ReadProgramHead(file.get()), w.host)) {
      if (dosPrograms_ != nullptr) {
        std::array<std::vector<std::string>, 26> currentDirs;
        for (int d = 0; d < 26; ++d) {
          if (!access_.HasDrive(d)) continue;
          for (const DosStep& step : access_.Current(d)) {
            currentDirs[static_cast<std::size_t>(d)].push_back(step.host);
          }
        }
        const DosProgramEnd end = dosPrograms_->RunDosProgram(
            {drives_, currentDrive_, std::move(currentDirs), HostPath(w), dosPath,
             std::string(tail.substr(0, kMaxTail))});
        if (end.ran) childReturnCode_ = end.exitCode.value_or(kCodeUnknown);
      }
      return;
    }
  }
  if (::faccessat(program, "", X_OK, AT_EMPTY_PATH | AT_EACCESS) != 0) {
    // A kernel without faccessat2 cannot ask a handle: the mode bits tell.
    if (errno != EINVAL && errno != ENOSYS) return;
    if ((w.entry.st.st_mode & 0111) == 0) return;
  }
  RunRequest request{dosPath, HostPath(w), std::string(tail.substr(0, kMaxTail)), CurrentHostDir()};
  request.programFd = program;
  request.dirFd = access_.CurrentHandle(currentDrive_)->get();
  if (script) {
    request.packageProgram = script->program;
    request.packageInterpreter = script->interpreter;
  }
  launcher_.Run(request);
  childReturnCode_ = launcher_.LastExitCode();
}

bool Dos::IsPrinterDevice(std::string_view dosPath) {
  const std::optional<DosDevice> device = DosDeviceOf(dosPath);
  return device && device->kind == DosDeviceKind::kPrinter;
}

void Dos::CheckPrinterSetting() { kx::CheckPrinterSetting(); }

void Dos::OpenPrinter() {
  if (!printer_.IsOpen()) {
    printer_ = TextFile(MakePrinterSink(printerBreak_, printerJobName_));
  }
}

void Dos::ClosePrinter(SourceLocation where) {
  if (printer_.IsOpen()) printer_.CloseFile(where);
}

TextFile& Dos::Printer() {
  OpenPrinter();
  return printer_;
}

}  // namespace kx
