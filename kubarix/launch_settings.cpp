// Reading, layering and checking the kubarix command's settings.
#include "kubarix/launch_settings.h"

#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/dos/dos.h"
#include "platform/dos/drive_settings.h"
#include "platform/host/settings.h"
#include "platform/sound/speaker.h"

namespace kx::launcher {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kPlainSettings = {
    "KUBARIX_PRINTER", "KUBARIX_PRINTER_CHARSET", "KUBARIX_SOUND", "KUBARIX_PAUSE_SCALE",
    "KUBARIX_DOS_EMULATOR"};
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

// Checks one setting already in the environment.
void CheckSetting(const Setting& setting) {
  if (IsDriveSetting(setting.name)) {
    if (setting.name.back() == 'A') {
      throw std::runtime_error(
          "KUBARIX_DRIVE_A cannot be set here: drive A: is your own copy of the package; give "
          "your folder another drive letter");
    }
    const fs::path root = DriveRootFromSetting(setting.name, setting.value);
    ::setenv(setting.name.c_str(), root.c_str(), 1);
  } else if (setting.name == "KUBARIX_SOUND") {
    SpeakerFromEnvironment();
  } else if (setting.name == "KUBARIX_PAUSE_SCALE") {
    ParsePauseScale(setting.value.c_str());
  } else if (setting.name == "KUBARIX_PRINTER") {
    Dos::CheckPrinterSetting();
  }
  // The others are checked by the programs at their start.
}

}  // namespace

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
  std::ifstream in(path);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return settings;
    throw SettingError(path.string() + ": cannot be read");
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string origin = path.string() + " line " + std::to_string(number);
    const std::string text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
      throw SettingError(origin + ": \"" + text + "\" is not of the form NAME=VALUE");
    }
    const std::string name = Trim(text.substr(0, eq));
    if (!IsKnownSetting(name)) {
      throw SettingError(origin + ": " + name +
                         " is not a setting of the package (see kubarix --help)");
    }
    settings.push_back({name, Trim(text.substr(eq + 1)), origin});
  }
  return settings;
}

std::vector<Setting> EnvironmentSettings(const EnvironmentLookup& lookup) {
  std::vector<std::string> names(kPlainSettings.begin(), kPlainSettings.end());
  for (char d = 'A'; d <= 'Z'; ++d) names.push_back(std::string(kDrivePrefix) + d);
  std::vector<Setting> settings;
  for (const auto& name : names) {
    if (auto value = lookup(name)) settings.push_back({name, *value, "the environment"});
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
      throw SettingError(setting.origin + ": " + error.what());
    }
  }
}

}  // namespace kx::launcher
