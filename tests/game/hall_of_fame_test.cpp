// The hall of fame from the game's side: the place a result earns (ties
// below the older result), the file made or replaced whole, and a damaged
// file left untouched.
#include "game/hall_of_fame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace kx::game {
namespace {

namespace fs = std::filesystem;

std::vector<HallEntry> Places(const std::vector<int>& scores) {
  std::vector<HallEntry> places;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    places.push_back(ResultEntry("P" + std::to_string(i + 1), scores[i], Mode::kMarathon, 1));
  }
  return places;
}

struct PlaceCase {
  std::string name;
  std::vector<int> scores;
  long score;
  std::optional<int> place;
};

class ResultPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ResultPlace, IsBelowEveryEqualOrBetterResult) {
  const PlaceCase& c = GetParam();
  std::vector<HallEntry> places = Places(c.scores);
  const std::optional<int> place = PlaceFor(places, c.score);
  EXPECT_EQ(place, c.place);
  if (!place) return;
  InsertPlace(places, *place, ResultEntry("NEU", c.score, Mode::kSuddenDeath, 3));
  EXPECT_EQ(places.size(), std::min<std::size_t>(c.scores.size() + 1, 10));
  EXPECT_EQ(places[static_cast<std::size_t>(*place)].name, "NEU");
  for (std::size_t i = 1; i < places.size(); ++i) {
    EXPECT_GE(places[i - 1].score, places[i].score) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    HallOfFame, ResultPlace,
    ::testing::Values(
        PlaceCase{"EmptyHall", {}, 40, 0}, PlaceCase{"NoPointsNoPlace", {}, 0, std::nullopt},
        PlaceCase{"FewerThanTenAtTheEnd", {500, 300}, 100, 2},
        PlaceCase{"FewerThanTenInTheMiddle", {500, 300}, 400, 1},
        PlaceCase{"TieGoesBelowTheOlder", {500, 300, 300, 100}, 300, 3},
        PlaceCase{"BestOfAll", {500, 400, 300, 200, 100, 90, 80, 70, 60, 50}, 501, 0},
        PlaceCase{"LastPlace", {500, 400, 300, 200, 100, 90, 80, 70, 60, 50}, 55, 9},
        PlaceCase{"TieWithTheLastIsNoPlace",
                  {500, 400, 300, 200, 100, 90, 80, 70, 60, 50},
                  50,
                  std::nullopt},
        PlaceCase{
            "BelowTheTenth", {500, 400, 300, 200, 100, 90, 80, 70, 60, 50}, 40, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

class HallFile : public ::testing::Test {
 protected:
  HallFile()
      : folder_(kx::testing::MakeTempFolder("game-hall")), dos_(Drives(), folder_, launcher_) {}
  ~HallFile() override { fs::remove_all(folder_); }
  DriveTable Drives() const {
    DriveTable drives;
    drives.roots[2] = folder_;
    return drives;
  }
  fs::path File() const { return folder_ / "WALHALLA.DAT"; }

  fs::path folder_;
  kx::testing::NoLauncher launcher_;
  Dos dos_;
};

std::string Encoded(const std::vector<HallEntry>& places) {
  std::string bytes;
  for (const HallEntry& e : places) {
    const auto record = heroshow::EncodeHallEntry(e);
    bytes.append(record.begin(), record.end());
  }
  return bytes;
}

TEST_F(HallFile, AMissingFileIsMadeWithTheFirstResult) {
  HallOfFame hall = ReadHallOfFame(dos_);
  EXPECT_EQ(hall.state, HallOfFame::State::kFine);
  EXPECT_TRUE(hall.places.empty());
  InsertPlace(hall.places, 0, ResultEntry("J\x9aRGEN", 1240, Mode::kMarathon, 2));
  ASSERT_EQ(WriteHallOfFame(dos_, hall.places), 0);
  // The record byte for byte: name, score, "MA", level.
  const std::string expected("\x06J\x9aRGEN\0\0\0\0\0\0\xd8\x04\0\0\x02MA\x02\0", 22);
  EXPECT_EQ(kx::testing::ReadFile(File()), expected);
}

// The mode's code is the one HEROSHOW and the shipped hall of fame use.
TEST(HallRecord, TheModesAreMAAndSD) {
  EXPECT_EQ(ResultEntry("A", 1, Mode::kMarathon, 1).mode.View(), "MA");
  EXPECT_EQ(ResultEntry("A", 1, Mode::kSuddenDeath, 1).mode.View(), "SD");
}

TEST_F(HallFile, AnEmptyFileIsAnEmptyHall) {
  kx::testing::WriteFile(File(), "");
  const HallOfFame hall = ReadHallOfFame(dos_);
  EXPECT_EQ(hall.state, HallOfFame::State::kFine);
  EXPECT_TRUE(hall.places.empty());
}

TEST_F(HallFile, TheNewPlaceGoesInAndTheTenthFallsOut) {
  const std::vector<HallEntry> ten = Places({500, 400, 300, 200, 100, 90, 80, 70, 60, 50});
  kx::testing::WriteFile(File(), Encoded(ten));
  HallOfFame hall = ReadHallOfFame(dos_);
  ASSERT_EQ(hall.places.size(), 10u);
  const std::optional<int> place = PlaceFor(hall.places, 300);
  ASSERT_EQ(place, 3);
  InsertPlace(hall.places, *place, ResultEntry("NEU", 300, Mode::kSuddenDeath, 4));
  ASSERT_EQ(WriteHallOfFame(dos_, hall.places), 0);
  const std::string bytes = kx::testing::ReadFile(File());
  ASSERT_EQ(bytes.size(), 220u);
  std::vector<HallEntry> expected(ten.begin(), ten.begin() + 9);
  expected.insert(expected.begin() + 3, ResultEntry("NEU", 300, Mode::kSuddenDeath, 4));
  EXPECT_EQ(bytes, Encoded(expected));
  EXPECT_EQ(bytes.substr(3 * 22 + 17, 3), std::string("\x02SD", 3));
}

struct DamagedCase {
  std::string name;
  std::size_t bytes;
  std::string reason;
};

class DamagedHall : public HallFile, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedHall, IsNeverOverwritten) {
  const DamagedCase& c = GetParam();
  std::string bytes(c.bytes, '\x01');
  kx::testing::WriteFile(File(), bytes);
  const HallOfFame hall = ReadHallOfFame(dos_);
  EXPECT_EQ(hall.state, HallOfFame::State::kDamaged);
  EXPECT_EQ(hall.reason, c.reason);
  EXPECT_TRUE(hall.places.empty());
  EXPECT_EQ(kx::testing::ReadFile(File()), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    HallOfFame, DamagedHall,
    ::testing::Values(DamagedCase{"NineRecordsAndThreeBytes", 201,
                                  "201 Bytes: keine ganze Zahl von 22-Byte-Eintr\x84gen."},
                      DamagedCase{"OneByte", 1,
                                  "1 Byte: keine ganze Zahl von 22-Byte-Eintr\x84gen."},
                      DamagedCase{"ElevenRecords", 242, "mehr als zehn Eintr\x84ge (11)."}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kx::game
