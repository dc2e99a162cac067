// Pieces shared by the DOS services' source files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/file_writer.h"

namespace kx {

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

// Only a to z change.
std::string AsciiUpper(std::string_view s);

// The printer as KUBARIX_PRINTER says; throws std::runtime_error naming the
// setting when its value cannot be used (see Dos::CheckPrinterSetting).
std::unique_ptr<TextFile::Sink> MakePrinterSink();
void CheckPrinterSetting();

}  // namespace dos_internal
}  // namespace kx
