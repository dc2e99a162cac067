// How bytes reach an open file. The programs write through the host; a test
// puts in a writer of its own to make the disk fill up or a write hang at a
// chosen byte, without a real disk doing so.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kx {

class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // As write(2): the bytes taken, or -1 with errno set.
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
};

// The host's write(2).
FileWriter& HostFileWriter();

}  // namespace kx
