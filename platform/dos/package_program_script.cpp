// Recognises the package's program scripts ("#!.../kubarix --program=NAME").
#include "platform/dos/package_program_script.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace kx {

namespace {
constexpr std::string_view kInterpreterName = "kubarix";

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

std::optional<PackageProgramScript> ParsePackageProgramScript(std::string_view head) {
  if (!head.starts_with("#!/")) return std::nullopt;
  const std::size_t end = head.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = head.substr(2, end - 2);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view interpreter = line.substr(0, space);
  const std::string_view option = line.substr(space + 1);
  if (FileName(interpreter) != kInterpreterName || !option.starts_with(kPackageProgramOption)) {
    return std::nullopt;
  }
  const std::string_view program = option.substr(kPackageProgramOption.size());
  if (program.empty() || program.find_first_of(" \t\r") != std::string_view::npos) {
    return std::nullopt;
  }
  return PackageProgramScript{std::string(interpreter), std::string(program)};
}

std::optional<PackageProgramScript> ReadPackageProgramScript(int fd) {
  // The kernel reads no more of a "#!" line than this.
  char head[256];
  ssize_t n;
  do {
    n = ::pread(fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  return ParsePackageProgramScript(std::string_view(head, static_cast<std::size_t>(n)));
}

bool IsOwnInterpreter(const PackageProgramScript& script) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof self) return false;
  return FileName(std::string_view(self, static_cast<std::size_t>(n))) ==
         FileName(script.interpreter);
}

}  // namespace kx
