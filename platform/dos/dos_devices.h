// The DOS device names. DOS took a name as a device wherever it stood: in
// any case, with or without a trailing colon, with any extension and behind
// any path ("nul", "NUL:", "NUL.TXT", "C:\X\NUL", "C:/X/NUL" are all the
// null device). A path is cut into names by the one rule the walk over the
// drives uses (drive_access.h: "\" and "/" both separate), and the walk
// itself finds device names, so no host file is ever made or read under
// such a name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx {

enum class DosDeviceKind {
  kNull,     // NUL: takes everything, gives nothing
  kConsole,  // CON: the screen (and the keyboard)
  kPrinter,  // PRN, LPT1 to LPT3: the printer
  kSerial,   // AUX, COM1 to COM4: serial ports, which this machine has none of
};

struct DosDevice {
  DosDeviceKind kind;
  std::string name;  // as DOS named it in messages: "NUL", "LPT2", "COM1"
  // The path before the name ("C:\X\" of "C:\X\NUL"; empty when none).
  std::string folder;
};

// The device that one name of a path (no separators) names, if any; the
// folder is left empty.
std::optional<DosDevice> DosDeviceNamed(std::string_view name);

// The device a DOS path names, if it names one: its last name does.
std::optional<DosDevice> DosDeviceOf(std::string_view dosPath);

// Where a DOS path's last name begins: after its last "\" or "/", else
// after the drive's colon ("C:NUL"), else at 0.
std::size_t DosLastNameStart(std::string_view dosPath);

}  // namespace kx
