// The start menu's first item with a DOS KUBARIX.EXE in the package, on a
// real pseudo-terminal: under DOSBox (headless) the test's own DOS program
// reads the KUBARIX.CFG that INSTALL wrote and puts a record into
// WALHALLA.DAT, which HEROSHOW then lists; without an emulator the screen
// says why, waits for Return, and the menu comes back whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_emulator.h"
#include "platform/host/program_search.h"
#include "tests/e2e/demo_machine.h"
#include "tests/e2e/install_answers.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using kx::testing::ReadFile;
using kx::testing::WriteFile;

const fs::path kPrograms = KX_DOS_PROGRAMS_DIR;

// A copy of the package as drive A:, an empty C:, the printer a file; the
// emulator's window has no display unless a test says otherwise.
class EmulatorMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driveA_ = MakeTempDir("emulator-a");
    driveC_ = MakeTempDir("emulator-c");
    home_ = MakeTempDir("emulator-home");
    tmp_ = MakeTempDir("emulator-tmp");
    fs::copy(PackageDir(), driveA_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    o_.program = driveA_ / "KUBAHOME.EXE";
    o_.cwd = driveA_;
    SetDemoMachine(o_, driveA_, driveC_, driveC_ / "printer.txt");
    o_.env.push_back({"KUBARIX_DOS_EMULATOR", std::nullopt});
    o_.env.push_back({"DISPLAY", std::nullopt});
    o_.env.push_back({"WAYLAND_DISPLAY", std::nullopt});
    o_.env.push_back({"SDL_VIDEODRIVER", std::nullopt});
    o_.env.push_back({"HOME", home_.string()});
    o_.env.push_back({"TMPDIR", tmp_.string()});
  }
  void TearDown() override {
    std::error_code ec;
    for (const fs::path& dir : {driveA_, driveC_, home_, tmp_}) fs::remove_all(dir, ec);
  }

  void Set(const std::string& name, std::optional<std::string> value) {
    o_.env.push_back({name, std::move(value)});
  }

  // Waits for the menu drawn afresh, bar on item 1, moves the bar `down`
  // items down and presses Enter.
  static void Choose(PtySession& s, int down) {
    ASSERT_TRUE(WaitForMenu(s));
    for (int i = 0; i < down; ++i) s.TypeKey(VTERM_KEY_DOWN);
    const int rows[] = {5, 7, 9, 11, 13, 15, 17};
    const int columns[] = {18, 17, 19, 18, 24, 23, 30};
    ASSERT_TRUE(s.WaitForText(columns[down] - 5, rows[down], "►")) << "item " << down + 1;
    s.TypeKey(VTERM_KEY_ENTER);
  }
  static bool WaitForMenu(PtySession& s) {
    if (!s.WaitForText(18, 2, " START-Menü des KUBARIX - Programm-Paketes ",
                       std::chrono::seconds(30)) ||
        !s.WaitForText(13, 5, "►")) {
      return false;
    }
    s.WaitQuiet();
    return true;
  }

  fs::path driveA_, driveC_, home_, tmp_;
  SessionOptions o_;
};

std::vector<ScreenCell> Cells(PtySession& s) {
  std::vector<ScreenCell> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) cells.push_back(s.Cell(column, row));
  }
  return cells;
}

