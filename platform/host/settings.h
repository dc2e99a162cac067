// The platform's settings from the environment, checked before a program
// draws anything, and the start-up defaults the platform provides.
#pragma once

#include <filesystem>
#include <string>

namespace kx {

inline constexpr const char* kPauseScaleVariable = "KUBARIX_PAUSE_SCALE";

// The factors the game's clock can hold: a smaller one counts as 0 (no
// pauses, the clock stands), a larger one is refused.
inline constexpr double kSmallestPauseScale = 1e-6;
inline constexpr double kLargestPauseScale = 1e6;

// The factor on every pause from a KUBARIX_PAUSE_SCALE value: a number of 0
// to kLargestPauseScale, below kSmallestPauseScale 0; no value gives 1.
// Anything else throws std::runtime_error naming the setting.
double ParsePauseScale(const char* value);
double PauseScaleFromEnvironment();

// The user's state folder of the package (printer file, library log):
// $XDG_STATE_HOME/kubarix, else ~/.local/state/kubarix (a relative value
// counts as unset); empty with neither.
std::filesystem::path UserStateDir();

// The running program's name for messages: its file name without a DOS
// extension ("KUBAHOME").
std::string ProgramName();

// The program file this process runs: /proc/self/exe, unless the process
// was started through a program's script (the package's programs are one
// binary, kubarix, that each program file names) and said which file that
// was before the program began.
std::filesystem::path ProgramFile();
void SetProgramFile(const std::filesystem::path& file);

}  // namespace kx
