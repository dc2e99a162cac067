// COMMAND.COM's command line and its one command, COPY: a file or NUL to a
// file, a folder or a device (NUL, CON, the printer).
#include "command/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/dos_devices.h"
#include "platform/host/ascii_case.h"
#include "platform/host/cp437.h"
#include "platform/host/held_messages.h"
#include "platform/host/host_text.h"
#include "platform/host/program_exit.h"
#include "platform/host/unique_fd.h"
#include "platform/printer/printer_setting.h"

namespace kx::command {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

CopyOutcome Failed(std::string_view message) {
  return CopyOutcome{1, std::string(message), 0, false, {}};
}

// Reads up to kChunk bytes; 0 at the end, -1 on a read error. No
// descriptor (-1) is the null device: at its end at once.
ssize_t ReadChunk(int fd, std::vector<char>& buffer) {
  if (fd < 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Passes the source's bytes to `out` and closes it. A read error leaves
// `out` unfinished (a file being created is then dropped with it); a
// failure of `out` gives the message `writeFault` makes of its DOS code.
CopyOutcome CopyInto(TextFile& out, int sourceFd, std::string_view source,
                     const std::function<std::string(int)>& writeFault) {
  std::vector<char> buffer(kChunk);
  try {
    for (;;) {
      const ssize_t n = ReadChunk(sourceFd, buffer);
      if (n < 0) return Failed("Lesefehler - " + std::string(source));
      if (n == 0) break;
      out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    out.CloseFile();
  } catch (const RunTimeError& error) {
    return Failed(writeFault(error.code));
  } catch (const std::runtime_error&) {
    return Failed(writeFault(dos_error::kDeviceWriteFault));
  }
  return CopyOutcome{0, "", 1, false, {}};
}

CopyOutcome CopyToPrinter(Dos& dos, int sourceFd, std::string_view source, std::string_view device,
                          std::string_view destination) {
  // The printer's own file would grow as long as it is copied.
  if (IsPrinterOwnFile(sourceFd)) return Failed("Datei kann nicht auf sich selbst kopiert werden");
  std::string name = AsciiUpper(device);
  if (!name.empty() && name.back() == ':') name.pop_back();
  // DOS's two words for a printer that fails: off or not answering, or
  // failing while it prints.
  const auto fault = [&name](int code) {
    const char* words = code == dos_error::kDriveNotReady ? "Nicht bereit beim Schreiben auf Gerät "
                                                          : "Schreibfehler auf Gerät ";
    return Cp437(words) + name;
  };
  // The job is named after the command as it was given ("PRN:" stays).
  dos.SetPrinterJobName(
      Cp437ToUtf8("COPY " + std::string(source) + " " + std::string(destination)));
  // What the printer tells (held for the end of the program) is its reason.
  const std::size_t toldBefore = HeldLines().size();
  TextFile* printer = nullptr;
  CopyOutcome outcome;
  try {
    printer = &dos.Printer();
    outcome = CopyInto(*printer, sourceFd, source, fault);
  } catch (const std::runtime_error& error) {
    outcome = Failed(fault(dos_error::kDriveNotReady));
    outcome.reasons.push_back(error.what());
  }
  if (outcome.exitCode == 0) return outcome;
  // A failed printer is reported here once: its job is given up, so that the
  // end of the program finds nothing more to report.
  try {
    dos.ClosePrinter();
  } catch (const RunTimeError&) {
  }
  const std::vector<std::string> told = HeldLines();
  for (std::size_t i = toldBefore; i < told.size(); ++i) outcome.reasons.push_back(told[i]);
  if (outcome.reasons.empty()) {
    outcome.reasons.push_back(HostText("The printer did not take the document."));
  }
  outcome.printFailed = true;
  return outcome;
}

// The copy is written beside the destination and takes its place only when
// it is complete, so a failed copy leaves an existing file as it was.
CopyOutcome CopyToFile(Dos& dos, int sourceFd, mode_t mode, std::string_view source,
                       std::string_view target, std::string_view destination) {
  // Programs copied to the hard disk must stay runnable there; like a copy
  // under DOS the new file has normal attributes, so it is never read-only.
  // A read-only file in the way is not replaced.
  TextFile out = dos.CreateFileWithPermissions(target, (mode & 0777) | S_IWUSR, IoMode::kResult);
  if (!out.IsOpen()) {
    dos.LastIoResult();
    return Failed("Fehler beim Anlegen der Datei - " + std::string(destination));
  }
  return CopyInto(out, sourceFd, source, [&destination](int) {
    return "Schreibfehler beim Kopieren nach " + std::string(destination);
  });
}

// The source's bytes to a device: NUL swallows them, CON shows them on the
// screen at the cursor, the printer prints them; there are no serial ports.
CopyOutcome CopyToDevice(Dos& dos, Console* screen, const DosDevice& device, int sourceFd,
                         std::string_view source, std::string_view destination) {
  switch (device.kind) {
    case DosDeviceKind::kPrinter:
      return CopyToPrinter(dos, sourceFd, source, device.name, destination);
    case DosDeviceKind::kSerial:
      return Failed(Cp437("Schreibfehler auf Gerät ") + device.name);
    case DosDeviceKind::kNull:
    case DosDeviceKind::kConsole:
      break;
  }
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ReadChunk(sourceFd, buffer);
    if (n < 0) return Failed("Lesefehler - " + std::string(source));
    if (n == 0) break;
    if (device.kind == DosDeviceKind::kConsole && screen != nullptr) {
      screen->PutText(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
  }
  return CopyOutcome{0, "", 1, false, {}};
}

}  // namespace

CopyOutcome CopyFile(Dos& dos, std::string_view source, std::string_view destination,
                     Console* screen) {
  const std::string notFound = "Datei nicht gefunden - " + std::string(source);
  const std::string invalidDrive = Cp437("Ungültige Laufwerksangabe");

  // The source: a file, or NUL, which gives nothing. The printer and CON
  // give nothing to copy here, and there are no serial ports. The path is
  // walked once, through the drive's handles: a device name is found on
  // the way (behind folders that must be there, as DOS had its devices in
  // every folder that existed), a file is opened and read from that
  // descriptor, so that what is copied is what was found on the drive.
  std::string name(source.substr(DosLastNameStart(source)));
  UniqueFd in;
  struct stat st {};
  st.st_mode = 0644;
  Dos::HostFile file = dos.OpenHostFile(source);
  if (file.error == dos_error::kInvalidDrive) return Failed(invalidDrive);
  if (file.dosDevice) {
    if (file.dosDevice->kind == DosDeviceKind::kSerial) {
      return Failed(Cp437("Lesefehler auf Gerät ") + file.dosDevice->name);
    }
    if (file.dosDevice->kind != DosDeviceKind::kNull) return Failed(notFound);
    name = file.dosDevice->name;
  } else {
    if (file.error != 0 || ::fstat(file.fd.get(), &st) != 0) return Failed(notFound);
    in = std::move(file.fd);
  }

  // The destination: a device, a folder (the copy takes the source's name
  // there, which may make a device again: COPY NUL C:\) or a file.
  const std::string cannotCreate = "Fehler beim Anlegen der Datei - " + std::string(destination);
  std::string target(destination);
  if (target.empty() || target.back() == '\\' || target.back() == '/' ||
      (target.size() == 2 && target[1] == ':')) {
    target += name;
  }
  Dos::EntryInfo to = dos.Inspect(target);
  if (to.error == dos_error::kInvalidDrive) return Failed(invalidDrive);
  if (to.error == 0 && !to.dosDevice && to.folder) {
    target += "\\" + name;
    to = dos.Inspect(target);
  }
  if (to.error != 0) return Failed(cannotCreate);
  if (to.dosDevice) return CopyToDevice(dos, screen, *to.dosDevice, in.get(), source, destination);
  if (to.folder) return Failed(cannotCreate);
  if (in.get() >= 0 && to.exists && to.device == st.st_dev && to.inode == st.st_ino) {
    return Failed("Datei kann nicht auf sich selbst kopiert werden");
  }
  return CopyToFile(dos, in.get(), st.st_mode, source, target, destination);
}

namespace {

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

void ShowLine(Console& console, std::string_view cp437) {
  console.PutText(cp437);
  console.PutLineBreak();
}

void ShowCount(Console& console, int copied) {
  char line[40];
  std::snprintf(line, sizeof line, "%9d Datei(en) kopiert", copied);
  ShowLine(console, line);
}

int RunCopy(Console& console, Dos& dos, const std::vector<std::string_view>& args) {
  // Switches (/A, /B, /V, /Y) change nothing in a byte-for-byte copy.
  std::vector<std::string_view> names;
  for (std::string_view arg : args) {
    if (arg.front() != '/') names.push_back(arg);
  }
  if (names.empty() || names.size() > 2) {
    ShowLine(console, Cp437("Ungültige Anzahl von Parametern"));
    return 1;
  }
  const CopyOutcome outcome = CopyFile(dos, names[0], names.size() == 2 ? names[1] : "", &console);
  if (!outcome.message.empty()) ShowLine(console, outcome.message);
  ShowCount(console, outcome.copied);
  if (outcome.printFailed) {
    for (const std::string& reason : outcome.reasons) ShowLine(console, Cp437(reason));
    ShowLine(console, Cp437(HostText("Press a key to go on.")));
    console.NextKey();
  }
  return outcome.exitCode;
}

}  // namespace

int RunCommandLine(Console& console, Dos& dos, std::string_view commandLine) {
  std::vector<std::string_view> words = SplitWords(commandLine);
  if (words.empty() || AsciiUpper(words[0].substr(0, 2)) != "/C") {
    ShowLine(console, "Aufruf: COMMAND /C Befehl");
    return 1;
  }
  // "/CCOPY" is the same as "/C COPY".
  if (words[0].size() > 2) {
    words[0] = words[0].substr(2);
  } else {
    words.erase(words.begin());
  }
  if (words.empty()) return 0;

  const std::string verb = AsciiUpper(words[0]);
  words.erase(words.begin());
  if (verb == "COPY") return RunCopy(console, dos, words);
  ShowLine(console, "Befehl oder Dateiname nicht gefunden");
  return 1;
}

}  // namespace kx::command
