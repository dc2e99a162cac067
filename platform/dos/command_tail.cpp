// Reading the command tail: code page 437 from our own launcher, UTF-8 from
// the host.
#include "platform/dos/command_tail.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host/cp437.h"

namespace kx {

std::string CommandTailMark(pid_t launcher) {
  return std::string(kCommandTailMarkVariable) + "=" + std::to_string(launcher);
}

bool IsCommandTailMark(const char* entry) {
  const std::size_t length = std::strlen(kCommandTailMarkVariable);
  return std::strncmp(entry, kCommandTailMarkVariable, length) == 0 && entry[length] == '=';
}

std::string CommandTailFromArguments(int argc, const char* const* argv) {
  bool fromLauncher = false;
  if (const char* mark = std::getenv(kCommandTailMarkVariable); mark != nullptr) {
    const std::string_view text(mark);
    long pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    fromLauncher = error == std::errc() && end == text.data() + text.size() && pid == getppid();
    unsetenv(kCommandTailMarkVariable);
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return fromLauncher ? tail : Cp437(tail);
}

}  // namespace kx
