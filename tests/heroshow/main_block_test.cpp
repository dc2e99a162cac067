// The whole run of HEROSHOW on the in-memory console.
#include <gtest/gtest.h>

#include "heroshow_fixture.h"

namespace kx::heroshow::testing {
namespace {

TEST(HeroshowMainBlockTest, TitleListChoiceOutputThenClearedScreen) {
  TempFolder folder;
  WriteFile(folder.Path() / "WALHALLA.DAT", Bytes(FixtureRecords()));
  Machine m(folder.Path());
  m.device.TypeText("\r");  // leaves the title screen
  m.device.TypeText("A");
  ASSERT_EQ(m.Exit([&] { m.program.Run(); }), 0);

  EXPECT_EQ(ReadFile(folder.Path() / "WALHALLA.TXT"), ExpectedTable());
  EXPECT_EQ(m.Printed(), "");
  ExpectScreen(m.console.Video(), ExpectedScreen(Attr(15, 0)));
  EXPECT_EQ(m.device.KeysLeft(), 0u);
}

TEST(HeroshowMainBlockTest, MissingHallOfFameEndsWithCode1) {
  TempFolder folder;
  Machine m(folder.Path());
  m.device.TypeText("\r\r");
  EXPECT_EQ(m.Exit([&] { m.program.Run(); }), 1);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "WALHALLA.TXT"));
  ExpectScreen(m.console.Video(), ExpectedScreen(Attr(15, 0)));
}

}  // namespace
}  // namespace kx::heroshow::testing
