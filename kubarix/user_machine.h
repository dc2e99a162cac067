// Each user's machine of the kubarix command: drive A: a copy of the
// installed package that the user's own files live beside, drive C: the
// user's hard disk.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kx::launcher {

// The folder of the installed package, found from the command's own place:
// `fromBin` relative to the command's folder as installed, else the build
// tree's package folder beside it. Empty when there is none.
std::filesystem::path FindPackage(const std::filesystem::path& commandDir,
                                  const std::filesystem::path& fromBin);

// What the package's files are: its version, folder and every file's name,
// size and time. A copy made from other contents is out of date.
std::string PackageStamp(const std::filesystem::path& package, const std::string& version);

// What a refresh of drive A: did: whether it copied, and the package's
// files that it left because they are the user's.
struct CopyOutcome {
  bool copied = false;
  std::vector<std::string> kept;
};

// Brings drive A: (the folder A in the user's own data folder `dataFd`, host
// path `data`) up to date with `package`, whose description is
// `description` (PackageStamp), holding a lock on the data folder so that
// starts at the same time take turns. Every file is written under a name of
// its own, made whole on the disk and then renamed over its name; the stamp
// `package-stamp` in the data folder, written last, records what was put
// there (size, time, content hash). A file that is as it was put there is
// brought up to date; one that is missing, or a part cut short of the
// package's file, is copied again; one that the user replaced or changed,
// or put there first, stays. KUBARIX.CFG and WALHALLA.TXT are never copied
// and WALHALLA.DAT only where the copy has none (in any case of its name).
// Throws std::runtime_error naming the host file that failed.
CopyOutcome UpdatePackageCopy(const std::filesystem::path& package, int dataFd,
                              const std::filesystem::path& data, const std::string& description);

}  // namespace kx::launcher
