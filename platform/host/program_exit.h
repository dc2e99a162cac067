// How a program ends: a normal end with an exit code, or a stop with a
// run-time error. Both unwind to the program's entry (see program.h), which
// shows what has to be shown, gives the terminal back and exits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/source_location.h"

namespace kx {

// Ends the program with `code` (Halt).
struct ProgramExit {
  int code;
};

[[noreturn]] void Halt(int code);

// A stop in stop mode: "Runtime error NNN at XXXX:XXXX.".
// `hostDetail`, where the failure lies in a host folder or file, names it
// for standard error once the screen is given back; the screen shows only
// what DOS showed.
struct RunTimeError {
  int code;
  std::uint16_t segment;
  std::uint16_t offset;
  std::string hostDetail = {};
};

// Stops the program with a run-time error. The code location shown is made
// from the caller's source file and line, so it names the place of the stop.
[[noreturn]] void StopWithRunTimeError(int code, SourceLocation where = SourceLocation::current());
// The same, with the host folder or file the failure lies in.
[[noreturn]] void StopWithRunTimeError(int code, std::string hostDetail,
                                       SourceLocation where = SourceLocation::current());

// "Runtime error 002 at 1A2B:0042." followed by CR LF.
std::string RunTimeErrorMessage(const RunTimeError& error);

}  // namespace kx
