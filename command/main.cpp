// COMMAND.COM: the command interpreter of the KUBARIX package. It takes
// "/C" and one command; the tail may arrive as one argument or as several,
// from a host shell (UTF-8) or from another program of the package (code
// page 437).
#include <string>

#include "command/interpreter.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/program.h"
#include "platform/host/program_exit.h"

namespace kx {
int CommandProgram(int argc, char** argv) {
  const std::string commandLine = kx::CommandTailFromArguments(argc, argv);
  return kx::RunOnTerminal([&commandLine](kx::Console& console, kx::Dos& dos) {
    const int code = kx::command::RunCommandLine(console, dos, commandLine);
    if (code != 0) kx::Halt(code);
  });
}
}  // namespace kx
