// KUBADISK's main block: the target folder made (or taken as an earlier
// installation left it), then each file of the package copied and checked.
#include "kubadisk/kubadisk.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "platform/host/source_location.h"
#include "toolkit/program_dir_path.h"
#include "toolkit/screen_toolkit.h"

namespace kx::kubadisk {

namespace {

constexpr int kRed = 4;
constexpr int kGreen = 2;

// True when the DOS path names a folder that exists.
bool IsExistingDir(const Dos& dos, std::string_view path) { return dos.Inspect(path).folder; }

// What a failure to make the folder says on standard error once the screen
// is given back: the host folder behind the DOS path, which the DOS message
// does not name.
std::string HostFolderDetail(const Dos& dos, std::string_view path) {
  const Dos::Resolved resolved = dos.Resolve(path);
  if (resolved.error != 0) return {};
  return "the folder " + resolved.host.string() + " cannot be made";
}

// MakeDir in stop mode, the host folder named with the error.
void MakeDirOrStop(Dos& dos, std::string_view path,
                   SourceLocation where = SourceLocation::current()) {
  dos.MakeDir(path, IoMode::kResult);
  const int code = dos.LastIoResult();
  if (code != 0) StopWithRunTimeError(code, HostFolderDetail(dos, path), where);
}

}  // namespace

void MakeTargetDirectory(Dos& dos) {
  dos.ChangeDir(kGamesDir, IoMode::kResult);
  if (dos.LastIoResult() != 0) {
    MakeDirOrStop(dos, kGamesDir);
    dos.ChangeDir(kGamesDir);
  }
  // A KUBARIX folder left by an earlier installation is taken as it is, so
  // that the package can be installed again to repair or update it. DOS
  // answers "access denied" for a folder that exists already; any other
  // failure, or a file of that name, stops as before.
  dos.MakeDir(kTargetDir, IoMode::kResult);
  const int code = dos.LastIoResult();
  if (code == 0) return;
  if (code == dos_error::kAccessDenied && IsExistingDir(dos, kTargetDir)) return;
  StopWithRunTimeError(code, HostFolderDetail(dos, kTargetDir));
}

bool CopyPackageFile(Console& console, Dos& dos, std::string_view sourcePath,
                     std::string_view destinationPath) {
  console.SetForeground(kRed);
  console.PutText(sourcePath);
  console.PutText("  nach");
  console.PutLineBreak();
  console.SetForeground(kGreen);
  console.PutText(destinationPath);
  console.PutLineBreak();

  Text<127> command = "COPY ";
  command += sourcePath;
  command += " ";
  command += destinationPath;

  const Text<255> comspec = dos.GetEnvVar("COMSPEC");
  std::string tail = "/C ";
  tail += command.View();
  // The interpreter writes on the same screen, at the cursor left above.
  console.Present();
  dos.RunProgram(comspec.View(), tail);
  // The interpreter's exit code, as DOS kept it for the parent: a COPY that
  // failed, or an interpreter that could not be started, is a file not
  // copied. A DOS interpreter run in DOSBox gives back no code of its own,
  // and not every interpreter's code can be trusted: the copy counts only
  // where the target is there now, a file of the source's size.
  const int code = dos.ChildReturnCode();
  if (code != 0 && code != Dos::kCodeUnknown) return false;
  const Dos::EntryInfo source = dos.Inspect(sourcePath);
  const Dos::EntryInfo target = dos.Inspect(destinationPath);
  return source.exists && !source.folder && target.exists && !target.folder &&
         target.size == source.size;
}

bool CopyPackage(Console& console, Dos& dos, std::string_view sourceDir) {
  console.ClearScreen();
  std::string_view firstMissing;
  int missing = 0;
  for (const std::string_view name : kCopyList) {
    const PathText sourcePath = ProgramDirPath(sourceDir, name);
    const PathText destinationPath = ProgramDirPath(kTargetDir, name);
    if (!CopyPackageFile(console, dos, sourcePath, destinationPath)) {
      if (missing++ == 0) firstMissing = name;
    }
  }
  NormalColors(console);
  if (missing == 0) {
    console.PutText(Cp437("Installation abgeschlossen --- Drücken Sie Return"));
  } else {
    std::string line = "Installation fehlgeschlagen: " + std::string(firstMissing);
    if (missing == 2) line += " und 1 weitere Datei";
    if (missing > 2) line += " und " + std::to_string(missing - 1) + " weitere Dateien";
    line += " nicht kopiert.";
    console.PutText(line);
    console.PutLineBreak();
    console.PutText(Cp437("Drücken Sie Return"));
  }
  console.PutLineBreak();
  {
    const PromptCursor cursor(console);
    WaitForReturn(console);
  }
  return missing == 0;
}

void RunInstaller(Console& console, Dos& dos) {
  // Fetched before any directory is changed: the package's own folder.
  console.ShowCursor(false);
  const PathText sourceDir(dos.GetCurrentDir(79));
  MakeTargetDirectory(dos);
  if (!CopyPackage(console, dos, sourceDir)) Halt(1);
}

}  // namespace kx::kubadisk
