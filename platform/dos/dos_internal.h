// Pieces shared by the DOS services' source files.
#pragma once

#include <optional>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/file_writer.h"

namespace kx {

namespace dos_internal {

// Writes all of `data` through `writer`, retrying after interruptions; the
// errno of a failure, else 0. A write that takes nothing counts as a full
// disk (ENOSPC).
int WriteAll(FileWriter& writer, int fd, std::string_view data);
// The same through the host's write.
int WriteAll(int fd, std::string_view data);

}  // namespace dos_internal
}  // namespace kx
