// The start menu's actions, with a launcher that records what it is asked
// to run and a DOS machine whose drive C: is a temporary folder.
#include "kubahome/start_menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/program.h"
#include "platform/host/cp437.h"
#include "tests/support/memory_console.h"
#include "tests/support/test_files.h"

namespace kx::kubahome {
namespace {

namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::ScopedEnv;
using testing::Attr;
using testing::KeysExhausted;
using testing::MemoryDevice;
using testing::RowText;

constexpr std::uint8_t kNormal = Attr(15, 0);

struct Launch {
  RunRequest request;
  VideoState screen;  // what the screen held when the child started
};

// Records every run; may scribble on the screen as a child would.
class RecordingLauncher : public ProgramLauncher {
 public:
  explicit RecordingLauncher(MemoryDevice& device) : device_(device) {}
  void Run(const RunRequest& request) override {
    launches.push_back({request, device_.Video()});
    if (scribble) {
      for (int c = 1; c <= 80; ++c) device_.Video().At(c, 5) = Cell{'#', Attr(4, 2)};
    }
  }
  std::vector<Launch> launches;
  bool scribble = false;

 private:
  MemoryDevice& device_;
};

class StartMenuTest : public ::testing::Test {
 protected:
  StartMenuTest()
      : folder_(MakeTempFolder("kubahome")),
        console_(device_),
        launcher_(device_),
        comspec_("COMSPEC", "C:\\COMMAND.COM") {}
  ~StartMenuTest() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  Dos& MakeDos() {
    DriveTable drives;
    drives.roots[2] = folder_;
    dos_.emplace(drives, folder_, launcher_);
    return *dos_;
  }

  void AddProgram(const std::string& name) {
    std::ofstream(folder_ / name) << "#!/bin/sh\n";
    fs::permissions(folder_ / name, fs::perms::owner_all);
  }
  void AddAllPrograms() {
    for (const char* name : {"KUBARIX.EXE", "INSTALL.EXE", "HEROSHOW.EXE", "KUBADISK.EXE",
                             "LESEN.COM", "COMMAND.COM"}) {
      AddProgram(name);
    }
  }

  // Enter on item `item`, reached with the Down arrow from item 1.
  void Choose(int item) {
    for (int i = 1; i < item; ++i) device_.TypeExtended(80);
    device_.Type(KeyStroke{13, 28});
  }
  // Item 7 is one Up from item 1.
  void ChooseQuit() {
    device_.TypeExtended(72);
    device_.Type(KeyStroke{13, 28});
  }

  int RunKubahome() { return RunBody(console_, MakeDos(), KubahomeMain); }

  bool BarOn(int column, int row) { return device_.Video().At(column - 5, row).ch == 16; }

