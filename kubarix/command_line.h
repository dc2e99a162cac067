// The kubarix command's command line: which program of the package to
// start, and the settings given as options.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::launcher {

// One setting by its environment name, and where its value came from:
// an option ("--sound"), the environment (kFromEnvironment) or a line of a
// file (".../kubarix.conf" and 3). Messages name it in the user's language
// (OriginText in launch_settings.h).
struct Setting {
  std::string name;
  std::string value;
  std::string origin;
  int line = 0;  // of the file `origin`; 0: not a file's
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kSoundCheck };
  Action action = Action::kRun;
  std::string program = "KUBAHOME.EXE";  // file name in the package
  std::string tail;                      // its command tail
  std::vector<Setting> settings;         // in the order given
};

// A command line that cannot be understood.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the command's own name.
CommandLine ParseCommandLine(std::span<const std::string> args);

// The text of --help.
std::string UsageText();

}  // namespace kx::launcher
