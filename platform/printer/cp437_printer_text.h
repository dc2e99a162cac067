// The printer stream of the programs (code page 437, as a DOS printer took
// it) turned into UTF-8 text for a printer of today.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// Appends the UTF-8 form of the printer bytes `cp437` to `out`: every
// printable code as the Unicode character of its glyph; CR, LF, FF (a page
// break) and TAB as they are; the other control codes (0 to 31 and 127)
// dropped, since a printer took them as commands and never printed them.
void AppendPrinterUtf8(std::string_view cp437, std::string& out);

}  // namespace kx
