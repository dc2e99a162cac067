#include "platform/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/ascii_case.h"
#include "platform/cp437.h"

namespace kx {
namespace {

// The longest DOS path: 3 for "C:\" and 64 for the folders, plus a file name.
constexpr std::size_t kMaxDosPath = 79;

// Runs nothing: a Dos used only to name paths never starts a program.
class NoLauncher : public ProgramLauncher {
 public:
  void Run(const RunRequest&) override {}
};

}  // namespace

double ParsePauseScale(const char* value) {
  if (value == nullptr) return 1.0;
  const std::string_view text(value);
  // strtod, not std::from_chars: the library's floating-point from_chars
  // brings libm and a large part of the C++ library into every program for
  // this one number. What strtod takes beyond a plain decimal number
  // (leading blanks, a sign, hexadecimal) is refused as from_chars would.
  // The programs never change the C locale: the decimal point is ".".
  const bool plain =
      !text.empty() &&
      (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.' || text[0] == '-') &&
      text.find_first_of("xX") == std::string_view::npos;
  char* end = nullptr;
  errno = 0;
  const double scale = plain ? std::strtod(value, &end) : -1;
  if (!plain || errno == ERANGE || end != value + text.size() || !std::isfinite(scale) ||
      scale < 0) {
    throw std::runtime_error(std::string(kPauseScaleVariable) + "=\"" + std::string(text) +
                             "\" cannot be used: it must be a number of 0 or more (0 makes "
                             "every pause wait not at all, 1 is normal speed)");
  }
  return scale;
}

double PauseScaleFromEnvironment() { return ParsePauseScale(std::getenv(kPauseScaleVariable)); }

std::optional<std::string> DosPathOf(const DriveTable& drives, const std::filesystem::path& host) {
  // The folder is named as DOS names a start folder there: the drive that
  // holds it most deeply, names in code page 437 and upper case.
  NoLauncher none;
  std::string dos;
  try {
    const Dos folder(drives, host.parent_path(), none);
    dos = folder.GetCurrentDir(kMaxDosPath);
  } catch (const std::runtime_error&) {
    return std::nullopt;  // on no drive, or too deep for DOS
  }
  if (!dos.ends_with('\\')) dos += '\\';
  dos += AsciiUpper(Cp437(host.filename().string()));
  if (dos.size() > kMaxDosPath) return std::nullopt;
  return dos;
}

void SetDefaultComspec(const DriveTable& drives, const std::filesystem::path& programDir) {
  if (std::getenv("COMSPEC") != nullptr) return;
  // The file beside the program, its name in any case.
  std::optional<std::filesystem::path> found;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(programDir)) {
      if (AsciiUpper(entry.path().filename().string()) == "COMMAND.COM") {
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
  const std::string upper = AsciiUpper(name);
  if (upper.size() > 4 && (upper.ends_with(".EXE") || upper.ends_with(".COM"))) {
    name.resize(name.size() - 4);
  }
  return name;
}

}  // namespace kx
