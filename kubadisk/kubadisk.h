// KUBADISK, the hard-disk installer: makes C:\GAMES\KUBARIX and copies the
// package into it, one file at a time, through the command interpreter.
#pragma once

#include <array>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/host/text.h"
#include "platform/screen/console.h"

namespace kx::kubadisk {

inline constexpr std::string_view kGamesDir = "C:\\GAMES";
inline constexpr std::string_view kTargetDir = "C:\\GAMES\\KUBARIX";

// The files of the package, in the order they are copied. The user's
// KUBARIX.CFG and WALHALLA.DAT are not among them, so a repeated
// installation never touches them.
inline constexpr std::array<std::string_view, 8> kCopyList = {
    "KUBARIX.EXE", "KUBAHOME.EXE", "HEROSHOW.EXE", "INSTALL.EXE",
    "KUBARIX.DOK", "LESEN.COM",    "LESEN.DOK",    "KUBADISK.EXE",
};

// Enters C:\GAMES (making it first where it is missing) and makes
// C:\GAMES\KUBARIX; a KUBARIX folder that is already there is used as it
// is. Every other failure stops the program with its run-time error.
void MakeTargetDirectory(Dos& dos);

// Shows the two paths, red and green, and has the command interpreter copy
// the file. Whatever the interpreter writes follows on the same screen.
// True when the interpreter ran, ended with exit code 0 (or one that is not
// known, as for a DOS program in DOSBox), and the target is now a file of
// the source's size.
bool CopyPackageFile(Console& console, Dos& dos, std::string_view sourcePath,
                     std::string_view destinationPath);

// Clears the screen, copies the eight files from `sourceDir`, shows the
// closing line and waits for Return. Where a copy failed, the closing line
// says so and names the first file that is missing (two lines then: the
// failure, and "Drücken Sie Return"). True when every file was copied.
bool CopyPackage(Console& console, Dos& dos, std::string_view sourceDir);

// The main block: the source folder is the current directory at the start.
// An installation that failed ends with exit code 1, its screen standing.
void RunInstaller(Console& console, Dos& dos);

}  // namespace kx::kubadisk
