// The platform's settings from the environment, checked before a program
// draws anything, and the start-up defaults the platform provides.
#pragma once

#include <string>

namespace kx {

inline constexpr const char* kPauseScaleVariable = "KUBARIX_PAUSE_SCALE";

// The factor on every pause from a KUBARIX_PAUSE_SCALE value: a number of 0
// or more; no value gives 1. Anything else throws std::runtime_error naming
// the setting.
double ParsePauseScale(const char* value);
double PauseScaleFromEnvironment();

// The running program's name for messages: its file name without a DOS
// extension ("KUBAHOME").
std::string ProgramName();

}  // namespace kx
