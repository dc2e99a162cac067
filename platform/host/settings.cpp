// The pause factor, the program's file and name, and the user's state folder.
#include "platform/host/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/host/ascii_case.h"
#include "platform/host/host_text.h"

namespace kx {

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
  double scale = plain ? std::strtod(value, &end) : -1;
  // ERANGE also comes for a number too small to hold (1e-320). The game's
  // clock counts milliseconds divided by the factor: a factor below
  // kSmallestPauseScale would run it past what it holds within the hour
  // (1e-300 made every stone wait for ever), so it is as good as 0, which
  // stops the clock. One above kLargestPauseScale makes a pause of a
  // millisecond last more than a quarter of an hour, and is refused.
  const bool tooLarge =
      plain && ((errno == ERANGE && std::fabs(scale) > 1.0) || scale > kLargestPauseScale);
  if (plain && !tooLarge && (errno == ERANGE || scale < kSmallestPauseScale) && scale >= 0) {
    scale = 0.0;
  }
  if (!plain || tooLarge || end != value + text.size() || !std::isfinite(scale) || scale < 0) {
    throw std::runtime_error(
        Fill(tooLarge ? HostText("{1}=\"{2}\" cannot be used: it must be a number of 0 or more and "
                                 "not larger than 1000000 (0 makes every pause wait not at all, 1 "
                                 "is normal speed)")
                      : HostText("{1}=\"{2}\" cannot be used: it must be a number of 0 or more (0 "
                                 "makes every pause wait not at all, 1 is normal speed)"),
             {kPauseScaleVariable, text}));
  }
  return scale;
}

double PauseScaleFromEnvironment() { return ParsePauseScale(std::getenv(kPauseScaleVariable)); }

namespace {
// Set once, before the program begins; read only after.
std::filesystem::path& ProgramFileOfScript() {
  static std::filesystem::path file;
  return file;
}
}  // namespace

void SetProgramFile(const std::filesystem::path& file) { ProgramFileOfScript() = file; }

std::filesystem::path ProgramFile() {
  if (!ProgramFileOfScript().empty()) return ProgramFileOfScript();
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe;
}

std::filesystem::path UserStateDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') return std::filesystem::path(state) / "kubarix";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return {};
  return std::filesystem::path(home) / ".local" / "state" / "kubarix";
}

std::string ProgramName() {
  std::string name = ProgramFile().filename().string();
  if (name.empty()) return "KUBARIX";
  const std::string upper = AsciiUpper(name);
  if (upper.size() > 4 && (upper.ends_with(".EXE") || upper.ends_with(".COM"))) {
    name.resize(name.size() - 4);
  }
  return name;
}

}  // namespace kx
