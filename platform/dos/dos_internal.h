// Pieces shared by the DOS services' source files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/file_writer.h"

namespace kx {

class PrinterBreak;

// Where the lines of a TextFile go: a file or the printer.
class TextFile::Sink {
 public:
  virtual ~Sink() = default;
  // Passes the bytes on; the DOS code of a failure, else 0.
  virtual int Write(std::string_view bytes) = 0;
  // Finishes the output; the DOS code of a failure, else 0.
  virtual int Close() = 0;
};

namespace dos_internal {

// Writes all of `data` through `writer`, retrying after interruptions; the
// errno of a failure, else 0. A write that takes nothing counts as a full
// disk (ENOSPC).
int WriteAll(FileWriter& writer, int fd, std::string_view data);
// The same through the host's write.
int WriteAll(int fd, std::string_view data);

// The printer as KUBARIX_PRINTER says; a value that cannot be used gives a
// printer that is not ready, and says why at the first byte.
// `brk` ends its waits early; the job is named `jobName`.
std::unique_ptr<TextFile::Sink> MakePrinterSink(PrinterBreak* brk = nullptr,
                                                const std::string& jobName = "");

}  // namespace dos_internal
}  // namespace kx
