// The game's keys in a real terminal: in one that reports key events
// (kitty's progressive keyboard protocol, answered here as kitty answers) a
// held arrow moves the stone at the game's own rate and stops at its
// release, and every way out of the play takes the protocol off again; in
// one that does not know the protocol each key moves the stone once, as
// ever; and where the terminal reports the focus, losing it pauses the game.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/demo_machine.h"
#include "tests/e2e/pty_session.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// kitty's keys with the flags the game pushes (every key an escape code,
// with its event type after the modifiers).
constexpr char kLeftPress[] = "\x1b[D";
constexpr char kLeftRepeat[] = "\x1b[1;1:2D";
constexpr char kLeftRelease[] = "\x1b[1;1:3D";
constexpr char kEscPress[] = "\x1b[27u";
constexpr char kEscRelease[] = "\x1b[27;1:3u";
constexpr char kJPress[] = "\x1b[106u";
constexpr char kJRelease[] = "\x1b[106;1:3u";
constexpr char kF7Press[] = "\x1b[18~";
constexpr char kCtrlCPress[] = "\x1b[99;5u";
// The flags pushed: 1|2|4|8.
constexpr int kGameFlags = 15;

// The inside of the shaft on the screen.
struct ShaftArea {
  int left = 0;   // the column of its left wall
  int right = 0;  // the column of its right wall
  int top = 0;    // the row of its top wall
};

ShaftArea FindShaft(PtySession& s) {
  ShaftArea area;
  for (int row = 1; row <= 25 && area.top == 0; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char32_t ch = s.Cell(column, row).ch;
      if (ch == U'╔') {
        area.left = column;
        area.top = row;
      } else if (ch == U'╗' && area.top == row) {
        area.right = column;
      }
    }
  }
  return area;
}

// The leftmost column of the falling stone, in the upper rows of the shaft
// where it is alone; 0 for none.
int StoneColumn(PtySession& s, const ShaftArea& area) {
  int leftmost = 0;
  for (int row = area.top + 1; row <= area.top + 8; ++row) {
    for (int column = area.left + 1; column < area.right; ++column) {
      if (s.Cell(column, row).ch != U' ' && (leftmost == 0 || column < leftmost)) {
        leftmost = column;
      }
    }
  }
  return leftmost;
}

bool ScreenHas(PtySession& s, const std::string& utf8) {
  for (int row = 1; row <= 25; ++row) {
    if (s.RowText(row).find(utf8) != std::string::npos) return true;
  }
  return false;
}

// Reads the program's output for `time`.
void Watch(PtySession& s, milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) s.Pump(milliseconds(10));
}

// Esc as a terminal without the protocol sends it (alone, so that it is no
// Alt), then J: the end page.
void EndWithEscAndJ(PtySession& s) {
  s.Type("\x1b");
  Watch(s, milliseconds(100));
  s.Type("j");
  ASSERT_TRUE(s.WaitUntil([&] { return ScreenHas(s, "S P I E L E N D E"); })) << s.Output();
}

