// DOS services: drives over host folders, the current drive and directory,
// record files, text files, the printer, the environment and running a
// program. A failing operation either stops the program with a run-time
// error (stop mode, the rule) or leaves its code for LastIoResult (result
// mode, where a caller asks for it).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_devices.h"
#include "platform/dos/drive_access.h"
#include "platform/dos/file_writer.h"
#include "platform/host/error_codes.h"
#include "platform/host/folder_lock.h"
#include "platform/host/source_location.h"
#include "platform/host/text.h"
#include "platform/host/text_sink.h"
#include "platform/host/unique_fd.h"

namespace kx {

class PrinterBreak;

enum class IoMode { kStop, kResult };

// The one table from host errors (errno) to DOS codes. `forFile` tells a
// missing final name (2) from a missing folder on the way (3).
int DosCodeFromErrno(int err, bool forFile = true);

// The host folder of each drive letter A..Z; unset drives do not exist.
struct DriveTable {
  std::array<std::optional<std::filesystem::path>, 26> roots;
  // Open handles on the roots, where whoever made the table opened them
  // already to check them: the DOS services then use the very folder that
  // was checked, and no path is looked up twice in one start.
  std::array<SharedFd, 26> handles;
};

// What RunProgram hands to the host. The program is run by its descriptor
// and started in the folder's descriptor, so that what runs is the file that
// was checked and the child stands in the very folder of its parent; the
// paths are for messages only. The descriptors stay valid during Run.
struct RunRequest {
  std::string dosPath;             // as the caller gave it
  std::filesystem::path hostPath;  // the host file, as a path to show
  std::string tail;                // the command tail, unchanged
  std::filesystem::path hostDir;   // the current directory, as a path to show
  int programFd = -1;              // O_PATH handle on the program file
  int dirFd = -1;                  // handle on the current directory
  // The package program the file's script names (package_program_script.h);
  // empty for any other file.
  std::string packageProgram = {};
  std::string packageInterpreter = {};  // the script's interpreter
};

// Runs a host program and waits for it. The terminal version hands the
// terminal over for the time of the run; tests record the requests.
class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  virtual void Run(const RunRequest& request) = 0;
  // The exit code of the program the last Run ran (0 to 255; 128 + the
  // signal that ended it), or -1 where it ran none.
  virtual int LastExitCode() const { return 0; }
};

class Dos;
class FileReplacement;
class DosProgramRunner;

// A file of fixed-size records. All operations after the open run in stop
// mode.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(RecordFile&&) noexcept;
  RecordFile& operator=(RecordFile&&) noexcept;
  ~RecordFile();

  bool IsOpen() const { return fd_ >= 0; }
  // One whole record; a short read stops with code 100.
  void ReadRecord(std::span<std::uint8_t> record, SourceLocation where = SourceLocation::current());
  // One whole record; a short write stops with code 101.
  void WriteRecord(std::span<const std::uint8_t> record,
                   SourceLocation where = SourceLocation::current());
  // Up to `into.size()` bytes from byte `offset` of the file, wherever the
  // file position stands (result mode): how many came (fewer only at the
  // file's end), or a DOS error code in `error`.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, int& error);
  // The first byte from `offset` on that is not in a hole of a sparse file
  // (a hole reads as NUL bytes); `offset` where the host cannot tell.
  std::uint64_t DataFrom(std::uint64_t offset);
  // The number of whole records in the file.
  std::size_t FileSize(SourceLocation where = SourceLocation::current());
  // True once no whole or partial record is left to read.
  bool AtFileEnd(SourceLocation where = SourceLocation::current());
  void CloseFile(SourceLocation where = SourceLocation::current());

 private:
  friend class Dos;
  // Closes without finishing: a created file never takes its name.
  void Drop();
  int fd_ = -1;
  std::size_t recordSize_ = 0;
  FileWriter* writer_ = nullptr;
  // A created file is written with no name and takes the final one only
  // when closed, so a failure never leaves a damaged file behind.
  std::unique_ptr<FileReplacement> replacing_;
};

// A text file or the printer: lines end with CR LF.
class TextFile {
 public:
  using Sink = TextSink;
  TextFile();
  TextFile(TextFile&&) noexcept;
  TextFile& operator=(TextFile&&) noexcept;
  ~TextFile();

  bool IsOpen() const;
  // The text's bytes, then CR LF; the result is tested at once (stop mode).
  void WriteTextLine(std::string_view cp437, SourceLocation where = SourceLocation::current());
  // The bytes as they are, no line end (a copy of a file to the printer).
  void Write(std::string_view bytes, SourceLocation where = SourceLocation::current());
  void CloseFile(SourceLocation where = SourceLocation::current());

