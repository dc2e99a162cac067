// The platform's settings from the environment, checked before a program
// draws anything, and the start-up defaults the platform provides.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos.h"

namespace kx {

inline constexpr const char* kPauseScaleVariable = "KUBARIX_PAUSE_SCALE";

// The factor on every pause from a KUBARIX_PAUSE_SCALE value: a number of 0
// or more; no value gives 1. Anything else throws std::runtime_error naming
// the setting.
double ParsePauseScale(const char* value);
double PauseScaleFromEnvironment();

// The DOS path ("A:\SUB\FILE.EXT", upper case) of a host file on one of the
// drives, the drive holding it most deeply; none when it lies on no drive or
// the path would be too long for DOS.
std::optional<std::string> DosPathOf(const DriveTable& drives, const std::filesystem::path& host);

// Sets COMSPEC, where it is unset, to the COMMAND.COM beside `programDir`
// when that file exists and lies on a drive.
void SetDefaultComspec(const DriveTable& drives, const std::filesystem::path& programDir);

// The running program's name for messages: its file name without a DOS
// extension ("KUBAHOME").
std::string ProgramName();

}  // namespace kx