  fs::path folder_;
  MemoryDevice device_;
  Console console_;
  RecordingLauncher launcher_;
  ScopedEnv comspec_;
  std::optional<Dos> dos_;
};

TEST_F(StartMenuTest, EachItemStartsItsProgramWithItsTail) {
  struct Case {
    int item;
    const char* path;
    const char* tail;
  };
  const Case cases[] = {
      {1, "KUBARIX.EXE", ""},          {2, "INSTALL.EXE", ""},
      {3, "HEROSHOW.EXE", ""},         {4, "KUBADISK.EXE", ""},
      {5, "LESEN.COM", "KUBARIX.DOK"}, {6, "C:\\COMMAND.COM", "/C COPY KUBARIX.DOK PRN:"},
  };
  AddAllPrograms();
  for (const Case& c : cases) {
    SCOPED_TRACE("item " + std::to_string(c.item));
    launcher_.launches.clear();
    Choose(c.item);
    ChooseQuit();
    EXPECT_EQ(RunKubahome(), 0);
    ASSERT_EQ(launcher_.launches.size(), 1u);
    const RunRequest& r = launcher_.launches[0].request;
    EXPECT_EQ(r.dosPath, c.path);
    EXPECT_EQ(r.tail, c.tail);
    EXPECT_EQ(r.hostPath, folder_ / (c.item == 6 ? "COMMAND.COM" : c.path));
    EXPECT_EQ(r.hostDir, folder_);
  }
}

TEST_F(StartMenuTest, ProgramsStartOnAClearedScreenButThePrintCommandOverTheMenu) {
  AddAllPrograms();
  Choose(2);
  Choose(6);
  ChooseQuit();
  EXPECT_EQ(RunKubahome(), 0);
  ASSERT_EQ(launcher_.launches.size(), 2u);

  const VideoState& cleared = launcher_.launches[0].screen;
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(RowText(cleared, row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(cleared.At(40, row).attr, kNormal);
  }

  // Item 6: the menu stays, the cursor two columns left of item 6's text.
  const VideoState& menu = launcher_.launches[1].screen;
  EXPECT_EQ(RowText(menu, 2, 18, 60), Cp437(" START-Menü des KUBARIX - Programm-Paketes "));
  EXPECT_EQ(menu.At(18, 15).ch, 16);
  EXPECT_EQ(menu.cursorColumn, 21);
  EXPECT_EQ(menu.cursorRow, 15);
  EXPECT_EQ(launcher_.launches[1].request.tail.size(), 24u);
}

TEST_F(StartMenuTest, TheTailIsEmptiedAfterTheViewer) {
  AddAllPrograms();
  Choose(5);
  Choose(1);
  ChooseQuit();
  EXPECT_EQ(RunKubahome(), 0);
  ASSERT_EQ(launcher_.launches.size(), 2u);
  EXPECT_EQ(launcher_.launches[0].request.tail, "KUBARIX.DOK");
  EXPECT_EQ(launcher_.launches[1].request.dosPath, "KUBARIX.EXE");
  EXPECT_EQ(launcher_.launches[1].request.tail, "");
}

TEST_F(StartMenuTest, AfterAChildTheMenuIsRedrawnWithTheBarOnItemOne) {
  AddAllPrograms();
  launcher_.scribble = true;
  Choose(3);
  EXPECT_THROW(RunKubahome(), KeysExhausted);
  ASSERT_EQ(launcher_.launches.size(), 1u);
  EXPECT_TRUE(BarOn(18, 5));
  EXPECT_FALSE(BarOn(19, 9));
  EXPECT_EQ(device_.Video().At(1, 5).ch, 186);
  // What the child left on the row is gone.
  EXPECT_EQ(device_.Video().At(3, 5), (Cell{' ', kNormal}));
  EXPECT_EQ(device_.Video().At(14, 5).attr, Attr(0, 7));
}

TEST_F(StartMenuTest, AMissingProgramBringsTheMenuBackAtOnce) {
  // Nothing on drive C: at all, and no COMSPEC for the print command.
  ScopedEnv noComspec("COMSPEC", nullptr);
  Choose(1);
  Choose(6);
  EXPECT_THROW(RunKubahome(), KeysExhausted);
  EXPECT_TRUE(launcher_.launches.empty());
  EXPECT_TRUE(BarOn(18, 5));
  EXPECT_FALSE(BarOn(23, 15));
  EXPECT_EQ(RowText(device_.Video(), 2, 18, 60),
            Cp437(" START-Menü des KUBARIX - Programm-Paketes "));
}

TEST_F(StartMenuTest, ItemSevenClearsToWhiteOnBlackAndEndsWithZero) {
  AddAllPrograms();
  // Ctrl-C at the menu is only a key: KUBAHOME does not end with 255.
  device_.TypeBreak();
  ChooseQuit();
  EXPECT_EQ(RunKubahome(), 0);
  EXPECT_TRUE(launcher_.launches.empty());
  EXPECT_FALSE(console_.BreakCheck());
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(device_.Video().At(column, row), (Cell{' ', kNormal})) << column << "," << row;
    }
  }
  EXPECT_EQ(console_.CursorColumn(), 1);
  EXPECT_EQ(console_.CursorRow(), 1);
}

}  // namespace
}  // namespace kx::kubahome
