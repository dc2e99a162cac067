// Each user's machine of the kubarix command: drive A: a copy of the
// installed package that the user's own files live beside, drive C: the
// user's hard disk.
#pragma once

#include <filesystem>
#include <string>

namespace kx::launcher {

// The folder of the installed package, found from the command's own place:
// `fromBin` relative to the command's folder as installed, else the build
// tree's package folder beside it. Empty when there is none.
std::filesystem::path FindPackage(const std::filesystem::path& commandDir,
                                  const std::filesystem::path& fromBin);

// What the package's files are: its version, folder and every file's name,
// size and time. A copy made from other contents is out of date.
std::string PackageStamp(const std::filesystem::path& package, const std::string& version);

// Brings `copy` up to date with `package` where the stamp in `stampFile`
// differs from `stamp`, making it first where it is missing. The programs,
// documents and COMMAND.COM are replaced; KUBARIX.CFG and WALHALLA.TXT are
// never copied and WALHALLA.DAT only where the copy has none (in any case
// of its name): they are the user's. Files are written beside their names
// and renamed over them, inside the copy's folder opened once, so that no
// link in it is followed. Returns whether it copied. Throws
// std::runtime_error naming the host file that failed.
bool UpdatePackageCopy(const std::filesystem::path& package, const std::filesystem::path& copy,
                       const std::filesystem::path& stampFile, const std::string& stamp);

}  // namespace kx::launcher
