// Fixed-capacity texts cut to their capacity, and German texts and glyphs
// through code page 437 and back.
#include "platform/host/text.h"

#include <gtest/gtest.h>

#include "platform/host/cp437.h"

namespace kx {
namespace {

TEST(TextTest, CutsOnAssignmentKeepingTheFirstCharacters) {
  Text<5> text = "KUBARIX";
  EXPECT_EQ(text.View(), "KUBAR");
  text = "AB";
  EXPECT_EQ(text.View(), "AB");
  text += "CDEFG";
  EXPECT_EQ(text.View(), "ABCDE");
  const Text<3> shorter = text;
  EXPECT_EQ(shorter.View(), "ABC");
}

TEST(Cp437Test, GermanTextAndGlyphsRoundTrip) {
  EXPECT_EQ(Cp437("Wählen Sie für Grün ß"), "W\x84hlen Sie f\x81r Gr\x81n \xE1");
  EXPECT_EQ(Cp437ToUtf8("\x10\x11\xB0\xC9\xDB\x01"), "►◄░╔█☺");
  for (int b = 0; b < 256; ++b) {
    const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b)));
    if (b == 0) continue;  // shown as a blank
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_EQ(Cp437("€"), "?");
}

}  // namespace
}  // namespace kx
