// Writers that tests put in place of the host's write: one that takes only
// so many bytes and then fails as a full disk does.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/dos/file_writer.h"

namespace kx::testing {

class LimitedWriter : public FileWriter {
 public:
  // From now on the disk takes `bytes` more bytes; every write after that
  // fails with ENOSPC.
  void FailAfter(std::size_t bytes) { budget_ = bytes; }
  // Writes succeed again.
  void Unlimited() { budget_.reset(); }

  ssize_t Write(int fd, const void* data, std::size_t size) override;

 private:
  std::optional<std::size_t> budget_;
};

}  // namespace kx::testing
