// The settings of a small DOS machine for an end-to-end run: drives A: and
// C: alone, the package's command interpreter on A: as COMSPEC, the printer
// a file, no pauses.
#pragma once

#include <filesystem>

#include "tests/e2e/pty_session.h"

namespace kx::e2e {

// Adds the machine's settings to `options` (every other drive setting of
// the test runner's environment taken out); program and folder stay the
// caller's.
void SetDemoMachine(SessionOptions& options, const std::filesystem::path& driveA,
                    const std::filesystem::path& driveC, const std::filesystem::path& printer);

}  // namespace kx::e2e
