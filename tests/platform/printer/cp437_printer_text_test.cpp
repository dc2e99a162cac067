// The printer text in UTF-8: every one of the 256 codes.
#include "platform/printer/cp437_printer_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/cp437.h"

namespace kx {
namespace {

std::string Converted(unsigned code) {
  std::string out;
  AppendPrinterUtf8(std::string(1, static_cast<char>(code)), out);
  return out;
}

TEST(PrinterUtf8Test, EveryCode) {
  for (unsigned code = 0; code < 256; ++code) {
    std::string want;
    if (code == '\t' || code == '\n' || code == '\f' || code == '\r') {
      want = std::string(1, static_cast<char>(code));  // line and page controls pass
    } else if (code >= 32 && code != 127) {
      AppendUtf8(want, Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    }  // the other control codes are dropped
    EXPECT_EQ(Converted(code), want) << "code " << code;
  }
}

TEST(PrinterUtf8Test, KnownGlyphsAndAWholeLine) {
  struct Case {
    unsigned code;
    const char* utf8;
  };
  for (const Case c : {Case{201, "╔"}, Case{205, "═"}, Case{187, "╗"}, Case{186, "║"},
                       Case{132, "ä"}, Case{225, "ß"}, Case{255, "\u00A0"}, Case{'A', "A"}}) {
    EXPECT_EQ(Converted(c.code), c.utf8) << c.code;
  }
  std::string out;
  AppendPrinterUtf8("\x1b@B\x84rbel\x07\r\n\x0c", out);
  EXPECT_EQ(out, "@Bärbel\r\n\f");
}

}  // namespace
}  // namespace kx