::testing::AssertionResult SameCells(const std::vector<ScreenCell>& was,
                                     const std::vector<ScreenCell>& is) {
  for (std::size_t i = 0; i < was.size(); ++i) {
    const ScreenCell& a = was[i];
    const ScreenCell& b = is[i];
    if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.blink != b.blink) {
      return ::testing::AssertionFailure() << "cell " << i % 80 + 1 << "," << i / 80 + 1;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(EmulatorMenuTest, WithoutAnEmulatorTheScreenSaysWhyAndTheMenuComesBackWhole) {
  // Only the header of a DOS program: nothing of it ever runs.
  WriteFile(driveA_ / "KUBARIX.EXE", std::string("MZ\0\0", 4));
  const struct {
    const char* what;
    std::optional<std::string> setting;
    std::optional<std::string> videoDriver;
    std::string reason;
  } cases[] = {
      {"off", "off", "dummy", "Der DOS-Emulator ist abgeschaltet (KUBARIX_DOS_EMULATOR=off)."},
      {"no display", "/bin/true", std::nullopt,
       "Für das Fenster des Emulators fehlt eine grafische Anzeige"},
      {"not installed", "kubarix-no-such-emulator", "dummy",
       "Der DOS-Emulator \"kubarix-no-such-emulator\" ist nicht installiert."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionOptions o = o_;
    o.env.push_back({"KUBARIX_DOS_EMULATOR", c.setting});
    o.env.push_back({"SDL_VIDEODRIVER", c.videoDriver});
    PtySession s(o);
    ASSERT_TRUE(WaitForMenu(s));
    const std::vector<ScreenCell> menu = Cells(s);

    s.TypeKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(s.WaitForText(1, 1,
                              "KUBARIX.EXE ist ein DOS-Programm; es läuft im DOS-Emulator "
                              "DOSBox."))
        << s.RowText(1);
    s.WaitQuiet();
    EXPECT_EQ(s.RowText(2).substr(0, c.reason.size()), c.reason);
    int last = 3;
    while (last < 25 && s.RowText(last, 1, 18) != "Drücken Sie Return") ++last;
    ASSERT_LT(last, 25) << "no request for Return";
    EXPECT_EQ(s.RowText(last + 1), std::string(80, ' '));
    if (c.setting == std::optional<std::string>("kubarix-no-such-emulator")) {
      const std::string install =
          "Installieren Sie das Debian-Paket \"dosbox\" (apt install dosbox).";
      EXPECT_EQ(s.RowText(3).substr(0, install.size()), install);
    }

    // Other keys are dropped; Return brings the menu back as it was.
    s.Type("x ");
    s.TypeKey(VTERM_KEY_DOWN);
    s.WaitQuiet();
    EXPECT_EQ(s.RowText(1, 1, 11), "KUBARIX.EXE");
    s.Type("\r");
    ASSERT_TRUE(WaitForMenu(s));
    EXPECT_TRUE(SameCells(menu, Cells(s)));

    // Item 7 ends the menu as always.
    ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
    EXPECT_EQ(s.WaitForExit(), 0);
  }
  EXPECT_TRUE(kx::testing::Names(tmp_).empty());
}

TEST_F(EmulatorMenuTest, TheDosGameReadsInstallsConfigurationAndHeroshowListsItsRecord) {
  if (!fs::exists(kPrograms / "KUBARIX.EXE")) {
    GTEST_SKIP() << "nasm was not found when building: no DOS programs to run";
  }
  if (!FindOnPath("dosbox")) {
    GTEST_SKIP() << "dosbox is not installed (Debian package dosbox)";
  }
  fs::copy_file(kPrograms / "KUBARIX.EXE", driveA_ / "KUBARIX.EXE",
                fs::copy_options::overwrite_existing);
  Set("SDL_VIDEODRIVER", "dummy");
  Set("SDL_AUDIODRIVER", "dummy");
  const std::string hallBefore = ReadFile(driveA_ / "WALHALLA.DAT");
  PtySession s(o_);

  // Item 2: INSTALL with the arrow keys, VGA medium, white frame, sound,
  // green grid.
  ASSERT_NO_FATAL_FAILURE(Choose(s, 1));
  ASSERT_NO_FATAL_FAILURE(AnswerInstallPages(s));
  s.Type("\r");
  ASSERT_EQ(ReadFile(driveA_ / "KUBARIX.CFG"),
            std::string("\x4B\x01\x4D\x01\x48\x01\x50\x01\x01\x01\x01\x02\x00", 13));

  // Item 1: the DOS game in DOSBox; the run is silent and the menu returns
  // as it was.
  ASSERT_TRUE(WaitForMenu(s));
  const std::vector<ScreenCell> menu = Cells(s);
  s.TypeKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(driveA_ / "WALHALLA.DAT") != hallBefore; },
                          std::chrono::seconds(30)));
  ASSERT_TRUE(WaitForMenu(s)) << s.RowText(1);
  EXPECT_TRUE(SameCells(menu, Cells(s)));
  const std::string hall = ReadFile(driveA_ / "WALHALLA.DAT");
  ASSERT_EQ(hall.size(), hallBefore.size());
  EXPECT_EQ(hall.substr(22), hallBefore.substr(22));  // only place 1 is new

  // Item 3: HEROSHOW lists it: score 10 * (331 + 333 + 328 + 336, the four
  // arrow keys' codes) + 1 (VGA medium), level 10 * 2 (green) + 1 (white).
  ASSERT_NO_FATAL_FAILURE(Choose(s, 2));
  ASSERT_TRUE(s.WaitForText(25, 16, "  Press Return to start .....  "));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(8, 21, "  Ausgabe auf   < D >rucker"));
  EXPECT_EQ(s.RowText(6, 19, 60), "DOSBOX        MARATHON      21       13281");
  s.Type("a");
  ASSERT_TRUE(WaitForMenu(s));

  // Nothing of the emulator stays behind: no configuration in the home, no
  // temporary folder.
  EXPECT_TRUE(kx::testing::Names(home_).empty());
  EXPECT_TRUE(kx::testing::Names(tmp_).empty());
  ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace kx::e2e