// KUBARIX.EXE alone on drives of its own, with HOME and the XDG folders in
// the test's folder; the pauses at twice their length, so that the held
// key's 170 and 50 ms become 340 and 100.
class GameKeys : public ::testing::Test {
 protected:
  GameKeys() : driveA_(MakeTempDir("keys-a")), driveC_(MakeTempDir("keys-c")) {
    fs::copy(PackageDir(), driveA_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  ~GameKeys() override {
    fs::remove_all(driveA_);
    fs::remove_all(driveC_);
  }

  // The game started, the big matrix chosen (25 fields wide: room to move)
  // and the play begun.
  std::unique_ptr<PtySession> StartPlay(bool kittyKeyboard) {
    SessionOptions o;
    o.program = driveA_ / "KUBARIX.EXE";
    o.cwd = driveA_;
    SetDemoMachine(o, driveA_, driveC_, driveC_ / "printer.txt");
    o.env.push_back({"KUBARIX_PAUSE_SCALE", "2"});
    o.env.push_back({"KUBARIX_SEED", "5"});
    o.env.push_back({"HOME", (driveC_ / "home").string()});
    for (const char* xdg : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
      o.env.push_back({xdg, (driveC_ / xdg).string()});
    }
    o.kittyKeyboard = kittyKeyboard;
    auto s = std::make_unique<PtySession>(o);
    EXPECT_TRUE(s->WaitForText(28, 3, "K U B A R I X")) << s->Output();
    // Not asked for, and off, outside the play.
    s->WaitQuiet();
    EXPECT_EQ(s->KeyboardQueries(), 0);
    EXPECT_FALSE(s->FocusReporting());
    s->Type("2");
    EXPECT_TRUE(s->WaitUntil([&] { return ScreenHas(*s, "Große Matrix"); })) << s->RowText(10);
    s->Type("\r");
    EXPECT_TRUE(s->WaitUntil([&] { return FindShaft(*s).right != 0; }));
    EXPECT_TRUE(s->WaitUntil([&] { return s->FocusReporting(); }));
    if (kittyKeyboard) {
      // The flags pushed after kitty's answer; the answer to the second
      // query tells the game that they are in force.
      EXPECT_TRUE(s->WaitUntil([&] { return s->KeyboardFlags() == kGameFlags; }));
      EXPECT_TRUE(s->WaitUntil([&] { return s->KeyboardQueries() == 2; }));
    }
    s->WaitQuiet();
    return s;
  }

  fs::path driveA_;
  fs::path driveC_;
};

TEST_F(GameKeys, KittyHeldLeftMovesTheStoneOnItsOwnAndStopsAtTheRelease) {
  const auto s = StartPlay(true);
  ASSERT_EQ(s->KeyboardStackDepth(), 1u);
  const ShaftArea shaft = FindShaft(*s);
  const int start = StoneColumn(*s, shaft);
  ASSERT_GT(start, shaft.left + 8) << s->RowText(shaft.top + 1);

  // One press, and kitty's repeats at the desktop's rate, which the game
  // leaves to its own.
  s->Type(kLeftPress);
  ASSERT_TRUE(
      s->WaitUntil([&] { return StoneColumn(*s, shaft) == start - 1; }, milliseconds(2000)));
  s->Type(kLeftRepeat);
  ASSERT_TRUE(s->WaitUntil([&] { return StoneColumn(*s, shaft) <= start - 3; }, milliseconds(3000)))
      << "the stone stood at " << StoneColumn(*s, shaft) - start;
  s->Type(kLeftRepeat);
  s->Type(kLeftRelease);
  s->WaitQuiet(milliseconds(100));
  const int released = StoneColumn(*s, shaft);
  // Ten of the game's repeats later the stone stands where it was let go,
  // far from the wall it would have reached by then.
  Watch(*s, milliseconds(1000));
  EXPECT_EQ(StoneColumn(*s, shaft), released);
  EXPECT_GT(released, shaft.left + 2);

  // A tap: one column.
  s->Type(std::string(kLeftPress) + kLeftRelease);
  ASSERT_TRUE(s->WaitUntil([&] { return StoneColumn(*s, shaft) == released - 1; }));
  Watch(*s, milliseconds(600));
  EXPECT_EQ(StoneColumn(*s, shaft), released - 1);

  // J once the question shows: a key typed before it does not answer it.
  s->Type(std::string(kEscPress) + kEscRelease);
  ASSERT_TRUE(s->WaitUntil([&] { return ScreenHas(*s, "Spiel wirklich beenden?"); }));
  s->Type(std::string(kJPress) + kJRelease);
  ASSERT_TRUE(s->WaitUntil([&] { return ScreenHas(*s, "S P I E L E N D E"); })) << s->Output();
  EXPECT_EQ(s->KeyboardStackDepth(), 0u);
  EXPECT_FALSE(s->FocusReporting());
}

// Each way out of the play takes the protocol's flags off the stack (and
// only ours) and the focus reports off.
TEST_F(GameKeys, KittyEveryWayOutOfThePlayTakesTheProtocolOff) {
  struct WayOut {
    const char* what;
    std::function<void(PtySession&)> act;
    std::optional<int> exitCode;  // none: the program goes on (at the end page)
  };
  const WayOut cases[] = {
      {"the stones reach the top",
       [](PtySession& s) {
         for (int i = 0; i < 60 && !ScreenHas(s, "S P I E L E N D E"); ++i) {
           s.Type("\x1b[32u\x1b[32;1:3u");
           Watch(s, milliseconds(60));
         }
       },
       std::nullopt},
      {"Esc and J",
       [](PtySession& s) {
         s.Type(kEscPress);
         EXPECT_TRUE(s.WaitUntil([&] { return ScreenHas(s, "Spiel wirklich beenden?"); }));
         s.Type(kJPress);
       },
       std::nullopt},
      // Ctrl-C in play ends the game as Esc and J do.
      {"Ctrl-C", [](PtySession& s) { s.Type(kCtrlCPress); }, std::nullopt},
      {"SIGTERM", [](PtySession& s) { s.Signal(SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP, the terminal closed", [](PtySession& s) { s.Signal(SIGHUP); }, 128 + SIGHUP},
  };
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = StartPlay(true);
    ASSERT_EQ(s->KeyboardStackDepth(), 1u);
    c.act(*s);
    if (c.exitCode) {
      EXPECT_EQ(s->WaitForExit(), *c.exitCode);
    } else {
      EXPECT_TRUE(s->WaitUntil([&] { return ScreenHas(*s, "S P I E L E N D E"); })) << s->Output();
    }
    EXPECT_TRUE(s->WaitUntil([&] { return s->KeyboardStackDepth() == 0; }));
    EXPECT_FALSE(s->FocusReporting());
  }
}

TEST_F(GameKeys, KittyANewGameTakesTheProtocolOffAndOnOnce) {
  const auto s = StartPlay(true);
  s->Type(kF7Press);
  ASSERT_TRUE(s->WaitUntil([&] { return ScreenHas(*s, "Neues Spiel beginnen?"); }));
  s->Type(kJPress);
  // The new game asks no more: the terminal's answer is known.
  ASSERT_TRUE(s->WaitUntil([&] { return s->KeyboardQueries() == 3; }));
  s->WaitQuiet();
  EXPECT_EQ(s->KeyboardStackDepth(), 1u);
  EXPECT_EQ(s->KeyboardFlags(), kGameFlags);
  EXPECT_TRUE(s->FocusReporting());
}

// A terminal that does not know the protocol answers only the device
// attributes: nothing is pushed, and each key moves the stone once, as the
// terminal's own repeat sends it again.
TEST_F(GameKeys, WithoutTheProtocolEachKeyMovesTheStoneOnce) {
  const auto s = StartPlay(false);
  EXPECT_NE(s->Output().find("\x1b[?u\x1b[c"), std::string::npos);
  EXPECT_EQ(s->KeyboardQueries(), 1);
  const ShaftArea shaft = FindShaft(*s);
  const int start = StoneColumn(*s, shaft);
  s->Type(kLeftPress);
  ASSERT_TRUE(s->WaitUntil([&] { return StoneColumn(*s, shaft) == start - 1; }));
  Watch(*s, milliseconds(1000));
  EXPECT_EQ(StoneColumn(*s, shaft), start - 1);
  s->Type(std::string(kLeftPress) + kLeftPress);
  ASSERT_TRUE(s->WaitUntil([&] { return StoneColumn(*s, shaft) == start - 3; }));
  EXPECT_EQ(s->KeyboardStackDepth(), 0u);
  EXPECT_EQ(s->Output().find("\x1b[>"), std::string::npos);
  EndWithEscAndJ(*s);
  EXPECT_EQ(s->KeyboardQueries(), 1);
}

// Focus out pauses the game; focus in leaves the pause box until a key.
TEST_F(GameKeys, LosingTheFocusPausesTheGame) {
  const auto s = StartPlay(false);
  const ShaftArea shaft = FindShaft(*s);
  s->Type("\x1b[O");
  ASSERT_TRUE(s->WaitForText(36, 11, "P A U S E"));
  s->Type("\x1b[I");
  // Four steps of the stone's fall later, still paused.
  Watch(*s, milliseconds(4 * 1600));
  EXPECT_EQ(s->RowText(11, 36, 44), "P A U S E");
  s->Type("x");
  ASSERT_TRUE(s->WaitUntil([&] { return s->RowText(11, 36, 44) != "P A U S E"; }));
  EXPECT_NE(StoneColumn(*s, shaft), 0);
  EXPECT_TRUE(s->FocusReporting());
  EndWithEscAndJ(*s);
  EXPECT_FALSE(s->FocusReporting());
}

}  // namespace
}  // namespace kx::e2e
