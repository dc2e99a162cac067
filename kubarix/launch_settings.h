// The kubarix command's settings in their layers: the command line over the
// environment over kubarix.conf over the defaults, each value checked by
// the platform's own code and refused naming where it came from.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kubarix/command_line.h"
#include "platform/host/host_text.h"

namespace kx::launcher {

// A setting that cannot be used; the message begins with its origin.
class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The origin of the settings taken from the environment.
inline constexpr const char* kFromEnvironment = HostTextLater("the environment");

// Where the setting came from, as a message names it, in the user's
// language (".../kubarix.conf line 3", "the environment", "--sound").
std::string OriginText(const Setting& setting);

// True for the names the package reads from the environment.
bool IsKnownSetting(std::string_view name);

// $XDG_CONFIG_HOME/kubarix/kubarix.conf, else ~/.config/kubarix/kubarix.conf;
// empty when there is neither.
std::filesystem::path ConfigFilePath();

// The most bytes a settings file may hold; a larger one is refused unread.
inline constexpr std::size_t kLargestConfigFile = std::size_t{64} << 10;

// The settings of the file: lines NAME=VALUE, blanks around either taken
// away; empty lines and lines starting with # are skipped. A missing file
// has none. The folder and the file must be the user's own (OpenOwnFile):
// another user's settings could run commands as this one. A file larger
// than kLargestConfigFile, a line of another form or an unknown name throws
// SettingError.
std::vector<Setting> ReadConfigFile(const std::filesystem::path& path);

// The known settings present in the environment, as `lookup` tells them.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::vector<Setting> EnvironmentSettings(const EnvironmentLookup& lookup);

// One value per name: a later layer wins, and within a layer the last.
std::vector<Setting> MergeSettings(const std::vector<Setting>& file,
                                   const std::vector<Setting>& environment,
                                   const std::vector<Setting>& commandLine);

// Puts the settings into the environment and checks each with the
// platform's code (relative folders and files made absolute, as the
// programs would). Drive A: is the kubarix command's own: a setting for it
// is refused. Throws SettingError "ORIGIN: what is wrong".
void ApplySettings(const std::vector<Setting>& settings);

}  // namespace kx::launcher
