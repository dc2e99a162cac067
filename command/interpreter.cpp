#include "command/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_devices.h"
#include "platform/program_exit.h"

namespace kx::command {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

CopyOutcome Failed(std::string_view message) { return CopyOutcome{1, std::string(message), 0}; }

// The file name at the end of a DOS path: what follows the last backslash
// or the drive's colon.
std::string_view DosFileName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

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
// failure of `out` gives `writeFault`.
CopyOutcome CopyInto(TextFile& out, int sourceFd, std::string_view source,
                     const std::string& writeFault) {
  std::vector<char> buffer(kChunk);
  try {
    for (;;) {
      const ssize_t n = ReadChunk(sourceFd, buffer);
      if (n < 0) return Failed("Lesefehler - " + std::string(source));
      if (n == 0) break;
      out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    out.CloseFile();
  } catch (const RunTimeError&) {
    return Failed(writeFault);
  } catch (const std::runtime_error&) {
    return Failed(writeFault);
  }
  return CopyOutcome{0, "", 1};
}

CopyOutcome CopyToPrinter(Dos& dos, int sourceFd, std::string_view source,
                          std::string_view device) {
  std::string name = Upper(device);
  if (!name.empty() && name.back() == ':') name.pop_back();
  const std::string writeFault = Cp437("Schreibfehler auf Gerät ") + name;
  TextFile* printer = nullptr;
  try {
    printer = &dos.Printer();
  } catch (const std::runtime_error&) {
    return Failed(writeFault);
  }
  return CopyInto(*printer, sourceFd, source, writeFault);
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
  return CopyInto(out, sourceFd, source,
                  "Schreibfehler beim Kopieren nach " + std::string(destination));
}

// Whether the folder in front of a device name exists: DOS had its devices
// in every folder, but only in folders that were there.
bool DeviceFolderExists(Dos& dos, std::string folder) {
  if (folder.empty()) return true;
  if (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  const Dos::Resolved dir = dos.Resolve(folder);
  std::error_code ec;
  return dir.error == 0 && fs::is_directory(dir.host, ec);
}

// The source's bytes to a device: NUL swallows them, CON shows them on the
// screen at the cursor, the printer prints them; there are no serial ports.
CopyOutcome CopyToDevice(Dos& dos, Console* screen, const DosDevice& device, int sourceFd,
                         std::string_view source, std::string_view destination) {
  if (!DeviceFolderExists(dos, device.folder)) {
    return Failed("Fehler beim Anlegen der Datei - " + std::string(destination));
  }
  switch (device.kind) {
    case DosDeviceKind::kPrinter:
      return CopyToPrinter(dos, sourceFd, source, device.name);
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
  return CopyOutcome{0, "", 1};
}

}  // namespace

CopyOutcome CopyFile(Dos& dos, std::string_view source, std::string_view destination,
                     Console* screen) {
  const std::string notFound = "Datei nicht gefunden - " + std::string(source);
  const std::string invalidDrive = Cp437("Ungültige Laufwerksangabe");
  std::error_code ec;

  // The source: a file, or NUL, which gives nothing. The printer and CON
  // give nothing to copy here, and there are no serial ports.
  std::string name(DosFileName(source));
  Fd in(-1);
  mode_t mode = 0644;
  if (const std::optional<DosDevice> device = DosDeviceOf(source)) {
    if (device->kind == DosDeviceKind::kSerial) {
      return Failed(Cp437("Lesefehler auf Gerät ") + device->name);
    }
    if (device->kind != DosDeviceKind::kNull || !DeviceFolderExists(dos, device->folder)) {
      return Failed(notFound);
    }
    name = device->name;
  } else {
    const Dos::Resolved from = dos.Resolve(source);
    if (from.error == dos_error::kInvalidDrive) return Failed(invalidDrive);
    if (from.error != 0 || !fs::is_regular_file(from.host, ec)) return Failed(notFound);

    Fd file(::open(from.host.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return Failed(notFound);
    mode = st.st_mode;
    in.Reset(file.Release());
  }

  if (const std::optional<DosDevice> device = DosDeviceOf(destination)) {
    return CopyToDevice(dos, screen, *device, in.get(), source, destination);
  }

  // A destination naming a directory takes the source's name.
  std::string target(destination);
  if (target.empty()) {
    target = name;
  } else if (target.back() == '\\' || target.back() == ':') {
    target += name;
  } else {
    const Dos::Resolved dir = dos.Resolve(target);
    if (dir.error == 0 && fs::is_directory(dir.host, ec)) target += "\\" + name;
  }

  // A folder and a device's name (COPY NUL C:\) make the device again.
  if (const std::optional<DosDevice> device = DosDeviceOf(target)) {
    return CopyToDevice(dos, screen, *device, in.get(), source, destination);
  }

  const Dos::Resolved to = dos.Resolve(target);
  if (to.error == dos_error::kInvalidDrive) return Failed(invalidDrive);
  if (to.error != 0 || fs::is_directory(to.host, ec) ||
      !fs::is_directory(to.host.parent_path(), ec)) {
    return Failed("Fehler beim Anlegen der Datei - " + std::string(destination));
  }
  struct stat sourceInfo {};
  struct stat targetInfo {};
  if (in.get() >= 0 && ::fstat(in.get(), &sourceInfo) == 0 &&
      ::stat(to.host.c_str(), &targetInfo) == 0 && sourceInfo.st_dev == targetInfo.st_dev &&
      sourceInfo.st_ino == targetInfo.st_ino) {
    return Failed("Datei kann nicht auf sich selbst kopiert werden");
  }
  return CopyToFile(dos, in.get(), mode, source, target, destination);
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
  return outcome.exitCode;
}

}  // namespace

int RunCommandLine(Console& console, Dos& dos, std::string_view commandLine) {
  std::vector<std::string_view> words = SplitWords(commandLine);
  if (words.empty() || Upper(words[0].substr(0, 2)) != "/C") {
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

  const std::string verb = Upper(words[0]);
  words.erase(words.begin());
  if (verb == "COPY") return RunCopy(console, dos, words);
  ShowLine(console, "Befehl oder Dateiname nicht gefunden");
  return 1;
}

}  // namespace kx::command
