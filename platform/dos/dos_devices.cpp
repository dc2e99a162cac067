// The table of DOS device names and how a path is matched against it.
#include "platform/dos/dos_devices.h"

#include <array>

#include "platform/host/ascii_case.h"

namespace kx {
namespace {

struct Entry {
  std::string_view name;
  DosDeviceKind kind;
};

constexpr std::array<Entry, 11> kDevices{{
    {"NUL", DosDeviceKind::kNull},
    {"CON", DosDeviceKind::kConsole},
    {"PRN", DosDeviceKind::kPrinter},
    {"LPT1", DosDeviceKind::kPrinter},
    {"LPT2", DosDeviceKind::kPrinter},
    {"LPT3", DosDeviceKind::kPrinter},
    {"AUX", DosDeviceKind::kSerial},
    {"COM1", DosDeviceKind::kSerial},
    {"COM2", DosDeviceKind::kSerial},
    {"COM3", DosDeviceKind::kSerial},
    {"COM4", DosDeviceKind::kSerial},
}};

}  // namespace

std::optional<DosDevice> DosDeviceOf(std::string_view dosPath) {
  std::string_view path = dosPath;
  if (!path.empty() && path.back() == ':') path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("\\:");
  const std::string_view folder = cut == std::string_view::npos ? "" : path.substr(0, cut + 1);
  std::string_view base = cut == std::string_view::npos ? path : path.substr(cut + 1);
  base = base.substr(0, base.find('.'));
  std::string name;
  for (const char c : base) name += AsciiUpper(c);
  for (const Entry& entry : kDevices) {
    if (name == entry.name) return DosDevice{entry.kind, name, std::string(folder)};
  }
  return std::nullopt;
}

}  // namespace kx
