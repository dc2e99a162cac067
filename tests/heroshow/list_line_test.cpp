// The list line of one place, the record layout and the framed table.
#include <gtest/gtest.h>

#include <cctype>

#include "heroshow_fixture.h"

namespace kx::heroshow::testing {
namespace {

struct LineCase {
  const char* what;
  HallEntry entry;
  std::string_view expected;
};

class HeroshowListLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(HeroshowListLineTest, FormatsFortyTwoCharacters) {
  const Text<44> line = FormatListLine(GetParam().entry);
  EXPECT_EQ(line.View(), GetParam().expected);
  EXPECT_EQ(line.size(), kListLineWidth);
}

// Columns: name 1-12, blanks, mode 15-26, blanks, level 29-30, blanks, score 33-42.
INSTANTIATE_TEST_SUITE_P(
    Places, HeroshowListLineTest,
    ::testing::Values(
        LineCase{"marathon", {"ANNA", 950, "MA", 7}, "ANNA          MARATHON      07         950"},
        LineCase{
            "other mode", {"ANNA", 950, "SD", 7}, "ANNA          SUDDEN DEATH  07         950"},
        LineCase{
            "lower case", {"ANNA", 950, "ma", 7}, "ANNA          SUDDEN DEATH  07         950"},
        LineCase{"empty mode", {"ANNA", 950, "", 7}, "ANNA          SUDDEN DEATH  07         950"},
        LineCase{"one letter", {"ANNA", 950, "M", 7}, "ANNA          SUDDEN DEATH  07         950"},
        LineCase{"level 0", {"ANNA", 950, "MA", 0}, "ANNA          MARATHON      00         950"},
        LineCase{"level 9", {"ANNA", 950, "MA", 9}, "ANNA          MARATHON      09         950"},
        LineCase{"level 10", {"ANNA", 950, "MA", 10}, "ANNA          MARATHON      10         950"},
        LineCase{"level 99", {"ANNA", 950, "MA", 99}, "ANNA          MARATHON      99         950"},
        LineCase{
            "level 123", {"ANNA", 950, "MA", 123}, "ANNA          MARATHON      12         950"},
        LineCase{"level -5", {"ANNA", 950, "MA", -5}, "ANNA          MARATHON      0-         950"},
        LineCase{"score 0", {"ANNA", 0, "MA", 7}, "ANNA          MARATHON      07           0"},
        LineCase{"negative", {"ANNA", -42, "MA", 7}, "ANNA          MARATHON      07         -42"},
        LineCase{
            "smallest", {"ANNA", INT32_MIN, "MA", 7}, "ANNA          MARATHON      07  -214748364"},
        LineCase{
            "largest", {"ANNA", INT32_MAX, "MA", 7}, "ANNA          MARATHON      07  2147483647"},
        LineCase{"12 letters",
                 {"MAXIMILIANUS", 950, "MA", 7},
                 "MAXIMILIANUS  MARATHON      07         950"},
        LineCase{"no name", {"", 950, "MA", 7}, "              MARATHON      07         950"}),
    [](const auto& test) {
      std::string name;
      for (char c : std::string_view(test.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST(HeroshowHallEntryTest, DecodesFieldsLittleEndianAtTheirOffsets) {
  const HallEntry entry = DecodeHallEntry(HallRecord("J\x9aRGEN", -250, "MA", -32768));
  EXPECT_EQ(entry.name.View(), "J\x9aRGEN");
  EXPECT_EQ(entry.score, -250);
  EXPECT_EQ(entry.mode.View(), "MA");
  EXPECT_EQ(entry.level, -32768);

  auto record = HallRecord("", 0, "", 0);
  record[13] = 0x78, record[14] = 0x56, record[15] = 0x34, record[16] = 0x12;
  record[20] = 0x34, record[21] = 0x12;
  EXPECT_EQ(DecodeHallEntry(record).score, 0x12345678);
  EXPECT_EQ(DecodeHallEntry(record).level, 0x1234);
  EXPECT_EQ(DecodeHallEntry(record).name.View(), "");  // the '#' filler is not part of it
}

TEST(HeroshowHallEntryTest, DamagedLengthsAreCutToTheCapacity) {
  auto record = HallRecord("ABCDEFGHIJKL", 7, "MA", 3);
  record[0] = 200;   // name length beyond its 12 characters
  record[17] = 255;  // mode length beyond its 2
  const HallEntry entry = DecodeHallEntry(record);
  EXPECT_EQ(entry.name.View(), "ABCDEFGHIJKL");
  EXPECT_EQ(entry.score, 7);  // the score bytes are not taken into the name
  EXPECT_EQ(entry.mode.View(), "MA");
  EXPECT_EQ(entry.level, 3);
}

TEST(HeroshowHallTableTest, FramesHeadingAndLinesInEighteenLinesOfSixty) {
  std::array<Text<44>, kHallPlaces> lines;
  lines.fill(BlankListLine());
  lines[0] = FormatListLine({"ANNA", 950, "MA", 7});
  const auto table = HallTableLines(HallListHeading(), lines);

  for (const auto& line : table) EXPECT_EQ(line.size(), kTableWidth);
  const std::string rule(58, '\xCD');
  const std::string blank(58, ' ');
  EXPECT_EQ(table[0].View(), "\xC9" + rule + "\xBB");
  EXPECT_EQ(table[1].View(), "\xBA" + blank + "\xBA");
  EXPECT_EQ(table[2].View(), "\xBA  ****   The   H E R O E S   in   W a l h a l l a :  **** \xBA");
  EXPECT_EQ(table[4].View(), "\xCC" + rule + "\xB9");
  EXPECT_EQ(table[6].View(), "\xBA        ANNA          MARATHON      07         950        \xBA");
  EXPECT_EQ(table[15].View(), "\xBA" + blank + "\xBA");  // an unfilled place
  EXPECT_EQ(table[16].View(), "\xBA" + blank + "\xBA");
  EXPECT_EQ(table[17].View(), "\xC8" + rule + "\xBC");
}

}  // namespace
}  // namespace kx::heroshow::testing
