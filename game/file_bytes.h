// The first bytes of a file by its DOS path, for the game's two small data
// files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace kx::game {

struct FileBytes {
  int error = 0;  // the DOS code of a failed open or read, 0 if none
  std::vector<std::uint8_t> bytes;
};

// At most `limit` bytes from the start of the file.
FileBytes ReadFileStart(const Dos& dos, std::string_view path, std::size_t limit);

}  // namespace kx::game
