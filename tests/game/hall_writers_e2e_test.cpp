// The game's save into WALHALLA.DAT in real terminals. Two games on one
// drive A: ending at the same moment: both names go into the file, round
// after round, and each end page says "Eingetragen" only for a name that is
// in it. A full disk: the end page says so and why, the old file stays, and
// the game goes on. The games are played ahead on the game's own rules with
// the same seed, so that two games make the same points (a tie: the later
// writer goes below).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/rules.h"
#include "tests/e2e/demo_machine.h"
#include "tests/e2e/pty_session.h"
#include "tests/game/game_plan.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using kx::testing::FullDisk;
using kx::testing::ReadFile;
using kx::testing::WriteFile;
using namespace kx::game;

constexpr std::uint32_t kSeed = 4711;
constexpr int kRounds = 20;

// The names in the file's records, in their order.
std::vector<std::string> NamesIn(const std::string& hall) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 22 <= hall.size(); at += 22) {
    names.push_back(hall.substr(at + 1, std::min<std::size_t>(12, std::uint8_t(hall[at]))));
  }
  return names;
}

// The keys of a game of `seed` up to its first points.
std::string KeysToFirstPoints(std::uint32_t seed) {
  Round plan(GameSetup{}, seed);
  std::string keys;
  while (plan.Score() == 0 && !plan.Over()) keys += PlanStone(plan, false);
  return plan.Score() > 0 ? keys : std::string();
}

// From the start page: a game played to its first points, ended by Esc and
// J, up to the request for the name.
void PlayUpToTheName(PtySession& s, const std::string& keys) {
  ASSERT_TRUE(s.WaitForText(28, 3, "K U B A R I X")) << s.RowText(3);
  s.WaitQuiet();
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(5, 7, "Punkte"));
  s.Type(keys);
  // Esc alone: a letter close behind it would make Alt and the letter.
  s.WaitQuiet();
  s.Type("\x1b");
  ASSERT_TRUE(s.WaitForText(26, 12, "Spiel wirklich beenden?")) << s.RowText(12);
  s.Type("j");
  ASSERT_TRUE(s.WaitForText(14, 13, "Ihr Name:")) << s.RowText(11);
}

TEST(HallWritersE2eTest, TwoGamesEndingAtOnceBothGetTheirNamesIn) {
  const fs::path driveA = MakeTempDir("hall-writers-a");
  const fs::path driveC = MakeTempDir("hall-writers-c");
  fs::copy(PackageDir(), driveA,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  WriteFile(driveA / "KUBARIX.CFG", LetterKeysConfig());
  // A hidden name that a save killed outright left: gone once a game starts.
  WriteFile(driveA / ".kx-abcdefghijkl", "a save killed half-way");

  SessionOptions o;
  o.program = driveA / "KUBARIX.EXE";
  o.cwd = driveA;
  SetDemoMachine(o, driveA, driveC, driveC / "printer.txt");
  o.env.push_back({"KUBARIX_SEED", std::to_string(kSeed)});
  PtySession first(o);
  PtySession second(o);
  PtySession* const games[] = {&first, &second};

  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    fs::remove(driveA / "WALHALLA.DAT");
    // Each program's seed goes up by one with each game it plays.
    const std::string keys = KeysToFirstPoints(kSeed + static_cast<std::uint32_t>(round));
    ASSERT_FALSE(keys.empty());
    for (PtySession* s : games) ASSERT_NO_FATAL_FAILURE(PlayUpToTheName(*s, keys));
    if (round == 0) {
      EXPECT_FALSE(fs::exists(driveA / ".kx-abcdefghijkl"));
    }
    // Both names at once.
    const std::string names[] = {"ERSTER" + std::to_string(round),
                                 "ZWEITER" + std::to_string(round)};
    first.Type(names[0] + "\r");
    second.Type(names[1] + "\r");
    for (PtySession* s : games) {
      ASSERT_TRUE(s->WaitUntil([&] {
        return s->RowText(15, 14, 41) == "Eingetragen in WALHALLA.DAT." ||
               s->RowText(14, 14, 56) == "WALHALLA.DAT kann nicht geschrieben werden:";
      })) << s->RowText(14)
          << s->RowText(15);
      EXPECT_EQ(s->RowText(15, 14, 41), "Eingetragen in WALHALLA.DAT.") << s->RowText(15);
    }
    std::vector<std::string> inFile = NamesIn(ReadFile(driveA / "WALHALLA.DAT"));
    std::sort(inFile.begin(), inFile.end());
    if (inFile != std::vector<std::string>(std::begin(names), std::end(names))) ++lost;
    EXPECT_EQ(inFile, std::vector<std::string>(std::begin(names), std::end(names)));
    for (PtySession* s : games) s->Type("\r");
  }
  EXPECT_EQ(lost, 0) << "rounds with a name lost, of " << kRounds;
  for (PtySession* s : games) {
    ASSERT_TRUE(s->WaitForText(28, 3, "K U B A R I X"));
    s->WaitQuiet();
    s->Type("\x1b");
    EXPECT_EQ(s->WaitForExit(), 0);
  }
  std::error_code ec;
  fs::remove_all(driveA, ec);
  fs::remove_all(driveC, ec);
}

// Before, the full disk stopped the game with "Runtime error 101" over its
// end page.
TEST(HallWritersE2eTest, AFullDiskIsToldOnTheEndPageAndTheGameGoesOn) {
  const fs::path driveA = MakeTempDir("hall-full-a");
  const fs::path driveC = MakeTempDir("hall-full-c");
  FullDisk disk(driveC);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  fs::copy_file(PackageDir() / "KUBARIX.EXE", driveC / "KUBARIX.EXE");
  // The package's two best places: any points earn the third.
  const std::string hall = ReadFile(PackageDir() / "WALHALLA.DAT").substr(0, 2 * 22);
  WriteFile(driveC / "WALHALLA.DAT", hall);
  WriteFile(driveC / "KUBARIX.CFG", LetterKeysConfig());
  ASSERT_TRUE(disk.Fill());

  SessionOptions o;
  o.program = driveC / "KUBARIX.EXE";
  o.cwd = driveC;
  SetDemoMachine(o, driveA, driveC, driveA / "printer.txt");
  o.env.push_back({"KUBARIX_SEED", std::to_string(kSeed)});
  PtySession s(o);
  const std::string keys = KeysToFirstPoints(kSeed);
  ASSERT_FALSE(keys.empty());
  ASSERT_NO_FATAL_FAILURE(PlayUpToTheName(s, keys));
  s.Type("VOLL\r");
  ASSERT_TRUE(s.WaitForText(14, 14, "WALHALLA.DAT kann nicht geschrieben werden:"))
      << s.RowText(14);
  EXPECT_TRUE(s.WaitForText(14, 15, "Der Datenträger ist voll (Fehler 101).")) << s.RowText(15);
  EXPECT_TRUE(s.WaitForText(14, 16, "Sie bleibt, wie sie war; nicht eingetragen."));
  EXPECT_EQ(ReadFile(driveC / "WALHALLA.DAT"), hall);
  // Return: the start page again; Esc ends the game as always.
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(12, 8, "Spielart")) << s.RowText(8);
  s.WaitQuiet();
  s.Type("\x1b");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(kx::testing::Names(driveC),
            (std::vector<std::string>{"FILLER", "KUBARIX.CFG", "KUBARIX.EXE", "WALHALLA.DAT"}));
  std::error_code ec;
  fs::remove_all(driveA, ec);
}

}  // namespace
}  // namespace kx::e2e
