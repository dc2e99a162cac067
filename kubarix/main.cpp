// kubarix: starts the package's start menu, or one of its programs, on the
// user's own machine under $XDG_DATA_HOME/kubarix, with the settings of the
// command line, the environment and kubarix.conf.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kubarix/command_line.h"
#include "kubarix/launch_settings.h"
#include "kubarix/user_machine.h"
#include "platform/dos/drive_settings.h"

namespace {

namespace fs = std::filesystem;
using namespace kx::launcher;

void Complain(const std::string& message) {
  const std::string line = "kubarix: " + message + "\n";
  std::fputs(line.c_str(), stderr);
}

fs::path CommandDir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

// Prepares the machine and replaces this process with the program; returns
// only when that fails.
int Start(const CommandLine& line) {
  const fs::path package = FindPackage(CommandDir(), KUBARIX_PACKAGE_FROM_BIN);
  if (package.empty()) {
    throw std::runtime_error("the package folder is not there (looked beside " +
                             CommandDir().string() + "); is kubarix installed?");
  }
  if (!fs::is_regular_file(package / line.program)) {
    throw std::runtime_error(line.program + " is not part of the package in " + package.string());
  }

  ApplySettings(MergeSettings(ReadConfigFile(ConfigFilePath()),
                              EnvironmentSettings([](const std::string& name) {
                                const char* value = std::getenv(name.c_str());
                                return value ? std::optional<std::string>(value) : std::nullopt;
                              }),
                              line.settings));

  const fs::path data = kx::UserDataDir();
  const fs::path driveA = data / "A";
  const fs::path driveC = data / "C";
  UpdatePackageCopy(package, driveA, data / "package-stamp",
                    PackageStamp(package, KUBARIX_VERSION));
  if (std::getenv("KUBARIX_DRIVE_C") == nullptr) {
    std::error_code ec;
    fs::create_directories(driveC, ec);
    if (ec) throw std::runtime_error("cannot make " + driveC.string() + ": " + ec.message());
    ::setenv("KUBARIX_DRIVE_C", driveC.c_str(), 1);
  }
  ::setenv("KUBARIX_DRIVE_A", driveA.c_str(), 1);
  ::setenv("COMSPEC", "A:\\COMMAND.COM", 1);
  if (::chdir(driveA.c_str()) != 0) {
    throw std::runtime_error("cannot enter " + driveA.string() + ": " + std::strerror(errno));
  }

  const std::string program = (driveA / line.program).string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  if (!line.tail.empty()) argv.push_back(const_cast<char*>(line.tail.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const UsageError& error) {
    Complain(std::string(error.what()) + " (see kubarix --help)");
    return 2;
  }
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::puts("kubarix " KUBARIX_VERSION);
      return 0;
    case CommandLine::Action::kRun:
      break;
  }
  try {
    return Start(line);
  } catch (const std::exception& error) {
    Complain(error.what());
    return 1;
  }
}
