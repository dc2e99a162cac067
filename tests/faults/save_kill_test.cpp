// A program killed in the middle of a save: a writer put in by the test
// holds the save open half-way, the test kills the process, and the folder
// must hold the old file or nothing, with no piece of the new one anywhere.
// Also where the folder's file system has no unnamed files (vfat, FUSE) and
// the new file stands under a hidden name meanwhile: a signal that ends the
// program (on its terminal, as the programs run) removes that name.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "platform/dos/dos.h"
#include "platform/screen/terminal_guard.h"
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
// killed. With `unnamedFiles` false the folder seems to lie on a file
// system without O_TMPFILE.
class HoldingWriter : public FileWriter {
 public:
  HoldingWriter(std::size_t bytes, int ready, bool unnamedFiles = true)
      : left_(bytes), ready_(ready), unnamedFiles_(unnamedFiles) {}
  int OpenUnnamed(int dirFd, int flags, mode_t mode) override {
    if (unnamedFiles_) return FileWriter::OpenUnnamed(dirFd, flags, mode);
    errno = EOPNOTSUPP;
    return -1;
  }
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
  bool unnamedFiles_;
};

enum class Save { kRecord, kText, kCopy };

struct KillCase {
  const char* name;
  Save save;
  bool oldFile;  // a file of that name is there before
  int signal;
  // The folder has no unnamed files, and the program runs on a terminal
  // that it owns (TerminalGuard), as the programs do.
  bool hiddenNameOnTerminal = false;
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
  int terminal = -1;
  const pid_t child =
      k.hiddenNameOnTerminal ? ::forkpty(&terminal, nullptr, nullptr, nullptr) : ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    std::optional<TerminalGuard> guard;
    if (k.hiddenNameOnTerminal) {
      try {
        guard.emplace();
      } catch (const std::exception&) {
        ::_exit(4);
      }
    }
    HoldingWriter writer(k.save == Save::kCopy ? 600 * 1024 : 5, pipeFds[1],
                         !k.hiddenNameOnTerminal);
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
  if (k.hiddenNameOnTerminal) {
    // The new file stands under its hidden name while the write is held.
    EXPECT_EQ(Names(c_).size(), before.size() + 1);
  }
  ASSERT_EQ(::kill(child, k.signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), k.signal);
  if (terminal >= 0) ::close(terminal);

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
                      KillCase{"CopyOfAMegabyteNewByKill", Save::kCopy, false, SIGKILL},
                      KillCase{"HiddenCopyOverOldByTerm", Save::kCopy, true, SIGTERM, true},
                      KillCase{"HiddenCopyNewByHangup", Save::kCopy, false, SIGHUP, true},
                      KillCase{"HiddenRecordNewByTerm", Save::kRecord, false, SIGTERM, true},
                      KillCase{"HiddenTextOverOldByHangup", Save::kText, true, SIGHUP, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kx
