// Where the printout went, for a user who named no printer: the default
// printer file is a file somewhere in the state folder, and a print into it
// would otherwise go unseen.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kx {

// Made where a program starts: notes the default printer file as it is
// then (nothing where KUBARIX_PRINTER names a printer). Line() afterwards
// gives the line that tells where the printout is, where that file was
// made or grew since (by this program or the programs it started); empty
// otherwise. The top-most program of a screen tells it once, when the
// terminal is the shell's again.
class PrintNotice {
 public:
  PrintNotice();
  std::string Line() const;

 private:
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    bool operator==(const FileState&) const = default;
  };
  static std::optional<FileState> StateOf(const std::filesystem::path& file);

  std::optional<std::filesystem::path> file_;
  std::optional<FileState> atStart_;
};

}  // namespace kx
