// INSTALL's save screen and whole runs on the in-memory console, with DOS
// services over a temporary folder as drive C:.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "install/config_record.h"
#include "install/install_program.h"
#include "platform/dos/dos.h"
#include "platform/dos/program.h"
#include "tests/support/expected_screen.h"
#include "tests/support/memory_console.h"
#include "tests/support/test_files.h"
#include "tests/support/test_writers.h"

namespace kx::install {
namespace {

namespace fs = std::filesystem;
using kx::testing::Attr;
using kx::testing::ExpectedScreen;
using kx::testing::KeysExhausted;
using kx::testing::MemoryDevice;
using kx::testing::NoLauncher;
using kx::testing::ReadFile;
using kx::testing::ScopedOrdinaryUser;
using kx::testing::WriteFile;

constexpr std::uint8_t kBlackOnGreen = Attr(0, 2);
constexpr std::uint8_t kBlank = Attr(7, 0);
constexpr ConfigRecord kArrows{331, 333, 328, 336, 1, 1, 1, 2};
const std::string kArrowBytes("\x4B\x01\x4D\x01\x48\x01\x50\x01\x01\x01\x01\x02\x00", 13);

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = kx::testing::MakeTempFolder("kx-install");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }

  // The DOS services with C: at the temporary folder and `subdir` current.
  Dos& StartIn(const fs::path& subdir) {
    dir_ = root_ / subdir;
    fs::create_directories(dir_);
    DriveTable drives;
    drives.roots[2] = root_;
    dos_.emplace(drives, dir_, launcher_, writer_);
    return *dos_;
  }

  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path Config() const { return dir_ / "KUBARIX.CFG"; }

  fs::path root_;
  fs::path dir_;
  NoLauncher launcher_{"INSTALL starts no program"};
  kx::testing::LimitedWriter writer_;
  std::optional<Dos> dos_;
  MemoryDevice device_;
  Console console_{device_};
};

struct PathCase {
  const char* name;
  std::string subdir;
  const char* row23;  // UTF-8, from column 1
  const char* row24;
};
// Names the case in test listings.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class SavePathTest : public SaveTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SavePathTest, WritesTheRecordAndShowsWhereBeforeWaitingForReturn) {
  Dos& dos = StartIn(GetParam().subdir);
  WriteFile(Config(), "an older and longer configuration");
  device_.TypeText("a ");
  device_.TypeExtended(59);
  EXPECT_THROW(SaveConfiguration(console_, dos, kArrows), KeysExhausted);

  EXPECT_EQ(ReadFile(Config()), kArrowBytes);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"KUBARIX.CFG"});
  ExpectedScreen screen(kBlank);
  screen.Text(5, 21, "   Sicherung der Installationsdaten in der Datei   ", kBlackOnGreen);
  screen.Text(1, 23, GetParam().row23, kBlackOnGreen);
  screen.Text(1, 24, GetParam().row24, kBlackOnGreen);
  EXPECT_TRUE(screen.Matches(device_.Video()));
}

// A 67-character directory: with the backslash and the name the path is 79
// characters, so it is never cut, and runs on into row 24 under the
// "Weiter" line.
const std::string kDeepDir = "DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/E";
constexpr std::string_view kDeepDos =
    "C:\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\E\\KUBARIX.CFG";
static_assert(kDeepDos.size() == 79);
const std::string kDeepRow23 = " ►" + std::string(kDeepDos.substr(0, 78));

INSTANTIATE_TEST_SUITE_P(
    Paths, SavePathTest,
    ::testing::Values(PathCase{"Root", "", " ►C:\\KUBARIX.CFG◄ ", " ►Weiter = Return◄ "},
                      PathCase{"GamesFolder", "games/kubarix",
                               " ►C:\\GAMES\\KUBARIX\\KUBARIX.CFG◄ ", " ►Weiter = Return◄ "},
                      PathCase{"Deepest", kDeepDir, kDeepRow23.c_str(), " ►Weiter = Return◄ "}),
    [](const auto& param) { return std::string(param.param.name); });

// Cases where the file cannot be created: the message instead of the path,
// and the folder as it was. A writable file in a read-only folder is no
// such case: it is written in place.
struct CreateFailure {
  const char* name;
  const char* earlierFile;  // nullptr: none
  bool readOnlyFile;
  bool readOnlyFolder;
};
// Names the case in test listings.
void PrintTo(const CreateFailure& c, std::ostream* os) { *os << c.name; }

