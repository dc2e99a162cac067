// A seam for tests: makes file writes fail the way a full disk does, so that
// the handling of a failed write can be checked without filling a disk.
#pragma once

#include <cstddef>

namespace kx::testing_hooks {

// From now on the file system takes `bytes` more bytes; every write after
// that fails as on a full disk.
void FailWritesAfter(std::size_t bytes);
// Writes succeed again.
void StopFailingWrites();

}  // namespace kx::testing_hooks
