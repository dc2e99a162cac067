// Two games on one drive A: ending at the same moment, each in its own real
// terminal: both names go into WALHALLA.DAT, round after round, and each
// end page says "Eingetragen" only for a name that is in the file. The
// games are played ahead on the game's own rules with the same seed, so
// that both make the same points (a tie: the later writer goes below).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/rules.h"
#include "tests/e2e/demo_machine.h"
#include "tests/e2e/pty_session.h"
#include "tests/game/stone_planner.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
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

TEST(HallWritersE2eTest, TwoGamesEndingAtOnceBothGetTheirNamesIn) {
  const fs::path driveA = MakeTempDir("hall-writers-a");
  const fs::path driveC = MakeTempDir("hall-writers-c");
  fs::copy(PackageDir(), driveA,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The letter keys J, L, I, K, as INSTALL sets them.
  WriteFile(driveA / "KUBARIX.CFG", std::string("j\0l\0i\0k\0\x01\x01\x01\x02\0", 13));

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
    Round plan(GameSetup{}, kSeed + static_cast<std::uint32_t>(round));
    std::string keys;
    while (plan.Score() == 0 && !plan.Over()) keys += PlanStone(plan, false);
    ASSERT_GT(plan.Score(), 0);

    for (PtySession* s : games) {
      ASSERT_TRUE(s->WaitForText(28, 3, "K U B A R I X")) << s->RowText(3);
      s->WaitQuiet();
      s->Type("\r");
      ASSERT_TRUE(s->WaitForText(5, 7, "Punkte"));
      s->Type(keys);
      // Esc alone: a letter close behind it would make Alt and the letter.
      s->WaitQuiet();
      s->Type("\x1b");
      ASSERT_TRUE(s->WaitForText(26, 12, "Spiel wirklich beenden?")) << s->RowText(12);
      s->Type("j");
      ASSERT_TRUE(s->WaitForText(14, 13, "Ihr Name:")) << s->RowText(11);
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

}  // namespace
}  // namespace kx::e2e
