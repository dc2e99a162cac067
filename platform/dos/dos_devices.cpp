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

std::optional<DosDevice> DosDeviceNamed(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  const std::string base = AsciiUpper(name.substr(0, name.find('.')));
  for (const Entry& entry : kDevices) {
    if (base == entry.name) return DosDevice{entry.kind, base, {}};
  }
  return std::nullopt;
}

std::size_t DosLastNameStart(std::string_view dosPath) {
  const std::size_t cut = dosPath.find_last_of("\\/");
  if (cut != std::string_view::npos) return cut + 1;
  return dosPath.size() >= 2 && dosPath[1] == ':' ? 2 : 0;
}

std::optional<DosDevice> DosDeviceOf(std::string_view dosPath) {
  const std::size_t start = DosLastNameStart(dosPath);
  std::optional<DosDevice> device = DosDeviceNamed(dosPath.substr(start));
  if (device) device->folder = std::string(dosPath.substr(0, start));
  return device;
}

}  // namespace kx
