// Reading the start of a file through the DOS layer's host file.
#include "game/file_bytes.h"

#include <unistd.h>

#include <cerrno>

namespace kx::game {

FileBytes ReadFileStart(const Dos& dos, std::string_view path, std::size_t limit) {
  FileBytes result;
  const Dos::HostFile file = dos.OpenHostFile(path);
  if (file.error != 0 || !file.fd.valid()) {
    result.error = file.error != 0 ? file.error : dos_error::kFileNotFound;
    return result;
  }
  result.bytes.resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(file.fd.get(), result.bytes.data() + got, limit - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = DosCodeFromErrno(errno);
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  result.bytes.resize(got);
  return result;
}

}  // namespace kx::game
