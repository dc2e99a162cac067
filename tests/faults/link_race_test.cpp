// Links swapped while the programs work: a thread turns a name on the drive
// into a link that leads out of it and back, again and again, while a few
// hundred copies, saves, runs and changes of directory use that name. No
// byte may come in from outside the drive or go out to it, and no program
// outside it may run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "command/interpreter.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_launcher.h"
#include "platform/host/program_exit.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::NoLauncher;
using kx::testing::ReadFile;
using kx::testing::WriteFile;

constexpr int kRounds = 300;

// Swaps `name` between what `makeInside` makes (or nothing) and a link to
// `outside`, each change in one rename, until it ends.
class LinkSwapper {
 public:
  LinkSwapper(fs::path name, fs::path outside, std::function<void(const fs::path&)> makeInside)
      : name_(std::move(name)), outside_(std::move(outside)), makeInside_(std::move(makeInside)) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~LinkSwapper() {
    stop_ = true;
    thread_.join();
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

 private:
  void Loop() {
    const fs::path spare = name_.parent_path() / ".swap";
    while (!stop_) {
      std::error_code ec;
      fs::remove_all(spare, ec);
      fs::create_symlink(outside_, spare, ec);
      fs::rename(spare, name_, ec);
      std::this_thread::yield();
      fs::remove_all(spare, ec);
      if (makeInside_) {
        makeInside_(spare);
        fs::rename(spare, name_, ec);
        if (ec) {  // a folder does not replace a link in one step
          fs::remove_all(name_, ec);
          fs::rename(spare, name_, ec);
        }
      } else {
        fs::remove(name_, ec);
      }
      std::this_thread::yield();
    }
  }

  fs::path name_;
  fs::path outside_;
  std::function<void(const fs::path&)> makeInside_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LinkRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    tmp_ = MakeTempFolder("link-race");
    a_ = tmp_ / "a";
    c_ = tmp_ / "c";
    outside_ = tmp_ / "outside";
    for (const fs::path& p : {a_, c_, outside_}) fs::create_directories(p);
    WriteFile(outside_ / "secret.txt", "the secret outside");
    WriteFile(a_ / "KUBARIX.DOK", "the documentation");
    DriveTable drives;
    drives.roots[0] = a_;
    drives.roots[2] = c_;
    dos_.emplace(drives, a_, launcher_);
  }
  void TearDown() override {
    dos_.reset();
    fs::current_path(oldCwd_);
    fs::remove_all(tmp_);
  }

  fs::path oldCwd_, tmp_, a_, c_, outside_;
  NoLauncher launcher_;
  std::optional<Dos> dos_;
};

TEST_F(LinkRaceTest, ACopyNeverReadsAFileOutsideTheDrive) {
  int copied = 0;
  {
    LinkSwapper swapper(a_ / "RACE", outside_ / "secret.txt",
                        [](const fs::path& p) { WriteFile(p, "inside"); });
    // At least kRounds, and on until some copies got through (bounded).
    for (int i = 0; i < kRounds || (copied == 0 && i < 20 * kRounds); ++i) {
      const command::CopyOutcome outcome = command::CopyFile(*dos_, "A:\\RACE", "C:\\OUT");
      if (outcome.copied == 0) continue;
      ++copied;
      ASSERT_EQ(ReadFile(c_ / "OUT"), "inside") << "round " << i;
    }
  }
  EXPECT_GT(copied, 0) << "the swap never let a copy through: the test proves nothing";
  EXPECT_EQ(ReadFile(outside_ / "secret.txt"), "the secret outside");
}

TEST_F(LinkRaceTest, CopiesAndSavesNeverWriteOutsideTheDrive) {
  const fs::path victim = outside_ / "victim.txt";
  WriteFile(victim, "untouched");
  {
    LinkSwapper swapper(c_ / "T", victim, nullptr);
    for (int i = 0; i < kRounds; ++i) {
      command::CopyFile(*dos_, "A:\\KUBARIX.DOK", "C:\\T");
      TextFile text = dos_->CreateTextFile("C:\\T", IoMode::kResult);
      static_cast<void>(dos_->LastIoResult());
      if (text.IsOpen()) {
        text.WriteTextLine("a line");
        try {
          text.CloseFile();
        } catch (const RunTimeError&) {
        }
      }
      RecordFile record = dos_->CreateRecordFile("C:\\T", 1, IoMode::kResult);
      static_cast<void>(dos_->LastIoResult());
      if (record.IsOpen()) {
        const std::uint8_t byte = 'r';
        record.WriteRecord({&byte, 1});
        try {
          record.CloseFile();
        } catch (const RunTimeError&) {
        }
      }
      ASSERT_EQ(ReadFile(victim), "untouched") << "round " << i;
    }
  }
  EXPECT_EQ(kx::testing::Names(outside_), (std::vector<std::string>{"secret.txt", "victim.txt"}));
}

TEST_F(LinkRaceTest, FoldersAreNeverMadeOrEnteredOutsideTheDrive) {
  {
    LinkSwapper swapper(c_ / "D", outside_, [](const fs::path& p) {
      std::error_code ec;
      fs::create_directory(p, ec);
    });
    for (int i = 0; i < kRounds; ++i) {
      dos_->MakeDir("C:\\D\\NEW", IoMode::kResult);
      static_cast<void>(dos_->LastIoResult());
      dos_->ChangeDir("C:\\D", IoMode::kResult);
      if (dos_->LastIoResult() == 0) {
        // Whatever the current directory is now, a file made there stays on
        // the drive.
        TextFile t = dos_->CreateTextFile("HERE.TXT", IoMode::kResult);
        static_cast<void>(dos_->LastIoResult());
        try {
          if (t.IsOpen()) t.CloseFile();
        } catch (const RunTimeError&) {
          // the folder was taken away under the file: nothing was written
        }
      }
      dos_->ChangeDir("A:\\");
      ASSERT_EQ(kx::testing::Names(outside_), std::vector<std::string>{"secret.txt"})
          << "round " << i;
    }
  }
}

TEST_F(LinkRaceTest, ARunNeverStartsAProgramOutsideTheDrive) {
  const fs::path marks = tmp_ / "marks.txt";
  const auto script = [&](const fs::path& p, const std::string& mark) {
    WriteFile(p, "#!/bin/sh\necho " + mark + " >> " + marks.string() + "\n");
    fs::permissions(p, fs::perms(0755));
  };
  script(outside_ / "evil.sh", "outside");
  HostLauncher launcher;
  DriveTable drives;
  drives.roots[0] = a_;
  Dos dos(drives, a_, launcher);
  int inside = 0;
  {
    LinkSwapper swapper(a_ / "RUN.COM", outside_ / "evil.sh",
                        [&](const fs::path& p) { script(p, "inside"); });
    for (int i = 0; i < kRounds || (ReadFile(marks).empty() && i < 10 * kRounds); ++i) {
      dos.RunProgram("A:\\RUN.COM", "");
    }
  }
  const std::string ran = ReadFile(marks);
  EXPECT_EQ(ran.find("outside"), std::string::npos) << ran;
  for (std::size_t at = ran.find("inside"); at != std::string::npos;
       at = ran.find("inside", at + 1)) {
    ++inside;
  }
  EXPECT_GT(inside, 0) << "no run got through: the test proves nothing";
}

}  // namespace
}  // namespace kx
