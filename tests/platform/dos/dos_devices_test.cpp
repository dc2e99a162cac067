// The DOS device names: which paths name a device, which device, and the
// folder in front of it.
#include "platform/dos/dos_devices.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(DosDevicesTest, NamesAsDosKnewThem) {
  struct Case {
    const char* path;
    std::optional<DosDeviceKind> kind;
    const char* name;
    const char* folder;
  };
  const Case cases[] = {
      {"NUL", DosDeviceKind::kNull, "NUL", ""},
      {"nul:", DosDeviceKind::kNull, "NUL", ""},
      {"NUL.TXT", DosDeviceKind::kNull, "NUL", ""},
      {"C:\\X\\NUL", DosDeviceKind::kNull, "NUL", "C:\\X\\"},
      {"C:NUL", DosDeviceKind::kNull, "NUL", "C:"},
      {"Con", DosDeviceKind::kConsole, "CON", ""},
      {"CON.DAT:", DosDeviceKind::kConsole, "CON", ""},
      {"PRN", DosDeviceKind::kPrinter, "PRN", ""},
      {"LPT1:", DosDeviceKind::kPrinter, "LPT1", ""},
      {"lpt2", DosDeviceKind::kPrinter, "LPT2", ""},
      {"\\LPT3.X", DosDeviceKind::kPrinter, "LPT3", "\\"},
      {"AUX", DosDeviceKind::kSerial, "AUX", ""},
      {"COM1", DosDeviceKind::kSerial, "COM1", ""},
      {"com4:", DosDeviceKind::kSerial, "COM4", ""},
      {"COM5", std::nullopt, "", ""},
      {"LPT4", std::nullopt, "", ""},
      {"LPT", std::nullopt, "", ""},
      {"NULL", std::nullopt, "", ""},
      {"XNUL", std::nullopt, "", ""},
      {"NUL\\X", std::nullopt, "", ""},
      {"KUBARIX.DOK", std::nullopt, "", ""},
      // "/" separates names as "\\" does.
      {"C:/PRN", DosDeviceKind::kPrinter, "PRN", "C:/"},
      {"C:\\P/LPT1", DosDeviceKind::kPrinter, "LPT1", "C:\\P/"},
      {"A:/AUX.TXT", DosDeviceKind::kSerial, "AUX", "A:/"},
      {"C:/X\\nul:", DosDeviceKind::kNull, "NUL", "C:/X\\"},
      {"NUL/X", std::nullopt, "", ""},
      {"C:/", std::nullopt, "", ""},
      {"C:\\", std::nullopt, "", ""},
      {"", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<DosDevice> device = DosDeviceOf(c.path);
    ASSERT_EQ(device.has_value(), c.kind.has_value());
    if (!device) continue;
    EXPECT_EQ(device->kind, *c.kind);
    EXPECT_EQ(device->name, c.name);
    EXPECT_EQ(device->folder, c.folder);
  }
}

}  // namespace
}  // namespace kx
