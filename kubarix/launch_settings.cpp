// Reading, layering and checking the kubarix command's settings.
#include "kubarix/launch_settings.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_emulator.h"
#include "platform/dos/drive_settings.h"
#include "platform/host/ascii_case.h"
#include "platform/host/own_folder.h"
#include "platform/host/settings.h"
#include "platform/host/shown_text.h"
#include "platform/host/unique_fd.h"
#include "platform/screen/colour_setting.h"
#include "platform/sound/speaker.h"

namespace kx::launcher {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kPlainSettings = {
    "KUBARIX_PRINTER",      "KUBARIX_PRINTER_CHARSET",     "KUBARIX_SOUND", "KUBARIX_PAUSE_SCALE",
    "KUBARIX_DOS_EMULATOR", "KUBARIX_EMULATOR_UNCONFINED", "KUBARIX_COLORS"};
constexpr std::string_view kDrivePrefix = "KUBARIX_DRIVE_";

bool IsDriveSetting(std::string_view name) {
  return name.size() == kDrivePrefix.size() + 1 && name.starts_with(kDrivePrefix) &&
         name.back() >= 'A' && name.back() <= 'Z';
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The most of a value that a message shows.
constexpr std::size_t kShownBytes = 80;

// Text from a file or the command line as a message shows it: control
// bytes (a NUL among them) as \xNN, and a long text cut, with its length.
std::string Shown(std::string_view text) {
  std::size_t keep = text.size();
  if (keep > kShownBytes) {
    keep = kShownBytes;
    // Not inside a UTF-8 character.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string shown = ShownText(text.substr(0, keep));
  if (keep < text.size()) {
    shown += Fill(HostText("… ({1} bytes in all)"), {std::to_string(text.size())});
  }
  return shown;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known name nearest to `name` (in any case), where one is near enough
// to be meant.
std::optional<std::string> NearestSetting(std::string_view name) {
  const std::string upper = AsciiUpper(name);
  std::vector<std::string> candidates(kPlainSettings.begin(), kPlainSettings.end());
  const char letter = upper.empty() ? 'D' : upper.back();
  candidates.push_back(std::string(kDrivePrefix) + (letter >= 'B' && letter <= 'Z' ? letter : 'D'));
  std::optional<std::string> nearest;
  std::size_t best = std::max<std::size_t>(2, upper.size() / 4) + 1;
  for (const auto& candidate : candidates) {
    const std::size_t distance = EditDistance(upper, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

// The bytes of the settings file; nothing where there is none. Its folder
// and the file are the user's own, checked as the data folders are: a
// setting there runs commands (KUBARIX_PRINTER=|...) as the user. Opened
// without waiting, so that a FIFO in its place cannot hold the start, and
// only a regular file of at most kLargestConfigFile bytes is read.
std::optional<std::string> ReadSettingsFile(const fs::path& path) {
  const std::string setting = "XDG_CONFIG_HOME";
  std::optional<OwnFolder> folder;
  try {
    folder = OpenExistingOwnFolder(path.parent_path(), setting);
  } catch (const std::runtime_error& error) {
    throw SettingError(error.what());
  }
  if (!folder) return std::nullopt;
  UniqueFd fd;
  try {
    fd = OpenOwnFile(*folder, path.filename().string(), setting);
  } catch (const std::runtime_error& error) {
    throw SettingError(error.what());
  }
  const auto unreadable = [&path](int error) {
    return SettingError(
        Fill(HostText("{1}: cannot be read ({2})"), {path.string(), HostErrorText(error)}));
  };
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    throw unreadable(errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw unreadable(errno);
  if (S_ISDIR(st.st_mode)) {
    throw SettingError(Fill(HostText("{1}: is a folder; the settings are a file of lines "
                                     "NAME=VALUE (move the folder away)"),
                            {path.string()}));
  }
  if (!S_ISREG(st.st_mode)) {
    throw SettingError(Fill(HostText("{1}: is not a regular file (a FIFO, a device or a socket); "
                                     "the settings are read only from a file of lines NAME=VALUE"),
                            {path.string()}));
  }
  const auto tooLarge = [&path] {
    return SettingError(Fill(HostText("{1}: is larger than {2} bytes, more than settings take; "
                                      "it is not read"),
                             {path.string(), std::to_string(kLargestConfigFile)}));
  };
  if (st.st_size > static_cast<off_t>(kLargestConfigFile)) throw tooLarge();
  std::string bytes;
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw unreadable(errno);
    if (n == 0) return bytes;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
    // A file that grows while it is read.
    if (bytes.size() > kLargestConfigFile) throw tooLarge();
  }
}

// A checker's message with a long value in it cut where it shows it.
std::string WithValueShown(std::string message, const std::string& value) {
  if (value.size() <= kShownBytes) return message;
  for (std::size_t at = message.find(value); at != std::string::npos;
       at = message.find(value, at + 1)) {
    const std::string shown = Shown(value);
    message.replace(at, value.size(), shown);
    at += shown.size() - 1;
  }
  return message;
}

// Checks one setting already in the environment.
void CheckSetting(const Setting& setting) {
  if (IsDriveSetting(setting.name)) {
    if (setting.name.back() == 'A') {
      throw std::runtime_error(
          HostText("KUBARIX_DRIVE_A cannot be set here: drive A: is your own copy of the "
                   "package; give your folder another drive letter"));
    }
    const fs::path root = DriveRootFromSetting(setting.name, setting.value);
    ::setenv(setting.name.c_str(), root.c_str(), 1);
  } else if (setting.name == "KUBARIX_SOUND") {
    SpeakerFromEnvironment();
  } else if (setting.name == "KUBARIX_PAUSE_SCALE") {
    ParsePauseScale(setting.value.c_str());
  } else if (setting.name == kColoursVariable) {
    ParseColourSetting(setting.value.c_str());
  } else if (setting.name == "KUBARIX_PRINTER") {
    Dos::CheckPrinterSetting();
  } else if (setting.name == kEmulatorUnconfinedVariable) {
    ParseEmulatorUnconfined(setting.value.c_str());
  }
  // The others are checked by the programs at their start.
}

}  // namespace

std::string OriginText(const Setting& setting) {
  if (setting.line > 0) {
    return Fill(HostText("{1} line {2}"), {setting.origin, std::to_string(setting.line)});
  }
  if (setting.origin == kFromEnvironment) return HostText(kFromEnvironment);
  return setting.origin;
}

bool IsKnownSetting(std::string_view name) {
  if (IsDriveSetting(name)) return true;
  for (const auto known : kPlainSettings) {
    if (name == known) return true;
  }
  return false;
}

fs::path ConfigFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return fs::path(config) / "kubarix" / "kubarix.conf";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return {};
  return fs::path(home) / ".config" / "kubarix" / "kubarix.conf";
}

std::vector<Setting> ReadConfigFile(const fs::path& path) {
  std::vector<Setting> settings;
  if (path.empty()) return settings;
  const std::optional<std::string> bytes = ReadSettingsFile(path);
  if (!bytes) return settings;
  std::string_view rest = *bytes;
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    const std::string text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    // Put into words only for a message: a start with nothing to say
    // looks for no catalogue.
    const auto origin = [&] { return OriginText({{}, {}, path.string(), number}); };
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
      throw SettingError(
          Fill(HostText("{1}: \"{2}\" is not of the form NAME=VALUE"), {origin(), Shown(text)}));
    }
    const std::string name = Trim(text.substr(0, eq));
    if (name.empty()) {
      throw SettingError(Fill(HostText("{1}: \"{2}\" names no setting; a line is NAME=VALUE, "
                                       "such as KUBARIX_SOUND=off"),
                              {origin(), Shown(text)}));
    }
    if (!IsKnownSetting(name)) {
      if (const std::optional<std::string> nearest = NearestSetting(name)) {
        throw SettingError(Fill(HostText("{1}: {2} is not a setting of the package; did you "
                                         "mean {3}? (see kubarix --help)"),
                                {origin(), Shown(name), *nearest}));
      }
      throw SettingError(
          Fill(HostText("{1}: {2} is not a setting of the package (see kubarix --help)"),
               {origin(), Shown(name)}));
    }
    const std::string value = Trim(text.substr(eq + 1));
    if (value.find('\0') != std::string::npos) {
      throw SettingError(Fill(HostText("{1}: the value of {2} holds a NUL byte (\"{3}\"), "
                                       "which no setting can hold"),
                              {origin(), name, Shown(value)}));
    }
    settings.push_back({name, value, path.string(), number});
  }
  return settings;
}

std::vector<Setting> EnvironmentSettings(const EnvironmentLookup& lookup) {
  std::vector<std::string> names(kPlainSettings.begin(), kPlainSettings.end());
  for (char d = 'A'; d <= 'Z'; ++d) names.push_back(std::string(kDrivePrefix) + d);
  std::vector<Setting> settings;
  for (const auto& name : names) {
    if (auto value = lookup(name)) settings.push_back({name, *value, kFromEnvironment});
  }
  return settings;
}

std::vector<Setting> MergeSettings(const std::vector<Setting>& file,
                                   const std::vector<Setting>& environment,
                                   const std::vector<Setting>& commandLine) {
  std::map<std::string, Setting> byName;
  for (const auto* layer : {&file, &environment, &commandLine}) {
    for (const auto& setting : *layer) byName[setting.name] = setting;
  }
  std::vector<Setting> merged;
  for (auto& [name, setting] : byName) merged.push_back(std::move(setting));
  return merged;
}

void ApplySettings(const std::vector<Setting>& settings) {
  for (const auto& setting : settings) {
    ::setenv(setting.name.c_str(), setting.value.c_str(), 1);
  }
  for (const auto& setting : settings) {
    try {
      CheckSetting(setting);
    } catch (const std::runtime_error& error) {
      std::string message = WithValueShown(error.what(), setting.value);
      // An option's value is named by the option the user typed
      // (--pause-scale "x"), not by the setting it stands for.
      const std::string named = setting.name + "=";
      if (setting.origin.starts_with("--") && !IsDriveSetting(setting.name) &&
          message.starts_with(named)) {
        throw SettingError(setting.origin + " " + message.substr(named.size()));
      }
      throw SettingError(OriginText(setting) + ": " + message);
    }
  }
}

}  // namespace kx::launcher
