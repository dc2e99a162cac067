// Reading "WALHALLA.DAT", the alarm and the missing-file screen.
#include <gtest/gtest.h>

#include <string>

#include "heroshow_fixture.h"
#include "platform/host/cp437.h"

namespace kx::heroshow::testing {
namespace {

class HeroshowHallFileTest : public ::testing::Test {
 protected:
  void WriteHall(std::string_view bytes) { WriteFile(folder.Path() / "WALHALLA.DAT", bytes); }
  TempFolder folder;
};

struct CountCase {
  int records;
  int listed;
};

class HeroshowHallFileCountTest : public HeroshowHallFileTest,
                                  public ::testing::WithParamInterface<CountCase> {};

TEST_P(HeroshowHallFileCountTest, FillsPlacesInFileOrderAndLeavesTheRestEmpty) {
  std::vector<std::array<std::uint8_t, kHallEntrySize>> records;
  for (int i = 0; i < GetParam().records; ++i) {
    records.push_back(
        HallRecord("P" + std::to_string(i + 1), i * 100, "MA", static_cast<std::int16_t>(i)));
  }
  WriteHall(Bytes(records));
  Machine m(folder.Path());
  ASSERT_EQ(m.Exit([&] { m.program.ReadHallFile(); }), 0);

  for (int i = 0; i < kHallPlaces; ++i) {
    const auto& place = m.program.hallTable[static_cast<std::size_t>(i)];
    if (i < GetParam().listed) {
      ASSERT_TRUE(place.has_value()) << "place " << i + 1;
      EXPECT_EQ(place->name.View(), "P" + std::to_string(i + 1));
      EXPECT_EQ(place->score, i * 100);
    } else {
      EXPECT_FALSE(place.has_value()) << "place " << i + 1;
    }
  }
  EXPECT_EQ(m.program.currentDir.View(), "C:\\");
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeroshowHallFileCountTest,
                         ::testing::Values(CountCase{0, 0}, CountCase{9, 9}, CountCase{10, 10},
                                           CountCase{11, 10}),
                         [](const auto& param) {
                           return std::to_string(param.param.records) + "Records";
                         });

TEST_F(HeroshowHallFileTest, RecordCutShortStopsWithCode100AtTheTenthRead) {
  std::vector<std::array<std::uint8_t, kHallEntrySize>> records(9, HallRecord("X", 1, "MA", 1));
  WriteHall(Bytes(records) + "abc");  // 201 bytes
  Machine m(folder.Path());
  EXPECT_EQ(m.Exit([&] { m.program.ReadHallFile(); }), 100);
  EXPECT_TRUE(m.program.hallTable[8].has_value());
  EXPECT_FALSE(m.program.hallTable[9].has_value());
}

TEST_F(HeroshowHallFileTest, ReadOnlyFileIsListed) {
  WriteHall(Bytes(FixtureRecords()));
  fs::permissions(folder.Path() / "WALHALLA.DAT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Machine m(folder.Path());
  ASSERT_EQ(m.Exit([&] { m.program.ReadHallFile(); }), 0);
  ASSERT_TRUE(m.program.hallTable[0].has_value());
  EXPECT_EQ(m.program.hallTable[0]->name.View(), "ANNA");
  EXPECT_EQ(ReadFile(folder.Path() / "WALHALLA.DAT"), Bytes(FixtureRecords()));
}

TEST(HeroshowAlarmTest, FiveSweepsUpAndDownThenSilence) {
  MemoryDevice device;
  Console console(device);
  PlayAlarm(console);

  std::vector<int> expected;
  for (int cycle = 0; cycle < 5; ++cycle) {
    for (int f = 1; f <= 100; ++f) expected.push_back(f * 50);
    for (int f = 100; f >= 1; --f) expected.push_back(f * 50);
  }
  expected.push_back(0);
  std::vector<int> heard;
  for (const auto& tone : device.Tones()) heard.push_back(tone.hz);
  EXPECT_EQ(heard, expected);
  // No silence between the steps: each tone follows the previous one's pause.
  for (std::size_t i = 0; i < device.Tones().size(); ++i) {
    EXPECT_EQ(device.Tones()[i].atMs, static_cast<long>(2 * i)) << "tone " << i;
  }
  EXPECT_EQ(device.Pauses(), std::vector<int>(1000, 2));
  EXPECT_EQ(device.ClockMs(), 2000);
}

// The screen is cleared before white is set, so its blank cells keep the
// black of the title lines; only row 24, inserted with the frame, is blank
// in white on red.
ExpectedScreen MissingFileScreen(std::string_view currentDir) {
  const std::uint8_t text = Attr(0, 4);
  ExpectedScreen screen(Attr(0, 4));
  screen.Put(1, 24, std::string(80, ' '), Attr(15, 4));
  screen.Border(176, Attr(15, 4));
  screen.Put(5, 3, "Im aktuellen Verzeichnis", text);
  screen.Put(5, 5, "\x10" + std::string(currentDir) + "\x11", text);
  screen.Put(5, 7, "wurde keine Datei mit dem Namen \"WALHALLA.DAT\" gefunden. Entweder exis-",
             text);
  screen.Put(5, 9, "tiert keine Datei mit diesem  Namen  im  aktuellen Verzeichnis oder Sie", text);
  screen.Put(5, 11,
             Cp437("haben die Datei gelöscht, bzw mit dem RENAME-Befehl umbenannt. Sie müs-"),
             text);
  screen.Put(5, 13, "sen beim Aufruf dieses WALHALLA - Listers folgendes beachten, um einen ",
             text);
  screen.Put(5, 15, Cp437("korrekten Programm-Ablauf zu gewährleisten : "), text);
  screen.Put(5, 17,
             Cp437("1.> Die Dateien  HEROSHOW.EXE  und  WALHALLA.DAT müssen sich im selben "),
             text);
  screen.Put(5, 19, "Verzeichnis befinden. ", text);
  screen.Put(5, 21, "2.> Dieses Programm  sucht   n u r   nach  einer  Datei  mit dem Namen ",
             text);
  screen.Put(5, 23, "WALHALLA.DAT            \x10 O.K. = RETURN \x11", text);
  return screen;
}

struct MissingCase {
  const char* name;
  const char* subfolder;  // the current directory below C:\, empty for the root
  const char* shown;
};

class HeroshowMissingFileTest : public HeroshowHallFileTest,
                                public ::testing::WithParamInterface<MissingCase> {
 protected:
  fs::path CurrentFolder() {
    const fs::path dir = folder.Path() / GetParam().subfolder;
    fs::create_directories(dir);
    // A hall of fame elsewhere on the drive does not count.
    if (!std::string_view(GetParam().subfolder).empty()) WriteHall(Bytes(FixtureRecords()));
    return dir;
  }
};

TEST_P(HeroshowMissingFileTest, RedScreenNamesTheCurrentDirectoryAndIgnoresOtherKeys) {
  Machine m(folder.Path(), CurrentFolder());
  // The colours as the title screen leaves them: black on magenta.
  m.console.SetForeground(0);
  m.console.SetBackground(13);
  m.device.TypeText("x ");
  m.device.TypeExtended(28);
  m.device.TypeText("\x1b");
  // The script ends before Return: the run stops at the wait, screen standing.
  EXPECT_EQ(m.Exit([&] { m.program.ReadHallFile(); }), -1);
  ExpectScreen(m.console.Video(), MissingFileScreen(GetParam().shown));
  EXPECT_EQ(m.device.Tones().size(), 1001u);  // the alarm sounded first
}

TEST_P(HeroshowMissingFileTest, ReturnClearsToWhiteOnBlackAndEndsWithCode1) {
  Machine m(folder.Path(), CurrentFolder());
  m.device.TypeText("n\r");
  EXPECT_EQ(m.Exit([&] { m.program.ReadHallFile(); }), 1);
  ExpectScreen(m.console.Video(), ExpectedScreen(Attr(15, 0)));
  EXPECT_EQ(m.device.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, HeroshowMissingFileTest,
                         ::testing::Values(MissingCase{"Root", "", "C:\\"},
                                           MissingCase{"FolderWithout", "GAMES/KUBARIX",
                                                       "C:\\GAMES\\KUBARIX"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kx::heroshow::testing
