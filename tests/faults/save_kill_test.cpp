// A program killed in the middle of a save: a writer put in by the test
// holds the save open half-way, the test kills the process, and the folder
// must hold the old file or nothing, with no piece of the new one anywhere.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "platform/dos/dos.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::Names;
using kx::testing::NoLauncher;
using kx::testing::ReadFile;
using kx::testing::WriteFile;

// Takes `bytes` bytes, then tells the test through `ready` and waits to be
// killed.
class HoldingWriter : public FileWriter {
 public:
  HoldingWriter(std::size_t bytes, int ready) : left_(bytes), ready_(ready) {}
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (left_ == 0) {
      const char byte = 'h';
      static_cast<void>(::write(ready_, &byte, 1));
      for (;;) ::pause();
    }
    const ssize_t n = ::write(fd, data, std::min(size, left_));
    if (n > 0) left_ -= static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::size_t left_;
  int ready_;
};

enum class Save { kRecord, kText, kCopy };

struct KillCase {
  const char* name;
  Save save;
  bool oldFile;  // a file of that name is there before
  int signal;
};

class SaveKillTest : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override { c_ = MakeTempFolder("save-kill"); }
  void TearDown() override { fs::remove_all(c_); }
  fs::path c_;
};

TEST_P(SaveKillTest, LeavesTheOldFileOrNothing) {
  const KillCase& k = GetParam();
  const std::string name = k.save == Save::kCopy ? "BIG.BIN" : "KUBARIX.CFG";
  const std::string source(1 << 20, 'b');
  if (k.save == Save::kCopy) WriteFile(c_ / "SOURCE.BIN", source);
  if (k.oldFile) WriteFile(c_ / name, "the old file");
  const std::vector<std::string> before = Names(c_);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    HoldingWriter writer(k.save == Save::kCopy ? 600 * 1024 : 5, pipeFds[1]);
    NoLauncher launcher;
    DriveTable drives;
    drives.roots[2] = c_;
    Dos dos(drives, c_, launcher, writer);
    if (k.save == Save::kRecord) {
      RecordFile f = dos.CreateRecordFile(name, 13);
      const std::array<std::uint8_t, 13> record{};
      f.WriteRecord(record);
    } else if (k.save == Save::kText) {
      TextFile t = dos.CreateTextFile(name);
      t.WriteTextLine("a line of the new file");
    } else {
      command::CopyFile(dos, "SOURCE.BIN", name);
    }
    ::_exit(3);  // the writer never let it get here
  }
  ::close(pipeFds[1]);
  char byte = 0;
  ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1) << "the save never reached the held write";
  ::close(pipeFds[0]);
  ASSERT_EQ(::kill(child, k.signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(Names(c_), before);
  if (k.oldFile) {
    EXPECT_EQ(ReadFile(c_ / name), "the old file");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SaveKillTest,
    ::testing::Values(KillCase{"RecordOverOldByKill", Save::kRecord, true, SIGKILL},
                      KillCase{"RecordNewByKill", Save::kRecord, false, SIGKILL},
                      KillCase{"RecordOverOldByTerm", Save::kRecord, true, SIGTERM},
                      KillCase{"TextOverOldByKill", Save::kText, true, SIGKILL},
                      KillCase{"CopyOfAMegabyteOverOldByKill", Save::kCopy, true, SIGKILL},
                      KillCase{"CopyOfAMegabyteNewByKill", Save::kCopy, false, SIGKILL}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kx
