// A file written whole in place of another. The new bytes go into a file
// with no name in the target's folder; it gets a name only once complete and
// then takes the old file's place in one step. A program killed at any
// moment, even by SIGKILL, leaves the old file or the new one and nothing
// else: a file with no name vanishes with its last descriptor. The one
// exception is the instant between naming the finished file and renaming it
// over the old one, when a short hidden name (".kx-" and 12 letters) exists;
// the catchable signals wait out that instant.
//
// A folder whose file system has no unnamed files gets the hidden name from
// the start instead; a signal that ends the program removes it on the way
// out (temporary_names.h). Either way the writer marks the file as its own
// while it has it open (hidden_names.h), so that a name left by SIGKILL is
// told from one in use and removed by a later start. A folder that takes no
// new file at all, but holds a writable file of that name, has the file
// written over in place, as DOS did (not in one step then; ReplaceWhole
// holds the ending signals for that time and puts the old bytes back where
// the write fails).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/drive_access.h"
#include "platform/dos/file_writer.h"
#include "platform/host/unique_fd.h"

namespace kx {

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // An unfinished replacement is dropped: the old file stays as it was.
  ~FileReplacement() { Abandon(); }

  // Starts writing the file the walk reached (it may not exist yet). The
  // new file gets `permissions` where given; else the old file's, or for a
  // new name 0666 less the umask. A folder, a device or a read-only file is
  // refused (code 5). On failure `error` is the DOS code. The new file is
  // made through `files`.
  static FileReplacement Start(const Reached& target, std::optional<unsigned> permissions,
                               int& error, FileWriter& files = HostFileWriter());

  // The file the walk reached replaced by `bytes` in one call: 0, or the DOS
  // code of a failure, after which the old file is as it was. Where it is
  // written over in place, the catchable signals wait from the first byte
  // changed to the sync, and a failed write puts the old bytes back.
  static int ReplaceWhole(const Reached& target, std::string_view bytes,
                          FileWriter& files = HostFileWriter());

  bool IsOpen() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  // Flushes the bytes to disk and puts the file in place of the old one;
  // the DOS code of a failure (the old file then stays), else 0.
  int Finish();
  // Drops the unfinished file.
  void Abandon();

 private:
  enum class Kind { kUnnamed, kHiddenName, kInPlace };

  // `truncateInPlace` false: a file written over in place is opened for
  // reading and writing and left as it is, for ReplaceWhole.
  static FileReplacement Begin(const Reached& target, std::optional<unsigned> permissions,
                               int& error, FileWriter& files, bool truncateInPlace);
  int RewriteInPlace(std::string_view bytes, FileWriter& files);

  UniqueFd fd_;
  SharedFd dir_;
  std::string name_;
  std::string hidden_;  // the hidden name, where the file has one
  int noted_ = -1;      // its slot among the temporary names
  Kind kind_ = Kind::kUnnamed;
};

}  // namespace kx
