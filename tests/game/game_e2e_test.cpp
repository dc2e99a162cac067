// The loop a player goes through, from the built package in a real
// terminal: INSTALL sets four letter keys, menu item 1 starts the game, a
// game with a fixed seed is played by those keys to its end, the name goes
// into WALHALLA.DAT, HEROSHOW lists it and writes WALHALLA.TXT, and the
// menu is whole afterwards. The moves are planned on the game's own rules
// with the same seed; with the pause scale at 0 the game's clock stands,
// so the stones fall only when the keys say.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/rules.h"
#include "tests/e2e/demo_machine.h"
#include "tests/e2e/install_answers.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/pty_session.h"
#include "tests/game/game_plan.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using kx::testing::ReadFile;
using namespace kx::game;

constexpr std::uint32_t kSeed = 2026;
const std::string kMenuTitle = " START-Menü des KUBARIX - Programm-Paketes ";

TEST(GameE2eTest, InstallThenAGameThenHeroshowListsTheName) {
  const fs::path driveA = MakeTempDir("game-a");
  const fs::path driveC = MakeTempDir("game-c");
  fs::copy(PackageDir(), driveA,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_TRUE(fs::exists(driveA / "KUBARIX.EXE"));
  // A fresh hall of fame: the game makes it.
  fs::remove(driveA / "WALHALLA.DAT");

  SessionOptions o;
  o.program = driveA / "KUBAHOME.EXE";
  o.cwd = driveA;
  SetDemoMachine(o, driveA, driveC, driveC.parent_path() / (driveC.filename().string() + ".prn"));
  o.env.push_back({"KUBARIX_SOUND", "off"});
  o.env.push_back({"KUBARIX_SEED", std::to_string(kSeed)});
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << s.RowText(2);

  // Item 2: INSTALL with the letter keys J, L, I, K, VGA medium (two cells
  // a field), a white frame, sound, a green grid.
  s.TypeKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.WaitForText(12, 7, "►"));
  s.TypeKey(VTERM_KEY_ENTER);
  ASSERT_NO_FATAL_FAILURE(AnswerInstallPages(s, "jlik"));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle));
  EXPECT_EQ(ReadFile(driveA / "KUBARIX.CFG"), LetterKeysConfig());

  // Item 1: the game's start page, with no word of a missing KUBARIX.CFG.
  s.TypeKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.WaitForText(28, 3, "K U B A R I X")) << s.Output();
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(8, 36, 43), "MARATHON");
  EXPECT_EQ(s.RowText(21), std::string(80, ' '));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(5, 7, "Punkte"));
  // The shaft's frame, two cells a field: columns 30 to 51.
  EXPECT_TRUE(s.WaitForText(30, 2, "╔"));
  EXPECT_TRUE(s.WaitForText(51, 23, "╝"));

  Round plan(GameSetup{}, kSeed);
  int stones = 0;
  while (!plan.Over()) {
    const bool finish = stones >= 40 && plan.Score() > 0;
    s.Type(PlanStone(plan, finish));
    ++stones;
    // Every few stones the screen is let catch up, so that the points
    // shown can be compared.
    if (stones % 8 == 0 && !plan.Over()) {
      ASSERT_TRUE(s.WaitUntil([&] {
        return s.RowText(7, 14, 22) == std::string(9 - std::to_string(plan.Score()).size(), ' ') +
                                           std::to_string(plan.Score());
      })) << "stone "
          << stones << ": " << s.RowText(7) << " planned " << plan.Score();
    }
    ASSERT_LT(stones, 400);
  }
  ASSERT_GT(plan.Score(), 0);

  ASSERT_TRUE(s.WaitForText(29, 7, "S P I E L E N D E")) << s.Output();
  const std::string result = "MARATHON:  " + std::to_string(plan.Score()) + " Punkte,  Stufe " +
                             std::to_string(plan.Level()) + ",  " + std::to_string(plan.Rows()) +
                             " Reihen";
  EXPECT_TRUE(s.WaitForText(14, 9, result)) << s.RowText(9);
  ASSERT_TRUE(s.WaitForText(14, 11, "Sie haben Platz 1 der WALHALLA erreicht!"));
  ASSERT_TRUE(s.WaitForText(14, 13, "Ihr Name:"));
  // An umlaut typed in UTF-8, a typing error taken back.
  s.Type("J\xc3\xbcrgx\x7f");
  s.Type("en\r");
  ASSERT_TRUE(s.WaitForText(14, 15, "Eingetragen in WALHALLA.DAT."));
  const std::string level(1, static_cast<char>(plan.Level()));
  std::string record("\x06J\x81rgen\0\0\0\0\0\0", 13);
  for (int i = 0; i < 4; ++i) record += static_cast<char>((plan.Score() >> (8 * i)) & 0xFF);
  record += std::string("\x02MA", 3) + level + std::string(1, '\0');
  EXPECT_EQ(ReadFile(driveA / "WALHALLA.DAT"), record);

  // Return: the start page; Esc: back to the menu.
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(12, 8, "Spielart"));
  s.Type("\x1b");
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle));

  // Item 3: HEROSHOW lists the place and writes WALHALLA.TXT.
  s.TypeKey(VTERM_KEY_DOWN);
  s.TypeKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.WaitForText(14, 9, "►"));
  s.TypeKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.WaitForText(25, 16, "  Press Return to start .....  "));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(8, 21, "  Ausgabe auf   < D >rucker"));
  const std::string score = std::to_string(plan.Score());
  const std::string line = "Jürgen        MARATHON      0" + std::to_string(plan.Level()) + "  " +
                           std::string(10 - score.size(), ' ') + score;
  EXPECT_TRUE(s.WaitForText(19, 6, line)) << s.RowText(6);
  s.Type("a");
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle));
  EXPECT_NE(ReadFile(driveA / "WALHALLA.TXT").find("J\x81rgen        MARATHON"), std::string::npos);

  // The menu whole again, bar on item 1.
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(1, 1, 1), "╔");
  EXPECT_EQ(s.RowText(25, 80, 80), "╝");
  EXPECT_EQ(s.RowText(5, 13, 13), "►");
  EXPECT_EQ(s.RowText(23, 4, 50), "Bewegen Sie den Leuchtbalken mit ↑ ↓ oder SPACE");
  ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace kx::e2e