class CreateFailureTest : public SaveTest, public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(CreateFailureTest, ShowsTheMessageAndOnlyReturnEndsWithCodeZero) {
  const CreateFailure& failure = GetParam();
  Dos& dos = StartIn("games");
  if (failure.earlierFile != nullptr) WriteFile(Config(), failure.earlierFile);
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  if (failure.readOnlyFile) fs::permissions(Config(), readOnly);
  if (failure.readOnlyFolder) {
    fs::permissions(
        dir_, readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  }
  // A read-only file is read-only even to root; a read-only folder only to
  // everyone else.
  ScopedOrdinaryUser user;
  device_.TypeText("Jx");
  device_.TypeExtended(28);
  device_.Type({27, 1});

  EXPECT_THROW(SaveConfiguration(console_, dos, kArrows), KeysExhausted);
  ExpectedScreen screen(kBlank);
  screen.Text(5, 21, "   Installations-Datei kann nicht angelegt werden  ", kBlackOnGreen);
  EXPECT_TRUE(screen.Matches(device_.Video()));
  for (int row : {23, 24}) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_FALSE(device_.Video().touched[row - 1][column - 1]) << column << "," << row;
    }
  }

  device_.TypeText("\r");
  EXPECT_EQ(RunBody(console_, dos, [&](Console& c, Dos& d) { SaveConfiguration(c, d, kArrows); }),
            0);
  if (failure.earlierFile != nullptr) {
    EXPECT_EQ(ReadFile(Config()), failure.earlierFile);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"KUBARIX.CFG"});
  } else {
    EXPECT_EQ(FolderNames(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, CreateFailureTest,
                         ::testing::Values(CreateFailure{"ReadOnlyFile", "old", true, false},
                                           CreateFailure{"ReadOnlyFileInAReadOnlyFolder", "old",
                                                         true, true},
                                           CreateFailure{"ReadOnlyFolder", nullptr, false, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SaveTest, FailedWriteStopsWithCode101AndLeavesTheEarlierFileWhole) {
  Dos& dos = StartIn("games");
  WriteFile(Config(), "the earlier configuration");
  writer_.FailAfter(5);
  device_.TypeText("\r");
  const int code =
      RunBody(console_, dos, [&](Console& c, Dos& d) { SaveConfiguration(c, d, kArrows); });
  writer_.Unlimited();

  EXPECT_EQ(code, 101);
  EXPECT_EQ(ReadFile(Config()), "the earlier configuration");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"KUBARIX.CFG"});
  EXPECT_EQ(kx::testing::RowUtf8(device_.Video(), 21, 5, 55),
            "   Sicherung der Installationsdaten in der Datei   ");
  EXPECT_EQ(kx::testing::RowUtf8(device_.Video(), 24, 1, 19).find("Weiter"), std::string::npos);
  EXPECT_EQ(device_.KeysLeft(), 1u) << "a stop does not wait for Return";
}

// ---- whole runs ----

// The title screen's Return, the four arrows, J, VGA medium, white frame,
// sound on, green grid, and the final Return.
void TypeFullRun(MemoryDevice& device) {
  device.TypeText("\r");
  device.Type({{0, 75}, {0, 77}, {0, 72}, {0, 80}});
  device.TypeText("J21J3\r");
}

TEST_F(SaveTest, FullRunWritesTheDocumentedBytes) {
  Dos& dos = StartIn("games/kubarix");
  TypeFullRun(device_);
  EXPECT_EQ(RunBody(console_, dos, RunInstall), 0);
  EXPECT_EQ(ReadFile(Config()), kArrowBytes);
  EXPECT_EQ(device_.KeysLeft(), 0u);
  EXPECT_EQ(console_.TextAttr(), kBlackOnGreen);
  EXPECT_EQ(kx::testing::RowUtf8(device_.Video(), 23, 1, 32),
            " ►C:\\GAMES\\KUBARIX\\KUBARIX.CFG◄ ");
}

// A second Return pressed on the title screen waits in the keyboard buffer
// and is taken as the first control key.
TEST_F(SaveTest, ReturnTypedAheadOnTheTitleScreenIsTheFirstControlKey) {
  Dos& dos = StartIn("games");
  device_.TypeText("\r\r");
  device_.Type({{0, 77}, {0, 72}, {0, 80}});
  device_.TypeText("J21J3\r");
  EXPECT_EQ(RunBody(console_, dos, RunInstall), 0);
  EXPECT_EQ(ReadFile(Config()),
            std::string("\x0D\x00\x4D\x01\x48\x01\x50\x01\x01\x01\x01\x02\x00", 13));
}

// No colour is set before the title screen: it is cleared in the colours
// found at program start, and the run waits there for Return.
TEST(InstallStartTest, TitleScreenStandsOnTheColoursFoundAtStart) {
  MemoryDevice device;
  device.Video().At(1, 1).attr = Attr(7, 1);  // light grey on blue under the cursor
  Console console(device);
  NoLauncher launcher{"INSTALL starts no program"};
  DriveTable drives;
  drives.roots[2] = fs::temp_directory_path();
  Dos dos(drives, fs::temp_directory_path(), launcher);

  EXPECT_THROW(RunInstall(console, dos), KeysExhausted);
  const VideoState& video = device.Video();
  EXPECT_EQ(video.At(15, 8), (Cell{176, Attr(9, 1)}));
  EXPECT_EQ(video.At(1, 1), (Cell{219, Attr(14, 1)}));
  for (int column = 2; column <= 79; ++column) {
    EXPECT_EQ(video.At(column, 3).attr & 0x70, Attr(0, 1)) << column;
  }
  EXPECT_EQ(kx::testing::RowUtf8(video, 10, 32, 48), "► I N S T A L L ◄");
  EXPECT_EQ(video.At(32, 10).attr, Attr(0, 4));
}

// Ctrl-C is taken at the next key read or output, wherever it comes.
struct BreakCase {
  const char* name;
  const char* keysBefore;  // typed before the break
};
// Names the case in test listings.
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakTest : public SaveTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, EndsWith255AndLeavesTheFileUntouched) {
  Dos& dos = StartIn("games");
  WriteFile(Config(), "old");
  device_.TypeText("\r");
  device_.TypeText(GetParam().keysBefore);
  // The break arrives once every earlier key is read, with a key after it.
  device_.TypeAt(1'000'000, {3, 46});
  device_.TypeAt(1'000'000, {'1', 2});
  EXPECT_EQ(RunBody(console_, dos, RunInstall), 255);
  EXPECT_EQ(ReadFile(Config()), "old");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"KUBARIX.CFG"});
}

INSTANTIATE_TEST_SUITE_P(Points, BreakTest,
                         ::testing::Values(BreakCase{"ControlKeys", "ab"},
                                           BreakCase{"GraphicsCard", "abcdJ"},
                                           BreakCase{"GridColour", "abcdJ21J"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kx::install
