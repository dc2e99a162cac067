// Code page 437 to UTF-8 for the printer: glyphs for printable codes, the
// line and page controls kept, the rest of the control codes dropped.
#include "platform/printer/cp437_printer_text.h"

#include <cstdint>

#include "platform/host/cp437.h"

namespace kx {

void AppendPrinterUtf8(std::string_view cp437, std::string& out) {
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (byte) {
      case '\t':
      case '\n':
      case '\f':
      case '\r':
        out += c;
        continue;
      default:
        break;
    }
    if (byte < 32 || byte == 127) continue;
    AppendUtf8(out, Cp437ToUnicode(byte));
  }
}

}  // namespace kx
