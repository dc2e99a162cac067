// The drive settings and the default machine of a program started without
// them.
#include "platform/dos/drive_settings.h"

#include <fcntl.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/host/ascii_case.h"
#include "platform/host/cp437.h"
#include "platform/host/host_text.h"
#include "platform/host/own_folder.h"

namespace kx {
namespace fs = std::filesystem;

namespace {

// The longest DOS path: 3 for "C:\" and 64 for the folders, plus a file name.
constexpr std::size_t kMaxDosPath = 79;

// Runs nothing: a Dos used only to name paths never starts a program.
class NoLauncher : public ProgramLauncher {
 public:
  void Run(const RunRequest&) override {}
};

std::string DriveVariable(int index) {
  return std::string("KUBARIX_DRIVE_") + static_cast<char>('A' + index);
}

DriveTable DefaultDrives(const fs::path& packageDir) {
  if (packageDir.empty()) {
    throw std::runtime_error(
        HostText("the folder of the running program cannot be found for drive A:; set "
                 "KUBARIX_DRIVE_A and KUBARIX_DRIVE_C to the host folders of the drives."));
  }
  // Made and checked as the kubarix command does: a folder someone else
  // made first in a shared XDG_DATA_HOME, or could swap, is not drive C:.
  const fs::path data = UserDataDir();
  fs::path hardDisk = data / "C";
  UniqueFd hardDiskFd;
  try {
    const OwnFolder own = OpenOwnFolder(data, "XDG_DATA_HOME");
    hardDiskFd = OpenOwnSubfolder(own.fd.get(), own.path, "C", "XDG_DATA_HOME");
    hardDisk = own.path / "C";
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(Fill(HostText("the folder {1} for drive C: cannot be made ({2}); "
                                           "set KUBARIX_DRIVE_C to a host folder for drive C:."),
                                  {hardDisk.string(), error.what()}));
  }
  DriveTable table;
  table.roots[0] = fs::absolute(packageDir);
  table.roots[2] = fs::absolute(hardDisk);
  // The folder the checks opened is the drive: it is not looked up again.
  table.handles[2] = Share(std::move(hardDiskFd));
  // The children must see the same machine, wherever they are started.
  ::setenv("KUBARIX_DRIVE_A", table.roots[0]->c_str(), 1);
  ::setenv("KUBARIX_DRIVE_C", table.roots[2]->c_str(), 1);
  return table;
}

}  // namespace

// True when `p` is `root` or lies below it (both in canonical form).
bool IsWithin(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // the trailing "" of "/x/"
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

fs::path UserDataDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') return fs::path(data) / "kubarix";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') {
    throw std::runtime_error(
        HostText("there is no HOME or XDG_DATA_HOME for the folder of drive C:; set "
                 "KUBARIX_DRIVE_A and KUBARIX_DRIVE_C to the host folders of the drives."));
  }
  return fs::path(home) / ".local" / "share" / "kubarix";
}

namespace {

// The folder of a drive setting, opened: the check that it is a folder, and
// the handle the drive then keeps.
UniqueFd OpenDriveRoot(const std::string& name, const std::string& value) {
  UniqueFd fd;
  if (!value.empty()) fd.reset(::open(value.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    throw std::runtime_error(Fill(HostText("{1}=\"{2}\" does not name a folder; each "
                                           "KUBARIX_DRIVE_ setting must be the host folder "
                                           "that is the root of its drive."),
                                  {name, value}));
  }
  return fd;
}

}  // namespace

fs::path DriveRootFromSetting(const std::string& name, const std::string& value) {
  OpenDriveRoot(name, value);
  std::error_code ec;
  return fs::absolute(value, ec);
}

bool AnyDriveSetting() {
  for (int i = 0; i < 26; ++i) {
    if (std::getenv(DriveVariable(i).c_str()) != nullptr) return true;
  }
  return false;
}

DriveTable DrivesFromEnvironment(const fs::path& packageDir) {
  if (!AnyDriveSetting()) return DefaultDrives(packageDir);
  DriveTable table;
  for (int i = 0; i < 26; ++i) {
    const std::string name = DriveVariable(i);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    UniqueFd handle = OpenDriveRoot(name, value);
    std::error_code ec;
    const fs::path root = fs::absolute(value, ec);
    // Children start in the current directory, wherever that is: they must
    // find the same folder.
    if (fs::path(value).is_relative()) ::setenv(name.c_str(), root.c_str(), 1);
    table.roots[static_cast<std::size_t>(i)] = root;
    table.handles[static_cast<std::size_t>(i)] = Share(std::move(handle));
  }
  return table;
}

fs::path StartFolder(const DriveTable& drives, const fs::path& workingDir, bool defaultDrives) {
  if (!defaultDrives || !drives.roots[0]) return workingDir;
  std::error_code ec;
  const fs::path start = CanonicalFolder(workingDir, ec);
  if (!ec) {
    for (std::size_t d = 0; d < drives.roots.size(); ++d) {
      if (!drives.roots[d]) continue;
      ec.clear();
      // The root the table holds open is named from its handle.
      std::optional<fs::path> canonicalRoot;
      if (drives.handles[d]) canonicalRoot = ReachedPath(drives.handles[d]->get());
      if (!canonicalRoot) canonicalRoot = fs::canonical(*drives.roots[d], ec);
      if (!ec && IsWithin(start, *canonicalRoot)) return workingDir;
    }
  }
  return *drives.roots[0];
}

std::optional<std::string> DosPathOf(const DriveTable& drives, const std::filesystem::path& host) {
  // The folder is named as DOS names a start folder there: the drive that
  // holds it most deeply, names in code page 437 and upper case.
  NoLauncher none;
  std::string dos;
  try {
    const Dos folder(drives, host.parent_path(), none);
    dos = folder.GetCurrentDir(kMaxDosPath);
  } catch (const std::runtime_error&) {
    return std::nullopt;  // on no drive, or too deep for DOS
  }
  if (!dos.ends_with('\\')) dos += '\\';
  dos += AsciiUpper(Cp437(host.filename().string()));
  if (dos.size() > kMaxDosPath) return std::nullopt;
  return dos;
}

void SetDefaultComspec(const DriveTable& drives, const std::filesystem::path& programDir) {
  if (std::getenv("COMSPEC") != nullptr) return;
  // The file beside the program, its name in any case.
  std::optional<std::filesystem::path> found;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(programDir)) {
      if (AsciiUpper(entry.path().filename().string()) == "COMMAND.COM") {
        found = entry.path();
        if (entry.path().filename() == "COMMAND.COM") break;
      }
    }
  } catch (const std::filesystem::filesystem_error&) {
    return;  // an unreadable folder: no default
  }
  if (!found) return;
  if (const std::optional<std::string> dos = DosPathOf(drives, *found)) {
    setenv("COMSPEC", dos->c_str(), 1);
  }
}

}  // namespace kx
