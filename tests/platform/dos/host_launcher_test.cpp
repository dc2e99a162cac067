// Running a host program: its folder, its one argument, the shared screen's
// descriptor and standard error handed to it, the terminal handed over and
// taken back around the run.
#include "platform/dos/host_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

namespace fs = std::filesystem;

class RecordingHandover : public ChildHandover {
 public:
  void BeforeChild() override { calls.push_back("before"); }
  void AfterChild(bool crashed) override { calls.push_back(crashed ? "after crash" : "after"); }
  void ChildHeld() override { calls.push_back("held"); }
  int SharedFd() const override { return sharedFd; }
  int ChildStderr() const override { return childStderr; }

  std::vector<std::string> calls;
  int sharedFd = -1;
  int childStderr = -1;
};

class HostLauncherTest : public ::testing::Test {
 protected:
  HostLauncherTest() {
    dir = fs::temp_directory_path() /
          ("kx_launcher_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "WORK");
    launcher.SetHandover(&handover);
  }
  ~HostLauncherTest() override { fs::remove_all(dir); }

  fs::path Script(const std::string& body) {
    const fs::path path = dir / "CHILD.EXE";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs the file by its descriptor in the folder's, as RunProgram hands
  // them over.
  void Run(const fs::path& program, const std::string& tail) {
    RunRequest request{"CHILD.EXE", program, tail, dir / "WORK"};
    const int programFd = open(program.c_str(), O_PATH | O_CLOEXEC);
    const int dirFd = open((dir / "WORK").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    request.programFd = programFd;
    request.dirFd = dirFd;
    launcher.Run(request);
    if (programFd >= 0) close(programFd);
    close(dirFd);
  }

  fs::path dir;
  RecordingHandover handover;
  HostLauncher launcher;
};

TEST_F(HostLauncherTest, ChildRunsInTheFolderWithTheTailAsOneArgument) {
  const fs::path out = dir / "out.txt";
  const fs::path program =
      Script("{ pwd; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > " + out.string());
  const struct {
    std::string tail;
    std::string want;
  } cases[] = {
      {"KUBARIX.DOK", "1\nKUBARIX.DOK\n"},
      {"/C COPY KUBARIX.DOK PRN:", "1\n/C COPY KUBARIX.DOK PRN:\n"},
      {"", "0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    Run(program, c.tail);
    EXPECT_EQ(Read(out), (dir / "WORK").string() + "\n" + c.want);
  }
  EXPECT_EQ(handover.calls,
            (std::vector<std::string>{"before", "after", "before", "after", "before", "after"}));
}

TEST_F(HostLauncherTest, ChildKeepsTheSharedScreenAndGetsTheGivenStderr) {
  const int shared = memfd_create("kubarix-screen", MFD_CLOEXEC);
  const int errors = memfd_create("child-stderr", MFD_CLOEXEC);
  ASSERT_GE(shared, 0);
  ASSERT_GE(errors, 0);
  handover.sharedFd = shared;
  handover.childStderr = errors;
  const fs::path out = dir / "out.txt";
  Run(Script("readlink /proc/$$/fd/" + std::to_string(shared) + " > " + out.string() +
             "; echo oops >&2"),
      "");
  EXPECT_NE(Read(out).find("memfd:kubarix-screen"), std::string::npos) << Read(out);
  char buffer[16] = {};
  EXPECT_EQ(pread(errors, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "oops\n");
  EXPECT_TRUE(fcntl(shared, F_GETFD) & FD_CLOEXEC) << "our own descriptor stays private";
  close(shared);
  close(errors);
}

// The child learns that its tail is code page 437 from us: the mark names
// this process, the child's parent; a mark we inherited is not passed on.
TEST_F(HostLauncherTest, ChildGetsTheTailMarkOfItsParent) {
  setenv("KUBARIX_TAIL_CP437", "1", 1);
  const fs::path out = dir / "out.txt";
  Run(Script("env | grep -c '^KUBARIX_TAIL_CP437=' > " + out.string() +
             "; echo \"$KUBARIX_TAIL_CP437\" >> " + out.string() + "; echo \"$1\" >> " +
             out.string()),
      "COPY A:\\\x84.TXT PRN");
  unsetenv("KUBARIX_TAIL_CP437");
  EXPECT_EQ(Read(out), "1\n" + std::to_string(getpid()) + "\nCOPY A:\\\x84.TXT PRN\n");
}

TEST_F(HostLauncherTest, UnrunnableFilesReturnAndCrashesAreReported) {
  Run(dir / "MISSING.EXE", "");
  EXPECT_EQ(launcher.LastExitCode(), 127);
  const fs::path text = dir / "TEXT.EXE";
  std::ofstream(text) << "not a program";
  Run(text, "x");
  EXPECT_EQ(launcher.LastExitCode(), 127);
  Run(Script("kill -TERM $$"), "");
  EXPECT_EQ(launcher.LastExitCode(), 128 + SIGTERM);
  EXPECT_EQ(handover.calls, (std::vector<std::string>{"before", "after", "before", "after",
                                                      "before", "after crash"}));
}

// The child's exit code comes back, as DOS gave it to the parent.
TEST_F(HostLauncherTest, ExitCodeOfTheChildComesBack) {
  for (const int code : {0, 1, 3, 255}) {
    Run(Script("exit " + std::to_string(code)), "");
    EXPECT_EQ(launcher.LastExitCode(), code);
  }
}

}  // namespace
}  // namespace kx