 private:
  friend class Dos;
  explicit TextFile(std::unique_ptr<Sink> sink);
  std::unique_ptr<Sink> sink_;
};

class Dos {
 public:
  // `startDir` is a host folder; the current drive becomes the one whose
  // folder holds it most deeply, and its current directory that folder. A
  // folder on no drive, or one too deep for DOS, stops with a message that
  // names the drive settings (thrown as std::runtime_error before the
  // screen is taken).
  // Files are written through `writer` (the host's write unless a test
  // gives one of its own).
  Dos(DriveTable drives, std::filesystem::path startDir, ProgramLauncher& launcher,
      FileWriter& writer = HostFileWriter());

  // "C:\" at the root, "C:\GAMES" below it; cut to `limit` characters.
  std::string GetCurrentDir(std::size_t limit) const;
  void ChangeDir(std::string_view path, IoMode mode = IoMode::kStop,
                 SourceLocation where = SourceLocation::current());
  void MakeDir(std::string_view path, IoMode mode = IoMode::kStop,
               SourceLocation where = SourceLocation::current());
  // Code of the last failure in result mode, 0 if none; reading clears it.
  int LastIoResult();

  enum class Access { kRead, kReadWrite };
  RecordFile OpenRecordFile(std::string_view path, std::size_t recordSize,
                            IoMode mode = IoMode::kStop, Access access = Access::kReadWrite,
                            SourceLocation where = SourceLocation::current());
  // Creates the file, or replaces an existing one once it is closed.
  RecordFile CreateRecordFile(std::string_view path, std::size_t recordSize,
                              IoMode mode = IoMode::kStop,
                              SourceLocation where = SourceLocation::current());
  // A printer device name (IsPrinterDevice) gives a text file on the printer.
  TextFile CreateTextFile(std::string_view path, IoMode mode = IoMode::kStop,
                          SourceLocation where = SourceLocation::current());
  // A file (never the printer) written like a text file and replacing an
  // existing one once closed, with the permission bits `permissions`
  // instead of the old file's: a copy keeps its source's, so that a copied
  // program stays runnable.
  TextFile CreateFileWithPermissions(std::string_view path, unsigned permissions,
                                     IoMode mode = IoMode::kStop,
                                     SourceLocation where = SourceLocation::current());
  // The file made, or replaced whole, with `bytes` in one call (result mode,
  // nothing stops): 0, or the DOS code of a failure (101 for a full disk),
  // after which the old file is as it was. See FileReplacement::ReplaceWhole.
  int ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes);

  // The lock that every writer of the package takes on the folder holding
  // `path`'s final name while it reads a shared file, changes it and puts
  // it back (folder_lock.h); not held where the path cannot be walked.
  FolderLock LockFolderOf(std::string_view path, std::chrono::milliseconds wait) const;
  // Removes the hidden names that writers killed outright left in the folder
  // holding `path`'s final name (hidden_names.h).
  void RemoveLeftoversBeside(std::string_view path) const;

  // The printer "LPT1"/"PRN", as KUBARIX_PRINTER says. Opening it sends
  // nothing: a printer command starts at the first byte.
  // A KUBARIX_PRINTER value that cannot be used throws std::runtime_error
  // naming the setting. CheckPrinterSetting, at a program's start, checks
  // the value further (a printer command that is not there, a file that
  // cannot be written) and makes a relative file absolute in the
  // environment, so that the programs started later print to the same file.
  void OpenPrinter();
  static void CheckPrinterSetting();
  // What ends a wait on the printer early (Ctrl-Break, signals); none by
  // default. And the name of the printer's job, where the printer keeps
  // jobs (CUPS): the program and what it prints.
  void SetPrinterBreak(PrinterBreak* brk) { printerBreak_ = brk; }
  void SetPrinterJobName(std::string_view name) { printerJobName_ = name; }
  // The printer, opened first where OpenPrinter was not called.
  TextFile& Printer();
  // Ends the printer's job if the printer is open (stop mode): a printer
  // command that failed or left bytes untaken is reported here.
  void ClosePrinter(SourceLocation where = SourceLocation::current());
  // True for a path whose last name is the printer's (PRN, LPT1 to LPT3)
  // as DOS knew them (see dos_devices.h).
  static bool IsPrinterDevice(std::string_view dosPath);

  // The environment variable, name matched in upper case; at most 255
  // characters, empty when absent.
  Text<255> GetEnvVar(std::string_view name) const;
  // COMSPEC's default (SetDefaultComspec: the COMMAND.COM beside
  // `programDir`), set when a program first reads the environment or starts
  // another: a start that does neither does not look for the interpreter.
  void SetDefaultComspecOnFirstUse(std::filesystem::path programDir);
  // Sets COMSPEC's default now if it still waits (setenv: to be done before
  // the process starts a second thread).
  void SetPendingComspec() const;

  // Starts the file (no search path) with the tail, waits for it. A missing
  // or unrunnable file returns the same way.
  void RunProgram(std::string_view path, std::string_view tail);
  // The return code of the program RunProgram ran last, as DOS gave it to
  // its parent (INT 21h function 4Dh): the child's exit code, 0 to 255, or
  // 128 + the signal that ended it. kNothingRun where RunProgram found
  // nothing it could run, or its DOS program could not be started (or it was
  // not called yet). kCodeUnknown where a DOS program ran in an emulator
  // that does not give back the program's own code.
  static constexpr int kNothingRun = -1;
  static constexpr int kCodeUnknown = -2;
  int ChildReturnCode() const { return childReturnCode_; }
  // Where RunProgram hands DOS programs (none: they are not run).
  void SetDosProgramRunner(DosProgramRunner* runner) { dosPrograms_ = runner; }

  // A file opened for reading by its DOS path, or the DOS device that the
  // path names (then no descriptor and no error: the caller reads from the
  // device), with the DOS code of a failure: 2 for no file there, 3 for a
  // folder on the way that is not there, 5 for a folder.
  struct HostFile {
    UniqueFd fd;
    std::optional<DosDevice> dosDevice;
    int error = 0;
  };
  HostFile OpenHostFile(std::string_view path) const;

  // What a DOS path names now: error is the DOS code where the path cannot
  // be walked; `exists` with `folder` for a folder, and the host's device
  // and inode numbers (to tell one file from another) and size in bytes;
  // `dosDevice` where the path names a DOS device (and nothing exists on the
  // host).
  struct EntryInfo {
    int error = 0;
    bool exists = false;
    bool folder = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::optional<DosDevice> dosDevice;
  };
  EntryInfo Inspect(std::string_view path) const;

  // The host path of a DOS path, for messages and for handing drives to an
  // outside program (never to open it by: the path may lead elsewhere
  // by the time it is used). Resolved name by name without regard to
  // case and never leaving its drive's folder; names that match nothing are
  // given in upper case. On failure, the DOS error code (5 for a device
  // name, which has no host file).
  struct Resolved {
    std::filesystem::path host;
    int error = 0;
  };
  Resolved Resolve(std::string_view dosPath) const;
  // The host folder of the current directory, as a path to show.
  std::filesystem::path CurrentHostDir() const;

 private:
  Walked Walk(std::string_view dosPath) const;
  std::filesystem::path HostPath(const Walked& walked) const;
  // The host's working folder follows the current directory, so that a
  // library or a message naming a relative file sees the same folder.
  void FollowWithWorkingFolder() const;
  // A failure: stops in stop mode, else kept for LastIoResult.
  // `hostDetail` names the host folder or file behind a failure that the
  // host reported, for standard error once the terminal is given back.
  void Fail(int code, IoMode mode, SourceLocation where, std::string hostDetail = {});
  // "the folder /host/path cannot be made" and the like, for Fail: `text`
  // (a translated message, {1} standing for the host path) about the host
  // path the walk reached.
  std::string HostDetail(const char* text, const Walked& walked) const;
  // The file a create failed on, where the walk reached it.
  std::string CreateDetail(const Walked& walked) const;
  // A file being created, with the permission bits given or the old file's.
  TextFile CreateFileText(std::string_view path, std::optional<unsigned> permissions, IoMode mode,
                          SourceLocation where);

  DriveTable drives_;  // folders in canonical form
  // Each drive's root and current directory as handles on the folders.
  DriveAccess access_;
  ProgramLauncher& launcher_;
  FileWriter& writer_;
  DosProgramRunner* dosPrograms_ = nullptr;
  // Where COMSPEC's default is still to be looked for.
  mutable std::optional<std::filesystem::path> comspecBeside_;
  int childReturnCode_ = kNothingRun;
  int currentDrive_ = 2;
  int lastIoResult_ = 0;
  TextFile printer_;
  PrinterBreak* printerBreak_ = nullptr;
  std::string printerJobName_;
};

}  // namespace kx
