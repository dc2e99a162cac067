// Text as host messages show it: what a terminal would act on as \xNN,
// every printable character as it is.
#include "platform/host/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

TEST(ShownTextTest, BytesATerminalActsOnAreShownAsHex) {
  const struct {
    std::string text;
    const char* line;   // LineEnds::kShown
    const char* block;  // LineEnds::kKept
  } cases[] = {
      {"plain text", "plain text", "plain text"},
      {"Grüße ╔═╗ €", "Grüße ╔═╗ €", "Grüße ╔═╗ €"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07", "\\x1B]0;title\\x07"},
      {"\x1b[2J", "\\x1B[2J", "\\x1B[2J"},
      {"a\nb\r\tc", "a\\x0Ab\\x0D\\x09c", "a\nb\\x0D\\x09c"},
      {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
      {"del\x7f", "del\\x7F", "del\\x7F"},
      // C1 controls: CSI as one raw byte and as UTF-8 (U+009B).
      {"\x9b"
       "2J",
       "\\x9B2J", "\\x9B2J"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J", "\\xC2\\x9B2J"},
      {"\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},  // no-break space: a character
      // Bytes that are no UTF-8: a Latin-1 name, a sequence cut short, an
      // overlong form of "/", a surrogate.
      {"M\xfcller", "M\\xFCller", "M\\xFCller"},
      {"end\xe2\x95", "end\\xE2\\x95", "end\\xE2\\x95"},
      {"\xc0\xaf", "\\xC0\\xAF", "\\xC0\\xAF"},
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF", "\\xE0\\x80\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShownText(c.text), c.line);
    EXPECT_EQ(ShownText(c.text, LineEnds::kKept), c.block);
    EXPECT_EQ(NeedsShowing(c.text), c.text != c.line);
  }
}

// Whatever the bytes, what is shown holds no byte a terminal acts on.
TEST(ShownTextTest, EveryByteAndPairOfBytes) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string text = {static_cast<char>(first), static_cast<char>(second)};
      for (const char c : ShownText(text)) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << first << " " << second;
      }
      const std::string shown = ShownText(text);
      ASSERT_EQ(shown.find("\xc2\x80"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kx
