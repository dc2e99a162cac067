// The host's own writer: O_TMPFILE and write(2) as they are.
#include "platform/dos/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

namespace kx {

int FileWriter::OpenUnnamed(int dirFd, int flags, mode_t mode) {
  return ::openat(dirFd, ".", O_TMPFILE | flags, mode);
}

namespace {

class HostWriter final : public FileWriter {
 public:
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    return ::write(fd, data, size);
  }
};

}  // namespace

FileWriter& HostFileWriter() {
  static HostWriter writer;
  return writer;
}

}  // namespace kx
