// Tells DOS programs from host executables by their first bytes.
#include "platform/dos/dos_program_runner.h"

#include <unistd.h>

#include <cerrno>

#include "platform/host/ascii_case.h"

namespace kx {

bool IsDosProgram(std::span<const std::uint8_t> head, std::string_view fileName) {
  if (head.size() >= 2 &&
      ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
    return true;
  }
  if (fileName.size() < 4 || AsciiLower(fileName.substr(fileName.size() - 4)) != ".com")
    return false;
  const bool elf =
      head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  const bool script = head.size() >= 2 && head[0] == '#' && head[1] == '!';
  return !elf && !script;
}

std::vector<std::uint8_t> ReadProgramHead(int fd) {
  std::vector<std::uint8_t> head(4);
  ssize_t n;
  do {
    n = ::pread(fd, head.data(), head.size(), 0);
  } while (n < 0 && errno == EINTR);
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head;
}

}  // namespace kx
