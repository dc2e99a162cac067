// Control bytes in host messages as \xNN.
#include "platform/host/shown_text.h"

#include <cstddef>

namespace kx {
namespace {

// The length of the UTF-8 character at `at` that a terminal shows as a
// character, or 0 for a byte that must be shown as \xNN: a control byte, a
// C1 control (U+0080 to U+009F, which some terminals take as ESC and a
// letter), an overlong or broken sequence, a surrogate.
std::size_t PrintableAt(std::string_view text, std::size_t at, LineEnds lineEnds) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead == '\n') return lineEnds == LineEnds::kKept ? 1 : 0;
  if (lead < 0x20 || lead == 0x7F) return 0;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool c1 = value >= 0x80 && value <= 0x9F;
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || c1 || surrogate || value > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string ShownText(std::string_view text, LineEnds lineEnds) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = PrintableAt(text, at, lineEnds); length > 0) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at++]);
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 15];
  }
  return shown;
}

bool NeedsShowing(std::string_view text, LineEnds lineEnds) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = PrintableAt(text, at, lineEnds);
    if (length == 0) return true;
    at += length;
  }
  return false;
}

}  // namespace kx
