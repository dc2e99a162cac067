// The entry of every program of the package: takes the terminal, runs the
// program's main block and turns how it ended into the exit code.
#pragma once

#include <functional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/screen/console.h"

namespace kx {

using ProgramBody = std::function<void(Console&, Dos&)>;

// A run-time error that ended a program: its message as written on the
// screen, and the host folder or file it lies in, where it names one.
struct BodyStop {
  std::string message;
  std::string hostDetail;
};

// Runs `body` and gives its exit code: 0 when it returns, the code of a
// Halt, or the code of a run-time error (also one of the printer's job,
// ended after the body), whose message is written on the console at the
// cursor and, when `stop` is given, kept there.
int RunBody(Console& console, Dos& dos, const ProgramBody& body, BodyStop* stop = nullptr);

// Whether a program prints from its start (it opens the printer then): only
// such a program is stopped at the start by a printer setting that cannot
// work; any other starts whatever the setting says.
enum class Printing { kNotAtStart, kAtStart };

// Checks the settings, takes the terminal (or says clearly why it cannot),
// runs `body` through RunBody and gives the terminal back in its normal
// modes, whatever the end; then names on standard error the host folder or
// file a run-time error lay in. Returns the process exit code.
int RunOnTerminal(const ProgramBody& body, Printing printing = Printing::kNotAtStart);

}  // namespace kx
