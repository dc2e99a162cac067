#include "platform/program.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/dos_emulator.h"
#include "platform/host_launcher.h"
#include "platform/program_exit.h"
#include "platform/settings.h"
#include "platform/speaker.h"
#include "platform/terminal_device.h"

namespace kx {
namespace {

void Complain(const std::string& message) {
  const std::string line = ProgramName() + ": " + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::filesystem::path ProgramDir() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

int RunBody(Console& console, Dos& dos, const ProgramBody& body) {
  int code = 0;
  try {
    try {
      body(console, dos);
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    // The printer's job ends with the program: a printer that failed in
    // the middle of it (its command gone or ended with an error) is a
    // run-time error of the program, after the lines it took.
    dos.ClosePrinter();
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const RunTimeError& error) {
    try {
      console.PutText(RunTimeErrorMessage(error));
    } catch (const ProgramExit& exit) {
      return exit.code;  // Ctrl-Break while the message was written
    }
    return error.code;
  }
  return code;
}

int RunOnTerminal(const ProgramBody& body) {
  // Every setting is checked before the terminal is touched, so that a bad
  // one leaves nothing but its message.
  HostLauncher launcher;
  std::unique_ptr<Speaker> speaker;
  double pauseScale = 1;
  std::optional<Dos> dos;
  std::optional<DosEmulator> emulator;
  try {
    pauseScale = PauseScaleFromEnvironment();
    speaker = SpeakerFromEnvironment();
    Dos::CheckPrinterSetting();
    emulator.emplace(DosEmulatorSettingFromEnvironment());
    DriveTable drives = Dos::DrivesFromEnvironment();
    SetDefaultComspec(drives, ProgramDir());
    dos.emplace(std::move(drives), std::filesystem::current_path(), launcher);
    dos->SetDosProgramRunner(&*emulator);
  } catch (const std::exception& error) {
    Complain(error.what());
    return 1;
  }

  std::optional<TerminalDevice> device;
  try {
    device.emplace(std::move(speaker), pauseScale);
  } catch (const std::exception& error) {
    Complain(std::string("this program ") + error.what());
    return 1;
  }
  launcher.SetHandover(&*device);
  emulator->SetHandover(&*device);

  int code = 1;
  std::string failure;
  try {
    Console console(*device);
    ConsoleEmulatorNotice notice(console);
    emulator->SetNotice(&notice);
    code = RunBody(console, *dos, body);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  emulator->SetNotice(nullptr);
  device->Close();
  launcher.SetHandover(nullptr);
  emulator->SetHandover(nullptr);
  device.reset();
  if (!failure.empty()) {
    Complain(failure);
    code = 1;
  }
  return code;
}

}  // namespace kx
