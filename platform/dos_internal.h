// Pieces shared by the DOS services' source files.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"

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

// Writes all of `data`, retrying after interruptions; the errno of a failure,
// else 0. A write that takes nothing counts as a full disk (ENOSPC).
int WriteAll(int fd, std::string_view data);

// Only a to z change.
std::string AsciiUpper(std::string_view s);

// A file that is being created: written under a hidden temporary name beside
// its final name, and renamed over it once complete.
struct Replacement {
  int fd = -1;
  std::filesystem::path temp;
  std::filesystem::path target;
  int error = 0;  // DOS code when it could not be started
};
// The new file gets `permissions` where given; else the old file's, or for a
// new name 0666 less the umask.
Replacement StartReplacement(const std::filesystem::path& host,
                             std::optional<unsigned> permissions = std::nullopt);
// Flushes to disk, closes and renames over the final name; on failure the
// temporary file is removed and the old file stays as it was.
int FinishReplacement(int fd, const std::filesystem::path& temp,
                      const std::filesystem::path& target);
// Closes and removes an unfinished replacement.
void AbandonReplacement(int fd, const std::filesystem::path& temp);

// The printer as KUBARIX_PRINTER says; a value that cannot be used gives a
// printer that is not ready, and says why at the first byte.
// `brk` ends its waits early; the job is named `jobName`.
std::unique_ptr<TextFile::Sink> MakePrinterSink(PrinterBreak* brk = nullptr,
                                                const std::string& jobName = "");

}  // namespace dos_internal
}  // namespace kx
