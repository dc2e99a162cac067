// `kubarix lesen FILE` with FILE a file of the host (notiz.txt,
// ~/notiz.txt): its folder becomes a drive of its own for that run and the
// viewer gets the file's DOS path on it. A DOS path (A:\KUBARIX.DOK,
// KUBARIX.DOK when no such host file is there) goes to the viewer as it is.
// A path with a slash is always the host's: a file missing from a folder
// that is there goes to the viewer as well, which says it is not there.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kx::launcher {

struct HostDocument {
  char drive = 0;                // the drive letter given to the folder
  std::filesystem::path folder;  // the file's folder, absolute
  std::string dosPath;           // "D:\NOTIZ.TXT"
};

// Whether a drive letter is taken already (its KUBARIX_DRIVE_ setting).
using DriveTaken = std::function<bool(char drive)>;

// The working folder, asked for only by a relative path: one deleted under
// the shell (its message thrown) refuses a relative host path and makes a
// bare name a DOS path.
using WorkingDir = std::function<std::filesystem::path()>;

// The host document that `argument` names from `workingDir`; none when it
// is a DOS path: one with a drive letter or a backslash, or a name without
// a slash that names no host file. Throws std::runtime_error, saying why,
// for a host file that cannot be shown (in the root folder, a name DOS
// cannot hold, no drive letter left) and for a host path that names no
// file of a folder that is there (a folder, a device, a file in a folder
// that is missing).
std::optional<HostDocument> HostDocumentOf(const std::string& argument,
                                           const WorkingDir& workingDir, const DriveTaken& taken);

}  // namespace kx::launcher
