// The one place where a DOS path becomes an access to the host. Each drive
// is an open handle on its root folder, and each drive's current directory
// a handle on the folder itself. A path is walked from one of them a name at
// a time, each name opened relative to the folder handle before it and never
// followed by the host: the walk reads links itself and follows only those
// that stay beneath the drive's root. So whatever is opened, created,
// replaced or run lies beneath the drive at the moment it is used, even
// where a link is swapped between a look and a use.
#pragma once

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_devices.h"
#include "platform/host/unique_fd.h"

namespace kx {

struct DriveTable;

// The folders from a drive's root down to one folder, as the host has them
// (links followed): [0] is the root, back() the folder. A link's ".." climbs
// this chain.
using HostChain = std::vector<SharedFd>;

// One name of a DOS folder below its drive's root.
struct DosStep {
  HostChain chain;   // the folder is chain.back()
  std::string host;  // the host name the walk took (a link's own name)
  std::string dos;   // its DOS form: code page 437, upper case
};
// A DOS folder as the names below the root; empty for the root. DOS ".."
// goes back the way the walk came (one step up), not to a link's target's
// parent.
using DosFolder = std::vector<DosStep>;

// Where one host name leads, links followed.
struct Reached {
  int error = 0;        // DOS code: the way there failed
  bool leaves = false;  // a link on the way leads out of the drive
  bool linked = false;  // the name itself is a link
  bool exists = false;  // something is there (else: parent/name is where it would go)
  HostChain parent;     // the folder that holds it
  std::string name;     // its name there; empty where a link ended in "." or ".."
  SharedFd handle;      // O_PATH handle on it, when it exists
  struct stat st {};    // its kind and mode, when it exists
  HostChain self;       // set where `name` is empty: the folder itself

  bool IsFolder() const { return exists && S_ISDIR(st.st_mode); }
  bool IsFile() const { return exists && S_ISREG(st.st_mode); }
  // The chain down to this folder (IsFolder() only).
  HostChain AsFolder() const;
};

// A DOS path walked.
struct Walked {
  int error = 0;  // DOS code
  int drive = -1;
  DosFolder folder;    // the DOS folder that holds the final name
  bool named = false;  // false where the path ends at a folder ("C:", "\", "..")
  std::string host;    // the final name as found, or as it would be made
  std::string dos;     // the final name's DOS form
  Reached entry;       // where the final name leads (for an unnamed path: the folder)
  // Set where the final name is a DOS device's (dos_devices.h): nothing on
  // the host is looked at under it, and `entry` leads nowhere, so that no
  // file is opened or made there. The folders on the way were walked as
  // for a file.
  std::optional<DosDevice> device;

  // The DOS text "C:\GAMES\KUBARIX" of the folder, with the final name.
  std::string DosText() const;
};

class DriveAccess {
 public:
  // Opens each drive's root (roots in canonical form), or takes the handle
  // the table holds for it. A root that cannot be opened makes its drive
  // one that does not exist.
  explicit DriveAccess(const DriveTable& drives);

  bool HasDrive(int drive) const;
  const std::filesystem::path& RootPath(int drive) const;

  // Makes `relative` (host names below the drive's root, taken exactly as
  // they are) the drive's current directory; false where it is no folder.
  bool StartIn(int drive, const std::filesystem::path& relative);
  const DosFolder& Current(int drive) const;
  void SetCurrent(int drive, DosFolder folder);
  // The handle on the drive's current directory.
  const SharedFd& CurrentHandle(int drive) const;

  // Walks a DOS path from its drive's root ("\..."), or from the drive's
  // current directory; "\" and "/" both separate names. Each name matches a
  // host entry exactly, else the first in byte order among those whose DOS
  // form is the same; a name that matches nothing is given as it would be
  // made, in upper case. A device name as the final name gives the device;
  // on the way to it, it is a folder that is not there (path not found).
  Walked Walk(std::string_view dosPath, int currentDrive) const;

 private:
  // Where `name` in folder `at` leads: links followed beneath the drive.
  Reached Follow(int drive, HostChain at, std::string name, int& hops) const;
  // As Follow for a DOS name: the exact name first, then a namesake.
  Reached Lookup(int drive, const HostChain& at, std::string_view dosName,
                 std::string& found) const;

  std::array<std::optional<std::filesystem::path>, 26> rootPaths_;
  std::array<SharedFd, 26> roots_;
  std::array<DosFolder, 26> current_;
};

// Opens the file the walk reached, with `flags` (O_RDONLY, O_RDWR, ...),
// checking that the name still leads to the very file that was walked to;
// -1 with errno set otherwise (ELOOP where it changed under the walk).
UniqueFd OpenReached(const Reached& reached, int flags);

// The canonical path of the open folder `fd`, as the kernel reached it: one
// look at /proc/self/fd instead of one look per name on the way (what
// realpath does). None where /proc does not say (not mounted, or the
// folder deleted).
std::optional<std::filesystem::path> ReachedPath(int fd);

// The canonical form of the folder `folder`: opened once and named by
// ReachedPath; where that cannot tell, as std::filesystem::canonical has
// it (`error` set where that fails too).
std::filesystem::path CanonicalFolder(const std::filesystem::path& folder, std::error_code& error);

// 0 for A or a, up to 25 for Z; -1 for anything else.
int DriveIndex(char letter);
// "C:\GAMES\KUBARIX" from the drive and its folder's names, and `last`
// (may be null) after them.
std::string JoinDos(int drive, const DosFolder& folder, const std::string* last = nullptr);

// A DOS name (code page 437) as DOS cut it: its first 8 characters, and of
// what follows the first dot the first 3 up to any further dot
// ("LANGERNAME.TEXT" is "LANGERNA.TEX"). A name with nothing before its dot
// stays as it is.
std::string DosCutName(std::string_view dosName);

// The DOS form of a host name: code page 437, upper case.
std::string DosNameOf(const std::string& hostName);

// Whether a host name is one that DOS could hold: 1 to 8 characters, then
// a dot and up to 3 more, all of code page 437, with no blank, control
// character or any of "*+,./:;<=>?[\]|, and no device name. Only such
// names make up a current directory, and so what GetCurrentDir shows, what
// a program builds its command lines from and what the DOS emulator is
// told: a folder with another name is refused as a current directory
// instead of getting a made-up short name ("MEINES~1") that our walk and
// the DOS emulator would each make differently.
bool IsDosName(const std::string& hostName);

// Two host names of one folder with the same DOS form, found on the way
// from a drive's root down through `hostFolders` (host names, each a folder
// below the one before; a link ends the way).
struct SharedDosName {
  std::vector<std::string> folder;  // DOS forms of the folders below the root
  std::string dos;                  // the DOS form the names share
};
// The first such pair in the root or any folder on the way; none where
// every name is alone (or a folder cannot be read).
std::optional<SharedDosName> FindSharedDosName(const std::filesystem::path& root,
                                               const std::vector<std::string>& hostFolders);

// One name of a folder opened with `flags`, never following a link and never
// leaving the folder (openat2 with RESOLVE_BENEATH where the kernel has it).
int OpenBeneath(int dirFd, const std::string& name, int flags);

// The entry of the folder `dirFd` that the DOS name `dosName` (code page
// 437) reaches, as every path on a drive is resolved: an entry of exactly
// that name, else the first in byte order of those whose DOS form it is;
// none where nothing answers to it.
std::optional<std::string> EntryForDosName(int dirFd, std::string_view dosName);

}  // namespace kx
