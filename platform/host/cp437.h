// Code page 437: the character set of the screen, of the data files and of
// the printer. The source code writes its German texts in UTF-8; Cp437()
// turns them into the bytes that the package shows and stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The Unicode character that the glyph of a code-page-437 byte shows. Every
// byte maps, the control range included (1 shows as ☺, 16 as ►, 255 as a
// no-break space).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The code-page-437 byte for a Unicode character, if the code page has one.
// The control characters 0..31 and 127 map to themselves.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);

// Converts UTF-8 text into code-page-437 bytes; characters the code page
// lacks become '?'.
std::string Cp437(std::string_view utf8);

// Converts code-page-437 bytes into UTF-8, every byte shown as its glyph.
std::string Cp437ToUtf8(std::string_view cp437);

// Appends the UTF-8 form of one Unicode character.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace kx
