// Looks for a sound card or a sound server without loading the sound
// system: the files and sockets they leave behind.
#include "platform/sound/sound_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kx {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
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

bool AlsaHasAPcmDevice(const std::string& devices) {
  DIR* dir = opendir(devices.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with("pcm")) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

bool HostSoundProbe::SoundMayWork() {
  // The user's own choice of driver is always tried.
  if (IsSet("SDL_AUDIODRIVER") || IsSet("PULSE_SERVER")) return true;
  const std::string runtime = RuntimeDir();
  if (Exists(runtime + "/pulse/native") || Exists(runtime + "/pipewire-0")) return true;
  return AlsaListsACard(places_.alsaCards) || AlsaHasAPcmDevice(places_.alsaDevices);
}

}  // namespace kx
