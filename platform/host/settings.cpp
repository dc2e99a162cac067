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
