// Host programs found as a shell finds them: a name looked up along PATH,
// and whether a file can be started at all. Used for the settings that name
// a host program (the printer command, the DOS emulator).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kx {

// The C library's search path where PATH is unset.
inline constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

// A regular file that we may execute.
bool IsRunnableFile(const std::filesystem::path& file);

// Where a program's executable lies on `searchPath` ("/usr/bin:/bin"; an
// empty entry is the working folder); none when it is nowhere there as a
// runnable file, or when `name` is empty or holds a '/'.
std::optional<std::filesystem::path> FindOnPath(std::string_view name, std::string_view searchPath);
// The same along PATH.
std::optional<std::filesystem::path> FindOnPath(std::string_view name);

}  // namespace kx
