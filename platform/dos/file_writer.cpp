// The host's own writer: write(2) as it is.
#include "platform/dos/file_writer.h"

#include <unistd.h>

namespace kx {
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
