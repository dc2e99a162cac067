// How a new file is made and bytes reach it. The programs write through the
// host; a test puts in a writer of its own to make the disk fill up, a write
// hang at a chosen byte, or a folder have no unnamed files, without a real
// disk doing so.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kx {

class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // As write(2): the bytes taken, or -1 with errno set.
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
  // A new file with no name in the folder `dirFd` (O_TMPFILE), opened with
  // `flags`; -1 with errno set otherwise (EOPNOTSUPP where the folder's
  // file system has no unnamed files).
  virtual int OpenUnnamed(int dirFd, int flags, mode_t mode);
};

// The host's write(2).
FileWriter& HostFileWriter();

}  // namespace kx
