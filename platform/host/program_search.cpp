// Looking up host programs along PATH.
#include "platform/host/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kx {

bool IsRunnableFile(const std::filesystem::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> FindOnPath(std::string_view name,
                                                std::string_view searchPath) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    const std::size_t colon = searchPath.find(':');
    std::string_view dir = searchPath.substr(0, colon);
    if (dir.empty()) dir = ".";
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (IsRunnableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    searchPath.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return FindOnPath(name, path != nullptr ? std::string_view(path) : kDefaultSearchPath);
}

}  // namespace kx
