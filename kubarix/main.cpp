// kubarix: starts the package's start menu, or one of its programs, on the
// user's own machine under $XDG_DATA_HOME/kubarix, with the settings of the
// command line, the environment and kubarix.conf. It is also every program
// of the package: their files are scripts that the kernel runs through it.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kubarix/command_line.h"
#include "kubarix/host_document.h"
#include "kubarix/launch_settings.h"
#include "kubarix/package_programs.h"
#include "kubarix/sound_check.h"
#include "kubarix/user_machine.h"
#include "platform/dos/dos_program_runner.h"
#include "platform/dos/drive_settings.h"
#include "platform/dos/package_program_script.h"
#include "platform/dos/program.h"
#include "platform/host/cp437.h"
#include "platform/host/host_text.h"
#include "platform/host/own_folder.h"
#include "platform/host/settings.h"
#include "platform/host/shown_text.h"
#include "platform/host/unique_fd.h"
#include "platform/host/working_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace kx::launcher;
using kx::Fill;
using kx::HostText;
using kx::UniqueFd;

void Complain(const std::string& message) {
  const std::string line = "kubarix: " + kx::ShownText(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

std::optional<kx::PackageProgramScript> ReadProgramScript(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto script = kx::ReadPackageProgramScript(fd);
  ::close(fd);
  return script;
}

// The script of a package program, run by the kernel, gives this kubarix
// "--program=NAME" and the script's path, then the program's arguments.
int RunProgramOfScript(std::string_view name, int argc, char** argv) {
  if (argc < 1) {
    Complain(Fill(HostText("{1}NAME is given by the package's program files, not by hand"),
                  {kx::kPackageProgramOption}));
    return 2;
  }
  // A script started by its descriptor (fexecve) names itself /dev/fd/N,
  // kept open for this start: its file is found from it, then it is closed.
  std::error_code error;
  fs::path file = argv[0];
  const std::string_view self = argv[0];
  if (self.starts_with("/dev/fd/")) {
    const std::string number(self.substr(8));
    char* end = nullptr;
    const long fd = std::strtol(number.c_str(), &end, 10);
    if (!number.empty() && *end == '\0' && fd > 2 && fd < 65536) {
      file = fs::read_symlink("/proc/self/fd/" + number, error);
      ::close(static_cast<int>(fd));
    }
  }
  if (!file.empty()) kx::SetProgramFile(fs::absolute(file, error));
  return RunPackageProgram(name, argc, argv);
}

bool IsDosProgramFile(const std::string& path, const std::string& name) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return fd.valid() && kx::IsDosProgram(kx::ReadProgramHead(fd.get()), name);
}

// Prepares the machine and replaces this process with the program; returns
// only when that fails.
int Start(const CommandLine& line) {
  const fs::path commandDir = kx::RunningBinaryDir();
  const fs::path package = FindPackage(commandDir, KUBARIX_PACKAGE_FROM_BIN);
  if (package.empty()) {
    throw std::runtime_error(
        Fill(HostText("the package folder is not there (looked beside {1}); is kubarix installed?"),
             {commandDir.string()}));
  }
  if (!fs::is_regular_file(package / line.program)) {
    throw std::runtime_error(
        Fill(HostText("{1} is not part of the package in {2}"), {line.program, package.string()}));
  }

  ApplySettings(MergeSettings(ReadConfigFile(ConfigFilePath()),
                              EnvironmentSettings([](const std::string& name) {
                                const char* value = std::getenv(name.c_str());
                                return value ? std::optional<std::string>(value) : std::nullopt;
                              }),
                              line.settings));

  // The user's folders are the user's alone: nobody else may put a file
  // there that the user's programs then run, read or write through. The
  // programs get them by the paths the checks opened them by, with no link
  // on the way that could be pointed elsewhere while they run.
  const kx::OwnFolder dataFolder = kx::OpenOwnFolder(kx::UserDataDir(), "XDG_DATA_HOME");
  const fs::path& data = dataFolder.path;
  const int dataFd = dataFolder.fd.get();
  if (const fs::path state = kx::UserStateDir(); !state.empty()) {
    const kx::OwnFolder stateFolder = kx::OpenOwnFolder(state, "XDG_STATE_HOME");
    ::setenv("XDG_STATE_HOME", stateFolder.path.parent_path().c_str(), 1);
  }
  const fs::path driveA = data / "A";
  UpdatePackageCopy(package, dataFd, data, PackageStamp(package, KUBARIX_VERSION));
  if (std::getenv("KUBARIX_DRIVE_C") == nullptr) {
    kx::OpenOwnSubfolder(dataFd, data, "C", "XDG_DATA_HOME");
    ::setenv("KUBARIX_DRIVE_C", (data / "C").c_str(), 1);
  }
  ::setenv("KUBARIX_DRIVE_A", driveA.c_str(), 1);
  ::setenv("COMSPEC", "A:\\COMMAND.COM", 1);
  std::string tail = line.tail;
  // The tail as DOS takes it, code page 437.
  std::string dosTail = kx::Cp437(line.tail);
  if (line.program == "LESEN.COM") {
    // A file of the host: its folder is a drive for this run.
    const auto taken = [](char drive) {
      return std::getenv(("KUBARIX_DRIVE_" + std::string(1, drive)).c_str()) != nullptr;
    };
    if (const auto document = HostDocumentOf(tail, kx::WorkingFolder, taken)) {
      ::setenv(("KUBARIX_DRIVE_" + std::string(1, document->drive)).c_str(),
               document->folder.c_str(), 1);
      tail = document->dosPath;
      dosTail = document->dosPath;
    }
  }
  const UniqueFd driveAFd = kx::OpenOwnSubfolder(dataFd, data, "A", "XDG_DATA_HOME");
  if (::fchdir(driveAFd.get()) != 0) {
    throw std::runtime_error(
        Fill(HostText("cannot enter {1}: {2}"), {driveA.string(), kx::HostErrorText(errno)}));
  }

  const std::string program = (driveA / line.program).string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  if (!tail.empty()) argv.push_back(const_cast<char*>(tail.c_str()));
  argv.push_back(nullptr);
  // A program of the package runs here, in this process, as its script
  // would run it: no second start of this same file. Any other file there
  // (the user's own) runs as it is.
  if (const auto script = ReadProgramScript(program)) {
    kx::SetProgramFile(program);
    return RunPackageProgram(script->program, static_cast<int>(argv.size() - 1), argv.data());
  }
  // A DOS program of the user's own in its place (the original LESEN.COM)
  // runs in the DOS emulator, as the start menu runs it: the kernel cannot.
  if (IsDosProgramFile(program, line.program)) {
    kx::SetProgramFile(program);
    const std::string dosPath = "A:\\" + line.program;
    return kx::RunOnTerminal([&](kx::Console&, kx::Dos& dos) { dos.RunProgram(dosPath, dosTail); });
  }
  ::execv(program.c_str(), argv.data());
  throw std::runtime_error(
      Fill(HostText("cannot start {1}: {2}"), {program, kx::HostErrorText(errno)}));
}

}  // namespace

int main(int argc, char** argv) {
  // The catalogues beside the command (share/locale next to bin/), looked
  // for when the first message is: `--version` reads none of them.
  kx::UseHostLanguageOnFirstText([] {
    return kx::FindLocaleDir(kx::RunningBinaryDir(), KUBARIX_LOCALE_FROM_BIN,
                             KUBARIX_INSTALLED_LOCALEDIR);
  });
  if (argc >= 2 && std::string_view(argv[1]).starts_with(kx::kPackageProgramOption)) {
    return RunProgramOfScript(std::string_view(argv[1]).substr(kx::kPackageProgramOption.size()),
                              argc - 2, argv + 2);
  }
  CommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const UsageError& error) {
    Complain(Fill(HostText("{1} (see kubarix --help)"), {error.what()}));
    return 2;
  }
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::puts("kubarix " KUBARIX_VERSION);
      return 0;
    case CommandLine::Action::kSoundCheck:
      return kx::launcher::CheckSound(stdout);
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
