// The process's working folder, or a message that says what to do when it
// is gone (deleted while the program was in it) in the user's language,
// rather than the C++ library's English "cannot get current path".
#pragma once

#include <filesystem>

namespace kx {

// The working folder's path; throws std::runtime_error with a host message
// when there is none.
std::filesystem::path WorkingFolder();

}  // namespace kx
