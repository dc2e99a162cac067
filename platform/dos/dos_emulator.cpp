// Hands DOS programs to the DOS emulator, or says on the screen why it
// cannot run them.
#include "platform/dos/dos_emulator.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/dos/drive_access.h"
#include "platform/dos/host_launcher.h"
#include "platform/host/ascii_case.h"
#include "platform/host/child_job.h"
#include "platform/host/cp437.h"
#include "platform/host/host_text.h"
#include "platform/host/program_search.h"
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

DosEmulatorSetting DosEmulatorSettingFromEnvironment() {
  const char* value = std::getenv(kDosEmulatorVariable);
  DosEmulatorSetting setting = ParseDosEmulatorSetting(value);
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

void DosEmulator::Tell(const DosProgramRun& run, std::vector<std::string> why) {
  if (notice_ == nullptr) return;
  std::vector<std::string> lines;
  lines.push_back(run.dosPath + Cp437(" ist ein DOS-Programm; es läuft im DOS-Emulator DOSBox."));
  for (std::string& line : why) lines.push_back(std::move(line));
  lines.push_back(Cp437("Drücken Sie Return"));
  notice_->ShowAndWaitForReturn(lines);
}

void DosEmulator::RunDosProgram(const DosProgramRun& run) {
  if (setting_.off) {
    Tell(run, {Cp437("Der DOS-Emulator ist abgeschaltet (KUBARIX_DOS_EMULATOR=off).")});
    return;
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
    return;
  }
  if (!HasDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                  std::getenv("SDL_VIDEODRIVER"))) {
    Tell(run, {Cp437("Für das Fenster des Emulators fehlt eine grafische Anzeige"),
               Cp437("(weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt).")});
    return;
  }

  // Our configuration lies in a folder of its own, removed after the run.
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "kubarix-dosbox-XXXXXX").string();
  if (error || ::mkdtemp(pattern.data()) == nullptr) {
    Tell(run, {Cp437("Der DOS-Emulator ließ sich nicht starten (kein temporärer Ordner).")});
    return;
  }
  const fs::path folder = pattern;
  const fs::path config = folder / "dosbox.conf";
  bool written = false;
  {
    std::ofstream out(config, std::ios::binary);
    out << kConfiguration;
    out.close();
    written = out.good();
  }
  const EmulatorCommand command = BuildEmulatorCommand(run, config);
  // The folder goes once the emulator has ended, also when a signal ends
  // this program meanwhile.
  const auto removeFolder = [&] { fs::remove_all(folder, error); };
  std::vector<std::string> why;
  if (!written) {
    why.push_back(Cp437("Der DOS-Emulator ließ sich nicht starten (kein temporärer Ordner)."));
  } else if (!command.refusal.empty()) {
    why.push_back(command.refusal);
  } else if (!Spawn(*emulator, command.args, removeFolder)) {
    why.push_back(
        Cp437("Der DOS-Emulator \"" + emulator->string() + "\" ließ sich nicht starten."));
  }
  removeFolder();
  if (!why.empty()) Tell(run, std::move(why));
}

bool DosEmulator::Spawn(const fs::path& emulator, const std::vector<std::string>& args,
                        const std::function<void()>& cleanUp) {
  const std::string program = emulator.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The emulator draws in a window of its own; what it prints goes nowhere,
  // and it reads nothing from the terminal.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : kChildDefaultSignals) sigaddset(&defaults, signal);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The emulator is a child like any other: one job with this program,
  // passed the signals that end it, stopped and continued with it, and never
  // left running after it.
  const bool started = RunChildInJob(
      handover_,
      [&]() -> pid_t {
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ) != 0) {
          return -1;
        }
        return pid;
      },
      [&] {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
        if (cleanUp) cleanUp();
      });
  return started;
}

}  // namespace kx
