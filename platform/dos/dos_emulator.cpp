// Hands DOS programs to the DOS emulator, or says on the screen why it
// cannot run them.
#include "platform/dos/dos_emulator.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/dos/dos_internal.h"
#include "platform/dos/drive_access.h"
#include "platform/dos/emulator_rules.h"
#include "platform/dos/host_launcher.h"
#include "platform/host/ascii_case.h"
#include "platform/host/child_job.h"
#include "platform/host/cp437.h"
#include "platform/host/file_confinement.h"
#include "platform/host/host_text.h"
#include "platform/host/library_log.h"
#include "platform/host/program_search.h"
#include "platform/host/settings.h"
#include "platform/screen/console.h"

extern char** environ;

namespace kx {
namespace fs = std::filesystem;

namespace {

// SDL video drivers that draw without an X or Wayland display.
constexpr std::string_view kDisplaylessDrivers[] = {"dummy",         "offscreen", "kmsdrm",
                                                    "kmsdrm_legacy", "fbcon",     "directfb",
                                                    "vivante",       "rpi",       "evdev"};

// Our configuration for one run. Given with -conf it also keeps DOSBox from
// writing a configuration of its own into the user's home on its first start.
constexpr std::string_view kConfiguration =
    "# KUBARIX: configuration for one run of a DOS program, removed afterwards.\n"
    "[sdl]\n"
    "fullscreen=false\n";

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// A name DOS can hold (IsDosName). DOSBox shows other host names only under
// short names of its own making.
bool IsShortName(std::string_view name) {
  return name == "." || name == ".." || IsDosName(std::string(name));
}

// The emulator's -c commands are lines of its start-up batch file, where
// "%" begins a variable: a literal one is written twice.
std::string BatchText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// A host folder the emulator's MOUNT can take between double quotes.
bool IsMountable(const std::string& root) {
  for (const char c : root) {
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// "\GAMES\KUBARIX" from host names; none when a name has no DOS form.
std::optional<std::string> DosDir(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!IsShortName(name)) return std::nullopt;
    out += '\\';
    out += name;
  }
  return out;
}

// The drive holding `file` most deeply, and the names below its root.
std::optional<std::pair<int, std::vector<std::string>>> PlaceOnDrive(const DriveTable& drives,
                                                                     const fs::path& file) {
  std::optional<std::pair<int, std::vector<std::string>>> best;
  std::size_t bestDepth = 0;
  for (int d = 0; d < 26; ++d) {
    if (!drives.roots[d]) continue;
    const fs::path rel = file.lexically_relative(*drives.roots[d]);
    if (rel.empty() || *rel.begin() == ".." || rel == ".") continue;
    const std::size_t depth =
        static_cast<std::size_t>(std::distance(drives.roots[d]->begin(), drives.roots[d]->end()));
    if (best && depth <= bestDepth) continue;
    std::vector<std::string> names;
    for (const fs::path& part : rel) names.push_back(part.string());
    best.emplace(d, std::move(names));
    bestDepth = depth;
  }
  return best;
}

std::string DriveCommand(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

constexpr std::string_view kFolderPrefix = "kubarix-dosbox-";

// "TMPDIR/kubarix-dosbox-PID-XXXXXX", as mkdtemp takes it; empty without a
// temporary folder.
std::string EmulatorFolderPattern() {
  std::error_code error;
  const fs::path tmp = fs::temp_directory_path(error);
  if (error) return {};
  return (tmp / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
}

// Removes the emulator folders of ours, in the temporary folder, whose
// program is gone (killed before it could remove them): folders of this
// user alone, named with a process id that no process has any more.
void RemoveStaleEmulatorFolders() {
  std::error_code error;
  const fs::path tmp = fs::temp_directory_path(error);
  if (error) return;
  for (fs::directory_iterator it(tmp, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kFolderPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kFolderPrefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 6 ||
        rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos ||
        dash > 9) {
      continue;
    }
    const pid_t owner = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// The host folders of the drives that the emulator mounts (its own Z:
// and a folder MOUNT cannot take are not mounted, so not reached either).
std::vector<fs::path> MountedDrives(const DosProgramRun& run) {
  constexpr int kEmulatorOwnDrive = 25;
  std::vector<fs::path> mounted;
  for (int d = 0; d < 26; ++d) {
    const auto& root = run.drives.roots[d];
    if (d != kEmulatorOwnDrive && root && IsMountable(root->string())) mounted.push_back(*root);
  }
  return mounted;
}

// Where the kernel cannot confine the emulator, the library log says so,
// once for each program.
void SayNotConfinedOnce() {
  static bool said = false;
  if (said) return;
  said = true;
  AppendTextToLibraryLog(
      LibraryLogPath(), LibraryLogHeader(),
      "DOS programs in the emulator are not confined to the drives here (the kernel offers no "
      "Landlock): a link in a drive can lead them to files outside.\n");
}

// What the child tells through its status pipe when it cannot run the
// emulator.
struct ChildReport {
  int confining;  // 1: the confinement failed, 0: the exec
  int error;
};

// The child between fork and exec (async-signal-safe calls only): it dies
// with this program, however that ends, takes the default signals, reads
// and prints nowhere, confines its file access and runs the emulator.
[[noreturn]] void StartEmulatorChild(pid_t parent, const char* program, char* const* argv,
                                     const FileConfinement& confinement, int statusFd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (const int signal : kChildDefaultSignals) ::sigaction(signal, &plain, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The emulator draws in a window of its own; what it prints goes nowhere,
  // and it reads nothing from the terminal.
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) ::close(null);
  }
  ChildReport report{1, confinement.RestrictThisProcess()};
  if (report.error == 0) {
    ::execve(program, argv, environ);
    report = {0, errno};
  }
  const ssize_t told = ::write(statusFd, &report, sizeof report);
  (void)told;
  ::_exit(127);
}

}  // namespace

DosEmulatorSetting ParseDosEmulatorSetting(const char* value) {
  DosEmulatorSetting setting;
  if (!IsSet(value)) return setting;
  const std::string text(value);
  if (AsciiLower(text) == "off") {
    setting.off = true;
    return setting;
  }
  if (text.find('/') == std::string::npos) {
    // A name is looked up on PATH when a DOS program is run: an emulator
    // installed later is found, and a missing one is told on the screen.
    setting.program = text;
    return setting;
  }
  std::error_code error;
  const fs::path absolute = fs::absolute(text, error).lexically_normal();
  if (error || !IsRunnableFile(absolute)) {
    throw std::runtime_error(
        Fill(HostText("{1}=\"{2}\" cannot be used: it must be off, the name of a DOS emulator "
                      "on PATH (dosbox) or the path of its runnable program"),
             {kDosEmulatorVariable, text}));
  }
  setting.program = absolute.string();
  return setting;
}

bool ParseEmulatorUnconfined(const char* value) {
  if (!IsSet(value)) return true;
  const std::string text = AsciiLower(value);
  if (text == "yes") return true;
  if (text == "no") return false;
  throw std::runtime_error(Fill(HostText("{1}=\"{2}\" cannot be used: it must be yes (run the DOS "
                                         "emulator unconfined after a warning where the kernel "
                                         "cannot confine it) or no"),
                                {kEmulatorUnconfinedVariable, value}));
}

DosEmulatorSetting DosEmulatorSettingFromEnvironment() {
  const char* value = std::getenv(kDosEmulatorVariable);
  DosEmulatorSetting setting = ParseDosEmulatorSetting(value);
  setting.unconfinedAllowed = ParseEmulatorUnconfined(std::getenv(kEmulatorUnconfinedVariable));
  if (!setting.off && setting.program.starts_with('/') && setting.program != value) {
    setenv(kDosEmulatorVariable, setting.program.c_str(), 1);
  }
  return setting;
}

bool HasDisplay(const char* display, const char* waylandDisplay, const char* sdlVideoDriver) {
  if (IsSet(display) || IsSet(waylandDisplay)) return true;
  if (!IsSet(sdlVideoDriver)) return false;
  // SDL takes a list of drivers to try in turn.
  const std::string drivers = AsciiLower(sdlVideoDriver);
  std::string_view rest = drivers;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view driver = rest.substr(0, comma);
    for (const std::string_view known : kDisplaylessDrivers) {
      if (driver == known) return true;
    }
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

EmulatorCommand BuildEmulatorCommand(const DosProgramRun& run, const fs::path& configFile) {
  EmulatorCommand command;
  const auto refuse = [&](const std::string& utf8) {
    command.args.clear();
    command.refusal = Cp437(utf8);
    return command;
  };
  // DOSBox keeps Z: for its own programs; a drive there cannot be mounted.
  constexpr int kEmulatorOwnDrive = 25;
  const auto mountable = [&](int d) {
    return d != kEmulatorOwnDrive && run.drives.roots[d] &&
           IsMountable(run.drives.roots[d]->string());
  };
  if (!mountable(run.currentDrive)) {
    return refuse("Das Laufwerk " + DriveCommand(run.currentDrive) +
                  " lässt sich im Emulator nicht einbinden.");
  }
  const std::optional<std::string> currentDir = DosDir(run.currentDirs[run.currentDrive]);
  if (!currentDir) {
    return refuse("Das aktuelle Verzeichnis hat einen Namen, den DOS nicht kennt.");
  }
  const auto place = PlaceOnDrive(run.drives, run.program);
  std::optional<std::string> programDir;
  if (place) programDir = DosDir(place->second);
  if (!place || !mountable(place->first) || !programDir) {
    return refuse("Der Pfad des Programms lässt sich dem Emulator nicht übergeben.");
  }
  if (run.tail.find_first_of("<>|\r\n") != std::string::npos) {
    // The emulator's command line would take these as redirections.
    return refuse("Die Befehlszeile enthält < > oder |, die der Emulator umleiten würde.");
  }

  command.args = {"-conf", configFile.string()};
  const auto add = [&](const std::string& line) {
    command.args.push_back("-c");
    command.args.push_back(line);
  };
  for (int d = 0; d < 26; ++d) {
    if (!mountable(d)) continue;
    add(BatchText("mount " + std::string(1, static_cast<char>('a' + d)) + " \"" +
                  run.drives.roots[d]->string() + "\""));
  }
  // Each drive's current directory, then the current drive. A folder without
  // a DOS name leaves its drive at the root.
  for (int d = 0; d < 26; ++d) {
    if (d == run.currentDrive || !mountable(d) || run.currentDirs[d].empty()) continue;
    const std::optional<std::string> dir = DosDir(run.currentDirs[d]);
    if (!dir) continue;
    add(DriveCommand(d));
    add(BatchText("cd " + *dir));
  }
  add(DriveCommand(run.currentDrive));
  if (!currentDir->empty()) add(BatchText("cd " + *currentDir));
  std::string line = DriveCommand(place->first) + *programDir;
  if (!run.tail.empty()) {
    // The shell hands the program its tail from the separator on, as DOS's
    // command interpreter does.
    if (run.tail.front() != ' ' && run.tail.front() != '\t') line += ' ';
    line += run.tail;
  }
  add(BatchText(line));
  add("exit");
  return command;
}

void ConsoleEmulatorNotice::ShowAndWaitForReturn(const std::vector<std::string>& cp437Lines) {
  for (const std::string& line : cp437Lines) {
    console_.PutText(line);
    console_.PutLineBreak();
  }
  // The package's wait for Return: every other key is dropped.
  while (console_.NextKey() != 13) {
  }
}

DosEmulator::DosEmulator(DosEmulatorSetting setting)
    : setting_(std::move(setting)), landlock_(&HostLandlock()) {}

void DosEmulator::Tell(const DosProgramRun& run, std::vector<std::string> why) {
  if (notice_ == nullptr) return;
  std::vector<std::string> lines;
  lines.push_back(run.dosPath + Cp437(" ist ein DOS-Programm; es läuft im DOS-Emulator DOSBox."));
  for (std::string& line : why) lines.push_back(std::move(line));
  lines.push_back(Cp437("Drücken Sie Return"));
  notice_->ShowAndWaitForReturn(lines);
}

DosProgramEnd DosEmulator::RunDosProgram(const DosProgramRun& run) {
  if (setting_.off) {
    Tell(run, {Cp437("Der DOS-Emulator ist abgeschaltet (KUBARIX_DOS_EMULATOR=off).")});
    return {};
  }
  std::optional<fs::path> emulator;
  if (setting_.program.find('/') == std::string::npos) {
    emulator = FindOnPath(setting_.program);
  } else if (IsRunnableFile(setting_.program)) {
    emulator = setting_.program;
  }
  if (!emulator) {
    Tell(run, {Cp437("Der DOS-Emulator \"" + setting_.program + "\" ist nicht installiert."),
               Cp437("Installieren Sie das Debian-Paket \"dosbox\" (apt install dosbox).")});
    return {};
  }
  if (!HasDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                  std::getenv("SDL_VIDEODRIVER"))) {
    Tell(run, {Cp437("Für das Fenster des Emulators fehlt eine grafische Anzeige"),
               Cp437("(weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt).")});
    return {};
  }

  const EmulatorCommand command =
      BuildEmulatorCommand(run, fs::path(EmulatorFolderPattern()) / "dosbox.conf");
  if (!command.refusal.empty()) {
    Tell(run, {command.refusal});
    return {};
  }
  if (std::vector<std::string> why = NamesakesOnTheWay(run); !why.empty()) {
    Tell(run, std::move(why));
    return {};
  }

  // Our configuration lies in a folder of its own, removed after the run.
  // Its name carries our process id, so that a later start can tell the
  // folder of a program that was killed from one in use.
  RemoveStaleEmulatorFolders();
  std::string pattern = EmulatorFolderPattern();
  if (pattern.empty() || ::mkdtemp(pattern.data()) == nullptr) {
    Tell(run, {Cp437("Der DOS-Emulator ließ sich nicht starten (kein temporärer Ordner).")});
    return {};
  }
  const fs::path folder = pattern;
  const fs::path config = folder / "dosbox.conf";
  bool written = false;
  {
    // The folder is ours alone (mkdtemp): O_EXCL on a name not yet there.
    const int out = ::open(config.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out >= 0) {
      written = dos_internal::WriteAll(out, kConfiguration) == 0;
      written = ::close(out) == 0 && written;
    }
  }
  // The folder goes once the emulator has ended, also when a signal ends
  // this program meanwhile.
  std::error_code error;
  const auto removeFolder = [&] { fs::remove_all(folder, error); };
  std::vector<std::string> why;
  DosProgramEnd end;
  if (!written) {
    why.push_back(Cp437("Der DOS-Emulator ließ sich nicht starten (kein temporärer Ordner)."));
  } else {
    const FileConfinement confinement =
        FileConfinement::Prepare(EmulatorRules(MountedDrives(run), *emulator, folder,
                                               [](const char* name) { return std::getenv(name); }),
                                 *landlock_);
    if (!confinement.Active() && !ConfirmUnconfined(run)) {
      removeFolder();
      return end;
    }
    switch (Spawn(*emulator, BuildEmulatorCommand(run, config).args, confinement, removeFolder)) {
      case SpawnEnd::kRan:
        end.ran = true;
        break;
      case SpawnEnd::kNotStarted:
        why.push_back(
            Cp437("Der DOS-Emulator \"" + emulator->string() + "\" ließ sich nicht starten."));
        break;
      case SpawnEnd::kNotConfined:
        why.push_back(Cp437("Der DOS-Emulator ließ sich nicht auf die Laufwerke beschränken."));
        break;
    }
  }
  removeFolder();
  if (!why.empty()) Tell(run, std::move(why));
  return end;
}

bool DosEmulator::ConfirmUnconfined(const DosProgramRun& run) {
  SayNotConfinedOnce();
  // The warning's lines in the user's language, in code page 437.
  const auto lines = [](const char* text) {
    std::vector<std::string> out;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      out.push_back(Cp437(std::string(rest.substr(0, end))));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return out;
  };
  if (!setting_.unconfinedAllowed) {
    Tell(run, lines(HostText("The kernel offers no Landlock here, so the DOS emulator cannot be\n"
                             "confined to the drives; KUBARIX_EMULATOR_UNCONFINED=no forbids\n"
                             "running it unconfined.")));
    return false;
  }
  if (!toldUnconfined_) {
    toldUnconfined_ = true;
    Tell(run, lines(HostText("The kernel offers no Landlock here, so the DOS emulator cannot be\n"
                             "confined to the drives: a DOS program in it can read and change\n"
                             "all of your files. KUBARIX_EMULATOR_UNCONFINED=no forbids this.")));
  }
  return true;
}

std::vector<std::string> DosEmulator::NamesakesOnTheWay(const DosProgramRun& run) {
  // DOSBox picks among host names that fold to one DOS name by itself, not
  // as our drives do: such a folder on the way to the program or the
  // current directory could run or open a file we did not choose.
  const auto place = PlaceOnDrive(run.drives, run.program);
  std::vector<std::pair<int, std::vector<std::string>>> ways;
  if (place) {
    std::vector<std::string> folders = place->second;
    folders.pop_back();
    ways.emplace_back(place->first, std::move(folders));
  }
  ways.emplace_back(run.currentDrive, run.currentDirs[run.currentDrive]);
  for (const auto& [drive, folders] : ways) {
    if (!run.drives.roots[drive]) continue;
    const std::optional<SharedDosName> shared =
        FindSharedDosName(*run.drives.roots[drive], folders);
    if (!shared) continue;
    std::string where = DriveCommand(drive) + "\\";
    for (std::size_t i = 0; i < shared->folder.size(); ++i) {
      if (i > 0) where += '\\';
      where += shared->folder[i];
    }
    return {Cp437("Zwei Einträge in " + Cp437ToUtf8(where) +
                  " haben für DOS denselben Namen: " + Cp437ToUtf8(shared->dos)),
            Cp437("Benennen Sie einen davon um; DOSBox könnte den falschen nehmen.")};
  }
  return {};
}

DosEmulator::SpawnEnd DosEmulator::Spawn(const fs::path& emulator,
                                         const std::vector<std::string>& args,
                                         const FileConfinement& confinement,
                                         const std::function<void()>& cleanUp) {
  const std::string program = emulator.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The emulator is a child like any other: one job with this program,
  // passed the signals that end it, stopped and continued with it, and never
  // left running after it.
  SpawnEnd end = SpawnEnd::kNotStarted;
  const bool started = RunChildInJob(
      handover_, nullptr,
      [&]() -> pid_t {
        int status[2];
        if (::pipe2(status, O_CLOEXEC) != 0) return -1;
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
          ::close(status[0]);
          StartEmulatorChild(parent, program.c_str(), argv.data(), confinement, status[1]);
        }
        ::close(status[1]);
        if (pid < 0) {
          ::close(status[0]);
          return -1;
        }
        // The status pipe closes at the exec; a report on it is a start that
        // failed.
        ChildReport report{};
        ssize_t n;
        while ((n = ::read(status[0], &report, sizeof report)) < 0 && errno == EINTR) {
        }
        ::close(status[0]);
        if (n > 0) {
          while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
          }
          if (report.confining) end = SpawnEnd::kNotConfined;
          return -1;
        }
        end = SpawnEnd::kRan;
        return pid;
      },
      cleanUp);
  return started ? SpawnEnd::kRan : end;
}

}  // namespace kx
