// What the DOS emulator may reach on the host, and no more: the drives it
// mounts, its configuration, the system's programs and libraries, and what
// it needs to show a window and play sound. The reason for each rule is in
// docs/platform.md ("The DOS emulator's confinement").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/host/file_confinement.h"

namespace kx {

// The environment as the rules read it (getenv, or a test's table).
using EnvironmentValue = std::function<const char*(const char* name)>;

// The rules for one run: `drives` are the host folders mounted in the
// emulator, `emulator` its program file, `configFolder` the folder of our
// configuration for the run.
ConfinementRules EmulatorRules(const std::vector<std::filesystem::path>& drives,
                               const std::filesystem::path& emulator,
                               const std::filesystem::path& configFolder,
                               const EnvironmentValue& env);

// The TCP port of an X display reached over the network ("localhost:10.0"
// from ssh -X is 6010); none for a display on this machine's socket (":0",
// "unix:0").
std::optional<std::uint16_t> TcpDisplayPort(const char* display);

}  // namespace kx
