// What RunProgram does with a DOS program: the DOS services tell one from a
// host executable by its first bytes and hand it, with the machine it runs
// on, to a runner. The DOS emulator is the runner of the real programs;
// tests fill in their own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace kx {

// True for the first bytes of a DOS program: an "MZ" (or "ZM") header, or a
// file named .COM that is neither an ELF executable nor a "#!" script.
bool IsDosProgram(std::span<const std::uint8_t> head, std::string_view fileName);
// The first bytes of an open file (fewer for a short or unreadable one).
std::vector<std::uint8_t> ReadProgramHead(int fd);

// One DOS program to run, with the machine it runs on.
struct DosProgramRun {
  DriveTable drives;                                     // host roots, canonical
  int currentDrive = 2;                                  // 0 = A:
  std::array<std::vector<std::string>, 26> currentDirs;  // host names below each root
  std::filesystem::path program;                         // the host file
  std::string dosPath;                                   // as the caller gave it
  std::string tail;
};

// What became of a DOS program handed to a runner. An emulator's own exit
// code is not its DOS program's (DOSBox ends with 0 whatever the program
// returned): then the program ran and its code is unknown.
struct DosProgramEnd {
  bool ran = false;             // the program was started
  std::optional<int> exitCode;  // its exit code, 0 to 255, where the runner knows it
};

// What RunProgram hands a DOS program to.
class DosProgramRunner {
 public:
  virtual ~DosProgramRunner() = default;
  virtual DosProgramEnd RunDosProgram(const DosProgramRun& run) = 0;
};

}  // namespace kx
