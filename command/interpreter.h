// COMMAND.COM, the package's command interpreter: runs the one command
// given after "/C". It knows COPY with DOS paths; its messages go to the
// shared screen at the cursor, in the colours it found there. It never hands
// a command to a host shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/screen/console.h"

namespace kx::command {

// How one COPY ended: the exit code and the lines it has to show
// (code page 437).
struct CopyOutcome {
  int exitCode = 0;
  std::string message;  // empty or one line, shown before the count
  int copied = 0;       // files copied: 0 or 1
  // A print that failed: why, in the user's language (UTF-8 lines, the
  // printer's own words where it said any); shown after the count, and the
  // interpreter waits for a key, so that the reason is read before the
  // screen of the program that started it returns.
  bool printFailed = false;
  std::vector<std::string> reasons;
};

// Copies `source` to `destination` byte for byte. The destination may be a
// file (replaced only once the copy is complete), a directory (the copy
// takes the source's name) or a DOS device (dos_devices.h): NUL takes the
// bytes and drops them, CON writes them to `screen` at its cursor (none:
// dropped), PRN and LPT1 to LPT3 print them, AUX and COM1 to COM4 are
// refused as DOS refused a port that is not there. NUL as the source gives
// no bytes: the copy is an empty file.
CopyOutcome CopyFile(Dos& dos, std::string_view source, std::string_view destination,
                     Console* screen = nullptr);

// Runs the interpreter's command line ("/C COPY A:\X C:\Y") and gives the
// exit code: 0 when the command did its work, 1 otherwise.
int RunCommandLine(Console& console, Dos& dos, std::string_view commandLine);

}  // namespace kx::command
