// Looks for a sound card or a sound server without loading the sound
// system: the files and sockets they leave behind.
#include "platform/sound/sound_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kx {
namespace {

// NAME=value where the variable is set and not empty.
std::optional<std::string> Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(name) + "=" + value;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The folder of the user's sockets: XDG_RUNTIME_DIR, else where systemd
// puts it.
std::string RuntimeDir() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') return dir;
  return "/run/user/" + std::to_string(getuid());
}

// The card list has a line " 0 [PCH  ]: HDA-Intel - ..." per card; without
// any it reads "--- no soundcards ---".
bool AlsaListsACard(const std::string& cards) {
  const int fd = open(cards.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  bool lineStart = true;
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char ch = static_cast<unsigned char>(buffer[i]);
    if (ch == '\n') {
      lineStart = true;
    } else if (lineStart && ch != ' ') {
      if (std::isdigit(ch)) return true;
      lineStart = false;
    }
  }
  return false;
}

// The first PCM device node's path.
std::optional<std::string> AlsaPcmDevice(const std::string& devices) {
  DIR* dir = opendir(devices.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with("pcm")) {
      found = devices + "/" + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::optional<std::string> HostSoundProbe::Find() const {
  // The user's own choice of configuration or server is always tried.
  if (auto chosen = Setting("ALSA_CONFIG_PATH")) return chosen;
  if (auto chosen = Setting("PULSE_SERVER")) return chosen;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    if (const std::string own = std::string(home) + "/.asoundrc"; Exists(own)) return own;
  }
  const std::string runtime = RuntimeDir();
  for (const std::string& socket : {runtime + "/pulse/native", runtime + "/pipewire-0"}) {
    if (Exists(socket)) return socket;
  }
  if (Exists(places_.alsaSystemConfig)) return places_.alsaSystemConfig;
  if (AlsaListsACard(places_.alsaCards)) return places_.alsaCards;
  return AlsaPcmDevice(places_.alsaDevices);
}

}  // namespace kx
