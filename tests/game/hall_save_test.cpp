// The end page's save into WALHALLA.DAT where it goes wrong: a full disk,
// a folder that takes no new file (the file written over in place) with a
// signal arriving in the middle, and records the game did not change. The
// old file stays whole each time, the end page says why, and the game goes
// on; a place the game enters leaves every other record byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "game/kubarix_game.h"
#include "tests/support/memory_console.h"
#include "tests/support/test_files.h"

namespace kx::game {
namespace {

namespace fs = std::filesystem;
using kx::testing::MemoryDevice;
using kx::testing::ReadFile;
using kx::testing::RowUtf8;
using kx::testing::WriteFile;

constexpr std::uint8_t kUp = 72, kRight = 77;

// The disk as the test wants it: a folder that takes no new file (EACCES
// for the unnamed file, as from a folder of mode 0500 that is not ours to
// write), a disk that takes only so many bytes more, something done at the
// first write.
class TestDisk : public FileWriter {
 public:
  bool folderTakesNoFile = false;
  std::optional<std::size_t> bytesLeft;
  std::function<void()> atFirstWrite;

  int OpenUnnamed(int dirFd, int flags, mode_t mode) override {
    if (folderTakesNoFile) {
      errno = EACCES;
      return -1;
    }
    return FileWriter::OpenUnnamed(dirFd, flags, mode);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (atFirstWrite) std::exchange(atFirstWrite, nullptr)();
    if (bytesLeft && *bytesLeft == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t take = bytesLeft ? std::min(size, *bytesLeft) : size;
    const ssize_t n = ::write(fd, data, take);
    if (n > 0 && bytesLeft) *bytesLeft -= static_cast<std::size_t>(n);
    return n;
  }
};

std::string Record(std::string_view name, int score) {
  const auto record = heroshow::EncodeHallEntry(ResultEntry(name, score, Mode::kMarathon, 1));
  return std::string(record.begin(), record.end());
}

// "ABC" with 1200 points at level 1, as the game below enters it.
const std::string kOurs = Record("ABC", 1200);

class HallSave : public ::testing::Test {
 protected:
  HallSave() : folder_(kx::testing::MakeTempFolder("hall-save")) {}
  ~HallSave() override { fs::remove_all(folder_); }
  DriveTable Drives() const {
    DriveTable drives;
    drives.roots[2] = folder_;
    return drives;
  }
  fs::path Hall() const { return folder_ / "WALHALLA.DAT"; }

  // A game that makes four rows (1200 points), ends by Esc and J, and is
  // entered under "ABC"; the end page is left with Return.
  void PlayAndEnter(Dos& dos) {
    KubarixGame game(console_, dos, 1);
    Shaft shaft = Shaft::Of(Matrix::kNormal);
    for (int y = shaft.Height() - 4; y < shaft.Height(); ++y) {
      for (int x = 0; x + 1 < shaft.Width(); ++x) shaft.Set(x, y, 1);
    }
    Round round(GameSetup{}, 1, shaft, StoneKind::kLong);
    device_.TypeExtended(kUp);
    for (int i = 0; i < 6; ++i) device_.TypeExtended(kRight);
    device_.TypeText(" ");
    device_.Type({KeyStroke{27, 1}});
    // The question's answer and the name are typed once each question shows.
    device_.TypeAfterEmptying("j");
    ASSERT_FALSE(game.PlayRound(round));
    ASSERT_EQ(round.Score(), 1200);
    device_.TypeAfterEmptying("ABC\r\r");
    game.FinishRound(round);
    EXPECT_EQ(device_.KeysLeft(), 0u);  // the game went on to the Return
  }
  // End lines 5 to 7, blanks cut.
  std::vector<std::string> Told() {
    std::vector<std::string> lines;
    for (int line = 5; line <= 7; ++line) {
      std::string text = RowUtf8(device_.Video(), GameScreen::kEndTop + 3 + line, 14, 65);
      text.erase(text.find_last_not_of(' ') + 1);
      lines.push_back(text);
    }
    return lines;
  }

  fs::path folder_;
  kx::testing::NoLauncher launcher_;
  TestDisk disk_;
  MemoryDevice device_;
  Console console_{device_};
};

TEST_F(HallSave, AFullDiskIsToldOnTheEndPageAndTheOldFileStays) {
  const std::string before = Record("ALT", 5000) + Record("ALTER", 100);
  const struct {
    const char* what;
    bool inPlace;
    std::size_t bytesLeft;
  } cases[] = {
      {"a new file beside the old one", false, 0},
      {"a new file cut short", false, 30},
      {"written over in place", true, 0},
      {"written over in place, cut short", true, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Hall(), before);
    disk_.folderTakesNoFile = c.inPlace;
    disk_.bytesLeft = c.bytesLeft;
    Dos dos(Drives(), folder_, launcher_, disk_);
    PlayAndEnter(dos);
    EXPECT_EQ(Told(), (std::vector<std::string>{"WALHALLA.DAT kann nicht geschrieben werden:",
                                                "Der Datenträger ist voll (Fehler 101).",
                                                "Sie bleibt, wie sie war; nicht eingetragen."}));
    EXPECT_EQ(ReadFile(Hall()), before);
    EXPECT_EQ(kx::testing::Names(folder_), std::vector<std::string>{"WALHALLA.DAT"});
  }
}

TEST_F(HallSave, RecordsTheGameDidNotChangeGoBackByteForByte) {
  // Length bytes past their fields and bytes after a name's end: the file
  // as another program wrote it.
  std::string odd = Record("ZWEI", 900);
  odd[0] = '\x20';
  odd[10] = 'Q';
  odd[17] = '\x07';
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"ten places of 0xFF bytes", std::string(220, '\xff'), kOurs + std::string(9 * 22, '\xff')},
      {"odd records above and below", Record("EINS", 5000) + odd + Record("DREI", 10),
       Record("EINS", 5000) + kOurs + odd + Record("DREI", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Hall(), c.before);
    Dos dos(Drives(), folder_, launcher_, disk_);
    PlayAndEnter(dos);
    EXPECT_EQ(Told()[1], "Eingetragen in WALHALLA.DAT.");
    EXPECT_EQ(ReadFile(Hall()), c.after);
  }
}

// Written over in place, a SIGTERM that comes after the old bytes are
// gone waits until the new ones are whole on the disk: the program then
// ends by it, and the file is the new one, never empty or half written.
TEST_F(HallSave, InPlaceTheEndingSignalWaitsUntilTheFileIsWhole) {
  const std::string before = Record("ALT", 5000) + Record("ALTER", 100);
  WriteFile(Hall(), before);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    disk_.folderTakesNoFile = true;
    disk_.atFirstWrite = [] { ::raise(SIGTERM); };
    Dos dos(Drives(), folder_, launcher_, disk_);
    std::vector<HallEntry> places = ReadHallOfFame(dos).places;
    InsertPlace(places, 1, ResultEntry("ABC", 1200, Mode::kMarathon, 1));
    WriteHallOfFame(dos, places);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadFile(Hall()), Record("ALT", 5000) + kOurs + Record("ALTER", 100));
}

}  // namespace
}  // namespace kx::game
