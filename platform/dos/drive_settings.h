// The drive table from the KUBARIX_DRIVE_A..Z settings, or the safe default
// machine when none is set: A: the package folder, C: a folder of the
// user's own. The folder a program starts in follows from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos/dos.h"

namespace kx {

// The user's data folder of the package: $XDG_DATA_HOME/kubarix, else
// ~/.local/share/kubarix (a relative XDG_DATA_HOME counts as unset). Throws
// std::runtime_error when there is neither a HOME nor an XDG_DATA_HOME.
std::filesystem::path UserDataDir();

// True when `p` is `root` or lies below it (both in canonical form).
bool IsWithin(const std::filesystem::path& p, const std::filesystem::path& root);

// True when any of KUBARIX_DRIVE_A..Z is set.
bool AnyDriveSetting();

// The host folder of one drive setting (`name`=`value`) as an absolute path;
// a value that names no folder throws std::runtime_error naming the setting.
std::filesystem::path DriveRootFromSetting(const std::string& name, const std::string& value);

// The drive table of the KUBARIX_DRIVE_A..Z settings: only the set drives;
// a relative folder is made absolute in the environment too, for the
// children. When none is set: A: is `packageDir`, C: is UserDataDir()/C,
// made for the user alone when missing and refused where another user
// could put or swap something in it or above it (as OpenOwnFolder checks);
// the host's root is never a drive. The table so made is put into the
// environment, so that every child sees the same drives. A value that
// cannot be used throws std::runtime_error naming the setting.
DriveTable DrivesFromEnvironment(const std::filesystem::path& packageDir);

// The folder a program starts in: `workingDir` where it lies on one of the
// drives; else, on the default drives, the root of A:. On drives a user set,
// `workingDir` stays, and the DOS services refuse it with a message that
// names the settings.
std::filesystem::path StartFolder(const DriveTable& drives, const std::filesystem::path& workingDir,
                                  bool defaultDrives);

// The DOS path ("A:\SUB\FILE.EXT", upper case) of a host file on one of the
// drives, the drive holding it most deeply; none when it lies on no drive or
// the path would be too long for DOS.
std::optional<std::string> DosPathOf(const DriveTable& drives, const std::filesystem::path& host);

// Sets COMSPEC, where it is unset, to the COMMAND.COM beside `programDir`
// when that file exists and lies on a drive.
void SetDefaultComspec(const DriveTable& drives, const std::filesystem::path& programDir);

}  // namespace kx
