#include "platform/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kx {
namespace {

// The longest DOS path: 3 for "C:\" and 64 for the folders, plus a file name.
constexpr std::size_t kMaxDosPath = 79;

std::string Upper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// Whether `inner` is `outer` or lies below it; the names between them.
std::optional<std::filesystem::path> RelativeBelow(const std::filesystem::path& outer,
                                                   const std::filesystem::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty name after a trailing slash
    if (i == inner.end() || *o != *i) return std::nullopt;
  }
  std::filesystem::path rest;
  for (; i != inner.end(); ++i) {
    if (!i->empty()) rest /= *i;
  }
  return rest;
}

std::filesystem::path Canonical(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : result;
}

}  // namespace

double ParsePauseScale(const char* value) {
  if (value == nullptr) return 1.0;
  const std::string_view text(value);
  double scale = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(scale) || scale < 0) {
    throw std::runtime_error(std::string(kPauseScaleVariable) + "=\"" + std::string(text) +
                             "\" cannot be used: it must be a number of 0 or more (0 makes "
                             "every pause wait not at all, 1 is normal speed)");
  }
  return scale;
}

double PauseScaleFromEnvironment() { return ParsePauseScale(std::getenv(kPauseScaleVariable)); }

std::optional<std::string> DosPathOf(const DriveTable& drives, const std::filesystem::path& host) {
  // The folder is resolved, the file's own name kept as it is.
  const std::filesystem::path file = Canonical(host.parent_path()) / host.filename();
  int bestDrive = -1;
  std::size_t bestDepth = 0;
  std::filesystem::path bestRest;
  for (int drive = 0; drive < 26; ++drive) {
    if (!drives.roots[drive]) continue;
    const std::filesystem::path root = Canonical(*drives.roots[drive]);
    const std::optional<std::filesystem::path> rest = RelativeBelow(root, file);
    if (!rest) continue;
    const auto depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
    if (bestDrive < 0 || depth > bestDepth) {
      bestDrive = drive;
      bestDepth = depth;
      bestRest = *rest;
    }
  }
  if (bestDrive < 0) return std::nullopt;
  std::string dos(1, static_cast<char>('A' + bestDrive));
  dos += ":";
  for (const auto& name : bestRest) {
    dos += '\\';
    dos += Upper(name.string());
  }
  if (bestRest.empty()) dos += '\\';
  if (dos.size() > kMaxDosPath) return std::nullopt;
  return dos;
}

void SetDefaultComspec(const DriveTable& drives, const std::filesystem::path& programDir) {
  if (std::getenv("COMSPEC") != nullptr) return;
  // The file beside the program, its name in any case.
  std::optional<std::filesystem::path> found;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(programDir)) {
      if (Upper(entry.path().filename().string()) == "COMMAND.COM") {
        found = entry.path();
        if (entry.path().filename() == "COMMAND.COM") break;
      }
    }
  } catch (const std::filesystem::filesystem_error&) {
    return;  // an unreadable folder: no default
  }
  if (!found) return;
  if (const std::optional<std::string> dos = DosPathOf(drives, *found)) {
    setenv("COMSPEC", dos->c_str(), 1);
  }
}

std::string ProgramName() {
  std::error_code error;
  std::string name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
  if (error || name.empty()) return "KUBARIX";
  const std::string upper = Upper(name);
  if (upper.size() > 4 && (upper.ends_with(".EXE") || upper.ends_with(".COM"))) {
    name.resize(name.size() - 4);
  }
  return name;
}

}  // namespace kx
