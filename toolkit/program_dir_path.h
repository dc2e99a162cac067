// Joins a directory text and a file name into a full DOS path.
#pragma once

#include <string_view>

#include "platform/host/text.h"

namespace kx {

// The roots "A:\" to "H:\" are joined directly, every other directory text
// with one backslash; the path is cut to 79 characters.
PathText ProgramDirPath(std::string_view directory, std::string_view name);

}  // namespace kx
