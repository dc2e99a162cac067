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

// White on black is set before the title screen, whatever colours the
// program found; the run then waits there for Return.
TEST(HeroshowMainBlockTest, TitleScreenStandsOnBlackWhateverTheStartColours) {
  TempFolder folder;
  WriteFile(folder.Path() / "WALHALLA.DAT", Bytes(FixtureRecords()));
  Machine m(folder.Path());
  m.console.SetForeground(7);
  m.console.SetBackground(1);
  EXPECT_EQ(m.Exit([&] { m.program.Run(); }), -1);

  const VideoState& video = m.console.Video();
  EXPECT_EQ(video.At(15, 8), (Cell{176, Attr(10, 0)}));
  EXPECT_EQ(video.At(1, 1), (Cell{219, Attr(10, 0)}));
  for (int column = 2; column <= 79; ++column) {
    EXPECT_EQ(video.At(column, 3).attr & 0x70, Attr(0, 0)) << column;
  }
  EXPECT_EQ(kx::testing::RowText(video, 10, 25, 55), "  W A L H A L L A   TO  ASCII  ");
  EXPECT_EQ(video.At(25, 10).attr, Attr(0, 5));
}

// The hall of fame and the text file are those of the current directory.
TEST(HeroshowMainBlockTest, TextFileGoesIntoTheCurrentDirectory) {
  TempFolder folder;
  const fs::path current = folder.Path() / "GAMES" / "KUBARIX";
  fs::create_directories(current);
  WriteFile(current / "WALHALLA.DAT", Bytes(FixtureRecords()));
  WriteFile(folder.Path() / "WALHALLA.DAT", Bytes({HallRecord("ROOT", 1, "MA", 1)}));
  Machine m(folder.Path(), current);
  m.device.TypeText("\ra");
  ASSERT_EQ(m.Exit([&] { m.program.Run(); }), 0);

  EXPECT_EQ(m.program.currentDir.View(), "C:\\GAMES\\KUBARIX");
  EXPECT_EQ(ReadFile(current / "WALHALLA.TXT"), ExpectedTable());
  EXPECT_FALSE(fs::exists(folder.Path() / "WALHALLA.TXT"));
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
