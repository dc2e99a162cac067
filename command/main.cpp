// COMMAND.COM: the command interpreter of the KUBARIX package. It takes
// "/C" and one command; the tail may arrive as one argument or as several.
#include <string>

#include "command/interpreter.h"
#include "platform/program.h"
#include "platform/program_exit.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return kx::RunOnTerminal([&commandLine](kx::Console& console, kx::Dos& dos) {
    const int code = kx::command::RunCommandLine(console, dos, commandLine);
    if (code != 0) kx::Halt(code);
  });
}
