// Which colours the screen goes out in: KUBARIX_COLORS and what the
// terminal says of itself.
#include "platform/screen/colour_setting.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kx {
namespace {

TEST(ColourSettingTest, ThePcsColoursWhereChosenOrWhereTheTerminalTakesThem) {
  const struct {
    const char* setting;  // KUBARIX_COLORS, null: unset
    const char* colorterm;
    bool terminfoDirect;
    bool pcColours;
  } cases[] = {
      {nullptr, "truecolor", false, true},    {nullptr, "24bit", false, true},
      {nullptr, nullptr, true, true},         {nullptr, nullptr, false, false},
      {nullptr, "yes", false, false},         {nullptr, "TRUECOLOR", false, false},
      {"auto", "truecolor", false, true},     {"auto", "", false, false},
      {"pc", nullptr, false, true},           {"pc", "truecolor", true, true},
      {"terminal", "truecolor", true, false}, {"terminal", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.setting ? c.setting : "unset")
                                      << " COLORTERM=" << (c.colorterm ? c.colorterm : "unset")
                                      << " terminfo RGB=" << c.terminfoDirect);
    EXPECT_EQ(UsesPcColours(ParseColourSetting(c.setting),
                            TakesDirectColour(c.colorterm, c.terminfoDirect)),
              c.pcColours);
  }
}

TEST(ColourSettingTest, AnotherValueIsRefusedNamingTheSetting) {
  for (const char* value : {"", "PC", "vga", "true", "pc "}) {
    try {
      ParseColourSetting(value);
      ADD_FAILURE() << value;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("KUBARIX_COLORS=\"" + std::string(value) + "\"", 0), 0u)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace kx
