// The DOS emulator's confinement rules; see emulator_rules.h.
#include "platform/dos/emulator_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kx {
namespace fs = std::filesystem;

namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// An absolute path from the environment, or none.
std::optional<fs::path> PathFrom(const char* value) {
  if (!IsSet(value) || *value != '/') return std::nullopt;
  return fs::path(value);
}

// A regular file of this user (links followed: a cookie may be one): only
// such a file is a cookie or a setting of the user's; a folder or another's
// file named by a variable is not handed over.
bool IsOwnFile(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The user's own runtime folder, as the XDG base directories describe it:
// a folder (no link) of this user with mode 0700.
bool IsOwnRuntimeFolder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == 0700;
}

}  // namespace

std::optional<std::uint16_t> TcpDisplayPort(const char* display) {
  if (!IsSet(display)) return std::nullopt;
  const std::string_view text(display);
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  // "unix:0" and a launchd socket path are this machine's sockets.
  if (host == "unix" || host.front() == '/') return std::nullopt;
  std::string_view number = text.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  unsigned value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size() || value > 59535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(6000 + value);
}

ConfinementRules EmulatorRules(const std::vector<fs::path>& drives, const fs::path& emulator,
                               const fs::path& configFolder, const EnvironmentValue& env) {
  ConfinementRules rules;
  rules.readWrite = drives;
  rules.readWrite.push_back(configFolder);
  for (const char* system :
       {"/usr",        "/etc",           "/lib",          "/lib32",        "/lib64",
        "/libx32",     "/bin",           "/sbin",         "/opt",          "/sys",
        "/run/udev",   "/tmp/.X11-unix", "/var/lib/dbus", "/proc/cpuinfo", "/proc/meminfo",
        "/proc/stat",  "/proc/uptime",   "/proc/loadavg", "/proc/version", "/proc/sys",
        "/proc/asound"}) {
    rules.readOnly.emplace_back(system);
  }
  // Its own process's files, but not its environment or memory.
  rules.ownProcessFiles = {"maps", "stat",   "statm",  "status",    "cmdline",
                           "auxv", "limits", "mounts", "mountinfo", "fd"};
  // The program file itself, not the folder it lies in (a home folder, a
  // download folder).
  std::error_code error;
  const fs::path real = fs::canonical(emulator, error);
  rules.readOnly.push_back(error ? emulator : real);

  // The display's cookie and the sound server's, by their files.
  const std::optional<fs::path> home = PathFrom(env("HOME"));
  const std::optional<fs::path> configHome = PathFrom(env("XDG_CONFIG_HOME"));
  const std::optional<fs::path> config =
      configHome ? configHome : (home ? std::optional<fs::path>(*home / ".config") : std::nullopt);
  std::vector<fs::path> ownFiles;
  if (const auto xauthority = PathFrom(env("XAUTHORITY"))) {
    ownFiles.push_back(*xauthority);
  } else if (home) {
    ownFiles.push_back(*home / ".Xauthority");
  }
  if (const auto cookie = PathFrom(env("PULSE_COOKIE"))) ownFiles.push_back(*cookie);
  if (config) {
    for (const char* file : {"pulse/cookie", "pulse/client.conf", "alsa/asoundrc"}) {
      ownFiles.push_back(*config / file);
    }
  }
  if (home) {
    for (const char* file : {".pulse-cookie", ".pulse/client.conf", ".asoundrc"}) {
      ownFiles.push_back(*home / file);
    }
  }
  for (const fs::path& file : ownFiles) {
    if (IsOwnFile(file)) rules.readOnly.push_back(file);
  }
  // The sound server's folder in the user's own runtime folder; its socket
  // there, the display's and any other are reached by connect(2), which
  // Landlock does not govern.
  if (const auto runtime = PathFrom(env("XDG_RUNTIME_DIR"));
      runtime && IsOwnRuntimeFolder(*runtime)) {
    rules.readOnly.push_back(*runtime / "pulse");
  }

  // The devices for sound and drawing, and the plain ones.
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom",
                             "/dev/snd", "/dev/dri"}) {
    rules.devices.emplace_back(device);
  }
  // An X display over the network (ssh -X) is the one TCP port it may reach.
  if (const auto port = TcpDisplayPort(env("DISPLAY"))) rules.tcpConnectPorts.push_back(*port);
  return rules;
}

}  // namespace kx
